// bench_frame.cpp -- painting and showing one frame, against a plain copy of the window's surface.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "game/game.h"
#include "physics/world.h"
#include "render/compose.h"
#include "render/pictures.h"
#include "render/screen.h"
#include "support/present_reference.h"

namespace
{

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The game's own pictures, the two buffers and a 600 x 480 x 32 surface in
// memory, as the frame loop has them; the players and the ball in the middle
// of a rally.
struct frame_scene {
    pictures pics{};
    bool loaded = false;
    score sc{};
    box b1{}, b2{};
    struct ball bl {
    };
    // The same rally a frame (15 ms) later: the ball on its way, box 2
    // rising, box 1 crawling.
    box b1_next{}, b2_next{};
    struct ball bl_next {
    };
    bool next = false; // which of the two the back buffer holds
    std::vector<uint16_t> screen16 = std::vector<uint16_t>(screen_w * screen_h);
    std::vector<uint16_t> screen_scaled = std::vector<uint16_t>(window_w * window_h);
    // The frame the window shows, for the partial presentation, and the two
    // frames of the rally ready painted.
    std::vector<uint16_t> shown16 = std::vector<uint16_t>(screen_w * screen_h);
    std::vector<uint16_t> painted[2] = {std::vector<uint16_t>(screen_w * screen_h),
                                        std::vector<uint16_t>(screen_w *screen_h)};
    // The window's pixels as the video surface holds them.
    std::vector<uint8_t> surface_pixels = std::vector<uint8_t>(window_w * window_h * 4);
    surface_view surface = {surface_pixels.data(), window_w * 4};
    // The reference copy: as many bytes as the surface holds.
    std::vector<uint8_t> copy_from = std::vector<uint8_t>(window_w * window_h * 4, 0x5a);
    std::vector<uint8_t> copy_to = std::vector<uint8_t>(window_w * window_h * 4);

    frame_scene()
    {
        // The pictures are read from the game's working directory.
        char here[4096];
        if (getcwd(here, sizeof here) && chdir(SOFTCOURT_SOURCE_DIR "/data") == 0) {
            loaded = load_pictures(&pics);
            if (chdir(here) != 0)
                loaded = false;
        }
        sc.points[0] = 2, sc.points[1] = 3;
        sc.games[0] = 4, sc.games[1] = 5;
        sc.sets[0] = 1, sc.sets[1] = 0;
        b1 = box_start(1, 128);
        b2 = box_start(2, 128);
        // Box 2 is in the air, narrow and tall; the ball is over the net.
        b2.x_min = 100, b2.x_max = 420, b2.y_min = 300, b2.y_max = 300 + box_area / 320;
        bl = ball_start();
        bl.x = -300, bl.y = 1400, bl.z = 200;
        b1_next = b1, b2_next = b2, bl_next = bl;
        b1_next.x_min += 40, b1_next.x_max += 40;
        b2_next.y_min += 60, b2_next.y_max += 60;
        bl_next.x += 90, bl_next.y -= 60, bl_next.z += 150;
        if (loaded) {
            compose_frame(painted[0].data(), &pics, &sc, b1, b2, bl);
            compose_frame(painted[1].data(), &pics, &sc, b1_next, b2_next, bl_next);
            shown16 = painted[0];
            present_changes(surface, window_place, shown16.data(), shown16.data(), true);
        }
    }
    ~frame_scene()
    {
        if (loaded)
            free_pictures(&pics);
    }

    bool ready(benchmark::State &state) const
    {
        if (!loaded) {
            state.SkipWithError("the pictures could not be loaded");
            return false;
        }
        return true;
    }
    void copy_surface()
    {
        memcpy(copy_to.data(), copy_from.data(), copy_to.size());
        benchmark::ClobberMemory();
    }
    void compose()
    {
        compose_frame(screen16.data(), &pics, &sc, b1, b2, bl);
        benchmark::ClobberMemory();
    }
    void present_fast()
    {
        scale(screen16.data(), screen_scaled.data(), screen_h, screen_w, screen_scale);
        surf_array_o(surface, screen_scaled.data(), window_w, window_h);
        benchmark::ClobberMemory();
    }
    // The frame loop's way: the rally's next frame, or back, painted.
    void compose_next()
    {
        next = !next;
        compose_frame(screen16.data(), &pics, &sc, next ? b1_next : b1, next ? b2_next : b2,
                      next ? bl_next : bl);
        benchmark::ClobberMemory();
    }
    // Then only what changed since the frame shown: the two frames of the
    // rally in turn.
    void present_partial(const uint16_t *frame)
    {
        present_changes(surface, window_place, frame, shown16.data(), false);
        benchmark::ClobberMemory();
    }
    void present_reference()
    {
        scale_reference(screen16.data(), screen_scaled.data(), screen_h, screen_w, screen_scale);
        surf_array_o_reference(surface, screen_scaled.data(), window_w, window_h);
        benchmark::ClobberMemory();
    }
};

frame_scene &scene()
{
    static frame_scene s;
    return s;
}

// Times work alone (the benchmark's own time) and, in the same iterations, a
// copy of the surface's 1152000 bytes; the counter x_memcpy is the first over
// the second, so it holds on a machine whose load changes.
template <typename Work> void against_memcpy(benchmark::State &state, Work work)
{
    frame_scene &s = scene();
    if (!s.ready(state))
        return;
    double work_s = 0, copy_s = 0;
    for (auto _ : state) {
        auto start = clock_type::now();
        s.copy_surface();
        copy_s += seconds_since(start);
        start = clock_type::now();
        work(s);
        double t = seconds_since(start);
        work_s += t;
        state.SetIterationTime(t);
    }
    double n = static_cast<double>(state.iterations());
    state.counters["memcpy_us"] = benchmark::Counter(1e6 * copy_s / n);
    state.counters["x_memcpy"] = benchmark::Counter(work_s / copy_s);
}

void BM_memcpy_surface(benchmark::State &state)
{
    frame_scene &s = scene();
    for (auto _ : state)
        s.copy_surface();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.copy_to.size()));
}
BENCHMARK(BM_memcpy_surface)->Unit(benchmark::kMicrosecond);

void BM_compose_frame(benchmark::State &state)
{
    against_memcpy(state, [](frame_scene &s) { s.compose(); });
}
BENCHMARK(BM_compose_frame)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_present(benchmark::State &state)
{
    against_memcpy(state, [](frame_scene &s) { s.present_fast(); });
}
BENCHMARK(BM_present)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_compose_and_present(benchmark::State &state)
{
    against_memcpy(state, [](frame_scene &s) {
        s.compose();
        s.present_fast();
    });
}
BENCHMARK(BM_compose_and_present)->Unit(benchmark::kMicrosecond)->UseManualTime();

// A typical frame of a rally presented as the window's frame loop does it:
// only what changed since the frame before.
void BM_present_changes(benchmark::State &state)
{
    against_memcpy(state, [](frame_scene &s) {
        s.next = !s.next;
        s.present_partial(s.painted[s.next].data());
    });
}
BENCHMARK(BM_present_changes)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The first frame, and the first after the window was exposed: all of it,
// enlarged and converted straight into the surface.
void BM_present_changes_whole(benchmark::State &state)
{
    against_memcpy(state, [](frame_scene &s) {
        present_changes(s.surface, window_place, s.painted[s.next].data(), s.shown16.data(), true);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_present_changes_whole)->Unit(benchmark::kMicrosecond)->UseManualTime();

// A full-HD screen, full screen: the picture enlarged nine times, centred,
// 8 MB of surface; its own copy of the frame shown.
struct full_hd_screen {
    screen_place place = place_screen(1920, 1080);
    std::vector<uint8_t> pixels = std::vector<uint8_t>(1920 * 1080 * 4);
    surface_view surface = {pixels.data(), 1920 * 4};
    std::vector<uint16_t> shown16 = std::vector<uint16_t>(screen_w * screen_h);
};

full_hd_screen &full_hd(const frame_scene &s)
{
    static full_hd_screen f;
    static bool shown = false;
    if (!shown) {
        f.shown16 = s.painted[0];
        present_changes(f.surface, f.place, f.shown16.data(), f.shown16.data(), true);
        shown = true;
    }
    return f;
}

// A typical frame of a rally presented in part on that screen.
void BM_present_changes_full_hd(benchmark::State &state)
{
    against_memcpy(state, [](frame_scene &s) {
        full_hd_screen &f = full_hd(s);
        s.next = !s.next;
        present_changes(f.surface, f.place, s.painted[s.next].data(), f.shown16.data(), false);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_present_changes_full_hd)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The first frame after going full screen there: all of it, the margins too.
void BM_present_changes_whole_full_hd(benchmark::State &state)
{
    against_memcpy(state, [](frame_scene &s) {
        full_hd_screen &f = full_hd(s);
        present_changes(f.surface, f.place, s.painted[s.next].data(), f.shown16.data(), true);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_present_changes_whole_full_hd)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Painting a typical frame and presenting what changed: the frame loop's
// drawing.
void BM_compose_and_present_changes(benchmark::State &state)
{
    against_memcpy(state, [](frame_scene &s) {
        s.compose_next();
        s.present_partial(s.screen16.data());
    });
}
BENCHMARK(BM_compose_and_present_changes)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The straightforward enlargement and conversion, one pixel and one byte at
// a time, for comparison.
void BM_present_reference(benchmark::State &state)
{
    against_memcpy(state, [](frame_scene &s) { s.present_reference(); });
}
BENCHMARK(BM_present_reference)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace
