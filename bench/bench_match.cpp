// bench_match.cpp -- the simulation half of a frame: frames per second of the headless match.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "game/keyboard.h"
#include "headless/headless.h"
#include "physics/lut_file.h"
#include "render/screen.h"

namespace
{

using clock_type = std::chrono::steady_clock;

// Two minutes of play, computer against computer, at the shortest step: the
// game's own frames without drawing, as the headless runner plays them.
// frames_per_second is the simulation's speed; frame_x_memcpy the time of
// one simulated frame over that of one copy of the window's surface, timed
// in the same iterations.
void BM_match_frames(benchmark::State &state)
{
    lut_allocate();
    static bool table = (lut_generate(), true);
    benchmark::DoNotOptimize(table);
    std::vector<uint8_t> from(window_w * window_h * 4, 0x5a), to(from.size());
    headless_options opt;
    opt.seed = 1;
    opt.V = step_min;
    opt.minutes = 2;
    static headless_match m;

    int64_t frames = 0;
    double copy_s = 0, match_s = 0;
    int copies = 0;
    for (auto _ : state) {
        auto start = clock_type::now();
        headless_start(&m, opt, {nullptr, nullptr, nullptr});
        while (!headless_over(m, opt))
            headless_frame(&m, opt, opt.V, keys_commands(&m.g), nullptr);
        match_s += std::chrono::duration<double>(clock_type::now() - start).count();
        frames += m.frames;
        for (int i = 0; i < 16; i++, copies++) {
            start = clock_type::now();
            memcpy(to.data(), from.data(), to.size());
            benchmark::ClobberMemory();
            copy_s += std::chrono::duration<double>(clock_type::now() - start).count();
        }
    }
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(frames) / match_s);
    state.counters["frame_x_memcpy"] =
        benchmark::Counter((match_s / static_cast<double>(frames)) / (copy_s / copies));
}
BENCHMARK(BM_match_frames)->Unit(benchmark::kMillisecond);

} // namespace
