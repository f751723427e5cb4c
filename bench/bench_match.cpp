// bench_match.cpp -- the simulation half of a frame: frames per second of the headless match.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/match_runner.h"
#include "physics/ballistics.h"
#include "render/screen.h"

namespace
{

using clock_type = std::chrono::steady_clock;

// Standard output goes to /dev/null while the match prints its score lines.
struct quiet_stdout {
    int saved = -1;
    quiet_stdout()
    {
        fflush(stdout);
        int null = open("/dev/null", O_WRONLY);
        if (null < 0)
            return;
        saved = dup(1);
        dup2(null, 1);
        close(null);
    }
    ~quiet_stdout()
    {
        if (saved < 0)
            return;
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};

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
    runner_options opt;
    opt.seed = 1;
    opt.V = step_min;
    opt.minutes = 2;

    int64_t frames = 0;
    double copy_s = 0, match_s = 0;
    int copies = 0;
    {
        quiet_stdout quiet;
        for (auto _ : state) {
            auto start = clock_type::now();
            runner_summary s = run_match(opt);
            match_s += std::chrono::duration<double>(clock_type::now() - start).count();
            frames += s.frames;
            for (int i = 0; i < 16; i++, copies++) {
                start = clock_type::now();
                memcpy(to.data(), from.data(), to.size());
                benchmark::ClobberMemory();
                copy_s += std::chrono::duration<double>(clock_type::now() - start).count();
            }
        }
    }
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(frames) / match_s);
    state.counters["frame_x_memcpy"] =
        benchmark::Counter((match_s / static_cast<double>(frames)) / (copy_s / copies));
}
BENCHMARK(BM_match_frames)->Unit(benchmark::kMillisecond);

} // namespace
