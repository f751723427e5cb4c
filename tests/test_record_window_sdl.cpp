// Records in the window, under SDL's dummy video driver: a local match recorded through the
// window's own frames (platform_frame) and watched again through replay_window_frame prints the
// same score lines and ends in the same state; a replay shows each frame at the clock it was
// played at, a quarter as fast while D is held, catches up on no stall and stops on Escape; a
// record that cannot be watched is refused before any window opens.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "game/keyboard.h"
#include "game/pads.h"
#include "game/shared_match.h"
#include "platform/sdl/record_window_sdl.h"
#include "render/pictures.h"
#include "support/events_sdl.h"
#include "support/files.h"
#include "support/fixtures_sdl.h"
#include "support/lut_fixture.h"
#include "support/process.h"
#include "support/window_sdl.h"

namespace
{

class RecordWindow : public sdl_window_test
{
  protected:
    static void SetUpTestSuite() { use_generated_table(); }

    void SetUp() override
    {
        sdl_window_test::SetUp();
        dir = make_scratch_dir("record-window");
    }
    void TearDown() override
    {
        sdl_window_test::TearDown();
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    // Plays a local match in the window, recording it, and watches it again
    // (below).
    void record_and_watch(uint32_t seed);

    // Reads a record and starts watching it at wall clock 0.
    void watch(const std::string &path)
    {
        char why[256];
        ASSERT_TRUE(record_read(path.c_str(), file.get(), why, sizeof why)) << why;
        replay_window_start(replay.get(), *file, 0);
    }

    // The replay looked at every millisecond of the wall clock from wall
    // until it ends or the clock reads until: the wall clock of every frame
    // shown.
    std::vector<uint32_t> watch_until(uint32_t until)
    {
        std::vector<uint32_t> shown;
        for (; wall < until; wall++) {
            replay_step_result step = replay_window_frame(&window.loop, replay.get(), wall);
            if (step.shown)
                shown.push_back(wall);
            if (step.ended) {
                ended = true;
                break;
            }
        }
        return shown;
    }

    std::string dir;
    std::unique_ptr<record_file> file = std::make_unique<record_file>();
    std::unique_ptr<replay_window> replay = std::make_unique<replay_window>();
    uint32_t wall = 0;
    bool ended = false;
};

} // namespace

// A local match played in the window and recorded as it is played: the
// keys of both key sets, hand-overs both ways, D and Escape (which the
// record leaves out), two gamepads' sticks, hats and buttons (Start among
// them) beside the keys, at random, and long pauses; steps of 15 to 20 ms
// and now and then a stall.  Watched again, it prints the same
// score lines at the same frames and ends in the state it was recorded in,
// each frame shown at the match's clock it was played at.
void RecordWindow::record_and_watch(uint32_t seed)
{
    ASSERT_TRUE(window.open()) << SDL_GetError();
    empty_queue();
    wall = 0;
    ended = false;
    std::string path = dir + "/local" + std::to_string(seed) + ".rec";
    auto w = std::make_unique<record_writer>();
    srand(seed);
    game g;
    game_setup(&g, 50000);
    ASSERT_TRUE(start_local_record(w.get(), path.c_str(), seed, g, &window.loop));
    FILE *played_lines = tmpfile();
    window.loop.score_lines = played_lines;

    // Two pads of twelve buttons (Start is button 9), and no look for the
    // machine's own.
    for (int device : {0, 1})
        ASSERT_GE(add_pad(&window.loop.pads, device, 12, false), 0);
    window.loop.pad_look.started = window.loop.pad_look.failed = true;

    const SDLKey keys[] = {SDLK_x,   SDLK_c, SDLK_v, SDLK_KP1, SDLK_KP2,
                           SDLK_KP3, SDLK_u, SDLK_i, SDLK_d,   SDLK_ESCAPE};
    std::mt19937 bits(seed);
    auto push_pad = [&bits] {
        SDL_Event e{};
        uint8_t device = static_cast<uint8_t>(bits() % 2);
        switch (bits() % 3) {
        case 0:
            e.type = e.jaxis.type = SDL_JOYAXISMOTION;
            e.jaxis.which = device;
            e.jaxis.value = static_cast<int16_t>(bits());
            break;
        case 1:
            e.type = e.jhat.type = SDL_JOYHATMOTION;
            e.jhat.which = device;
            e.jhat.value = static_cast<uint8_t>(bits() % 16);
            break;
        default:
            e.type = e.jbutton.type = bits() % 2 ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
            e.jbutton.which = device;
            e.jbutton.button = static_cast<uint8_t>(bits() % 12);
            break;
        }
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    };
    std::vector<uint32_t> clocks;
    uint32_t now = g.prev_ticks + 15;
    int lines = 0, paused = 0;
    for (int frame = 0; frame < 100000 && lines < 20; frame++) {
        while (bits() % 4 == 0) {
            if (bits() % 3 == 0)
                push_pad();
            else
                push_key(bits() % 2 == 0, keys[bits() % 10]);
        }
        // P pauses for 600 calls in every 1500, while the keys and pads go
        // on: many more presses and releases than a frame could hold one by
        // one come before the frame that follows.
        if (frame % 1500 == 700 || frame % 1500 == 1300) {
            push_key(true, SDLK_p);
            push_key(false, SDLK_p);
        }
        platform_step step = platform_frame(&window.loop, &g, clock_at(now));
        if (step.report.V > 0) {
            clocks.push_back(now - window.loop.pause.behind_ms);
            lines += step.report.score_line[0] != 0;
        } else {
            paused += step.paused;
        }
        now += 15 + bits() % 6 + (bits() % 500 == 0 ? 400 : 0);
    }
    ASSERT_GT(paused, 0) << "frames the game stood paused";
    ASSERT_GE(lines, 20) << "points in the match recorded";
    ASSERT_TRUE(finish_local_record(w.get(), path.c_str(), g));
    window.loop.record = nullptr;

    FILE *replayed_lines = tmpfile();
    window.loop.score_lines = replayed_lines;
    ASSERT_NO_FATAL_FAILURE(watch(path));
    std::vector<uint32_t> shown = watch_until(clocks.back() - clocks.front() + 1000);
    EXPECT_TRUE(ended);
    EXPECT_EQ(contents(replayed_lines), contents(played_lines));
    EXPECT_EQ(match_hash(replay->replay.g), match_hash(g));
    EXPECT_EQ(match_hash(replay->replay.g), file->final_hash);
    ASSERT_EQ(shown.size(), clocks.size());
    for (size_t i = 0; i < shown.size(); i++)
        ASSERT_EQ(shown[i], clocks[i] - clocks.front()) << "frame " << i;
    record_free(file.get());
    fclose(played_lines);
    fclose(replayed_lines);
}

TEST_F(RecordWindow, LocalMatchRecordedInTheWindowPlaysAgainAlike)
{
    for (uint32_t seed = 1; seed <= 10; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ASSERT_NO_FATAL_FAILURE(record_and_watch(seed));
    }
}

// The pace of a replay: a local record's frames at their recorded clocks, a
// network record's ticks every 15 ms; with D held, four times as far
// apart; after a stall of the machine, the frames go on one at a time from
// where the replay stood, none shown in a burst; Escape stops it.
TEST_F(RecordWindow, ReplaysKeepTheirPace)
{
    std::string local = dir + "/pace-local.rec", network = dir + "/pace-network.rec";
    auto w = std::make_unique<record_writer>();
    char why[256];
    // A local record's frames: 15, 20, 50, 15, 16, 15 and 30 ms apart, then
    // 15 ms apart.
    const uint32_t gaps[] = {15, 20, 50, 15, 16, 15, 30};
    ASSERT_TRUE(record_create(w.get(), local.c_str(), record_local, 0, 3, 5000, why, sizeof why));
    uint32_t at = 5000;
    for (int f = 0; f < 40; f++)
        record_frame(w.get(), at += f < 7 ? gaps[f] : 15, {{command_cpu, 0}});
    ASSERT_TRUE(record_finish(w.get(), 0, why, sizeof why)) << why;
    ASSERT_TRUE(record_create(w.get(), network.c_str(), record_network, 2, 3, shared_start_ticks,
                              why, sizeof why));
    for (int t = 0; t < 40; t++)
        record_tick(w.get(), 0, command_plus);
    ASSERT_TRUE(record_finish(w.get(), 0, why, sizeof why)) << why;

    // The wall clocks of the frames shown with D held from 100 to 300 ms: the
    // local record's fifth frame, 16 ms after the fourth, comes 14 ms of
    // full speed and 7 ms of a quarter speed (1.75 ms of the record) after
    // it, at 107; the sixth, 15 ms later in the record, 60 ms later; the
    // eighth 12 ms at a quarter and 11 at full speed after the seventh.
    struct {
        const char *what;
        std::string path;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"a local record",
         local,
         {0, 20, 70, 85, 107, 167, 287, 311, 326, 341, 356, 371, 386, 401, 416, 431}},
        {"a network record", network, {0,   15,  30,  45,  60,  75,  90,  123, 183, 243,
                                       300, 315, 330, 345, 360, 375, 390, 405, 420, 435}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        wall = 0;
        ended = false;
        ASSERT_NO_FATAL_FAILURE(watch(c.path));
        std::vector<uint32_t> shown = watch_until(100);
        push_key(true, SDLK_d);
        std::vector<uint32_t> slow = watch_until(300);
        push_key(false, SDLK_d);
        std::vector<uint32_t> after = watch_until(440);
        shown.insert(shown.end(), slow.begin(), slow.end());
        shown.insert(shown.end(), after.begin(), after.end());
        EXPECT_EQ(shown, c.expected);

        // Two seconds of stall: one frame then, and the next one its own
        // gap later.
        wall += 2000;
        std::vector<uint32_t> stalled = watch_until(wall + 16);
        ASSERT_EQ(stalled.size(), 2u);
        EXPECT_EQ(stalled[1] - stalled[0], 15u);

        push_key(true, SDLK_ESCAPE);
        EXPECT_TRUE(watch_until(wall + 100).empty());
        EXPECT_TRUE(ended);
        EXPECT_LT(replay->replay.played, 40) << "Escape stops before the record's end";
        record_free(file.get());
    }
}

// A record that cannot be watched is refused in one line naming the file and
// why, before any window opens.
TEST_F(RecordWindow, RecordsThatCannotBeWatchedAreRefused)
{
    write_file(dir + "/foreign.rec", "#!/bin/sh\necho hello\n");
    write_file(dir + "/cut.rec", "SOFTCREC\x01");
    struct {
        const char *name;
        const char *why;
    } cases[] = {
        {"missing.rec", "cannot be read"},
        {"foreign.rec", "is not a Softcourt record"},
        {"cut.rec", "is cut short"},
    };
    for (auto c : cases) {
        std::string path = dir + "/" + c.name;
        platform_loop untouched{};
        pictures none{};
        testing::internal::CaptureStderr();
        int status = play_replay(path.c_str(), &untouched, &none);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1) << c.name;
        EXPECT_EQ(err.rfind("softcourt: " + path + " " + c.why, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(untouched.surface, nullptr) << "no window";
    }
}
