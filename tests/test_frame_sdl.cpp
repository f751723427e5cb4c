// One frame in the window (platform_frame), under SDL's dummy video driver: which events a frame
// sees, when it runs and how long the caller sleeps after it, the frame in which the player quits,
// and which frames are presented whole.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <random>
#include <vector>

#include "game/game.h"
#include "platform/sdl/frame_sdl.h"
#include "render/screen.h"
#include "support/events_sdl.h"
#include "support/fixtures_sdl.h"
#include "support/key_flags.h"
#include "support/window_sdl.h"

namespace
{

using PlatformFrame = window_match_test;

// The events a frame sees are those drained before it waited for its time:
// a call too early for the frame drains the queue and returns the time left;
// what comes in while the caller sleeps is the next frame's.
TEST_F(PlatformFrame, AFrameSeesTheEventsFromBeforeItsWait)
{
    push_key(true, SDLK_KP1);
    platform_step early = frame_at(start + 11);
    EXPECT_EQ(early.report.V, 0) << "11 ms after the previous frame: too early";
    EXPECT_EQ(early.sleep_ms, 4u);
    EXPECT_EQ(early.at, start + 11);
    EXPECT_FALSE(early.quit);
    EXPECT_EQ(commanded(g).box2.mov_plus, 1) << "drained before the wait";
    box before = g.box2;

    push_key(false, SDLK_KP1); // while the caller sleeps
    platform_step ran = frame_at(start + 15);
    EXPECT_EQ(ran.report.V, 990);
    EXPECT_EQ(g.box2.mov_plus, 1) << "the release is the next frame's";
    EXPECT_TRUE(g.box2.x_min != before.x_min || g.box2.x_max != before.x_max)
        << "box 2 crawls in the frame";

    EXPECT_EQ(frame_at(start + 30).report.V, 990);
    EXPECT_EQ(g.box2.mov_plus, 0);
}

// After a frame the caller sleeps for the rest (5 ms, 105 while D is held),
// or until the next frame may run if that is later: with the clock standing
// at the frame's own time, 15 ms.
TEST_F(PlatformFrame, SleepAfterAFrame)
{
    struct {
        bool slow_motion;
        uint32_t sleep_ms;
    } cases[] = {{false, 15}, {true, 105}, {false, 15}};
    for (auto c : cases) {
        push_key(c.slow_motion, SDLK_d);
        now += 20;
        platform_step step = frame_at(now);
        EXPECT_EQ(step.report.V, 20 * step_units_per_ms);
        EXPECT_EQ(step.sleep_ms, c.sleep_ms) << "D held: " << c.slow_motion;
        EXPECT_EQ(step.at, now);
    }
}

// Escape or a close request ends the game after the frame in which it came
// has been played and shown, also when it came in a call too early for the
// frame; a close request leaves the events after it unhandled.
TEST_F(PlatformFrame, QuitAfterTheFrameIsShown)
{
    struct {
        const char *what;
        bool close;         // a close request; otherwise Escape
        uint32_t early_ms;  // the event comes in a call this long after the previous frame; 0: none
        uint8_t jump_after; // box 2's jump_cmd from keypad 2, pressed after it
    } cases[] = {
        {"Escape", false, 0, 1},
        {"a close request", true, 0, 0},
        {"a close request in a call too early", true, 7, 0},
    };
    std::mt19937 bits(5);
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        if (c.close) {
            push_type(SDL_QUIT);
        } else {
            push_key(true, SDLK_ESCAPE);
        }
        push_key(true, SDLK_KP2);
        if (c.early_ms > 0) {
            platform_step early = frame_at(now + c.early_ms);
            EXPECT_EQ(early.report.V, 0);
            EXPECT_FALSE(early.quit) << "no frame shown yet";
        }

        for (uint16_t &p : window.screen16)
            p = static_cast<uint16_t>(bits());
        now += 15;
        platform_step step = frame_at(now);
        EXPECT_EQ(step.report.V, 990) << "the frame is played";
        EXPECT_TRUE(step.quit);
        EXPECT_EQ(step.sleep_ms, 15u) << "and slept after as any other";
        EXPECT_EQ(window.shown16, window.screen16) << "and shown";
        EXPECT_EQ(g.box2.jump_cmd, c.jump_after);

        // A caller that went on would find quit cleared, and the queue
        // drained of what the close request left.
        now += 15;
        push_key(false, SDLK_KP2);
        EXPECT_FALSE(frame_at(now).quit);
        EXPECT_EQ(g.box2.jump_cmd, 0);
        now += 15;
        frame_at(now);
    }
}

// The first frame is presented whole, and the first after SDL said the
// window was exposed; otherwise only what changed is sent.
TEST_F(PlatformFrame, WholeFramesFirstAndAfterAnExposure)
{
    fill_screen(23);
    // screen16 as the window's bytes, the fourth of each pixel kept.
    std::vector<uint8_t> whole = presented_whole(window.screen16, 0xa5);
    // What shows nothing was sent: the bytes written into the window before.
    fill_surface(0xa5);
    std::vector<uint8_t> untouched = surface_bytes();

    struct {
        const char *what;
        bool expose;
        bool whole;
    } frames[] = {
        {"the first frame", false, true},
        {"nothing changed", false, false},
        {"after an exposure", true, true},
        {"nothing changed again", false, false},
    };
    for (auto f : frames) {
        if (f.expose)
            push_type(SDL_VIDEOEXPOSE);
        fill_surface(0xa5);
        now += 15;
        ASSERT_EQ(frame_at(now).report.V, 990) << f.what;
        EXPECT_TRUE(surface_bytes() == (f.whole ? whole : untouched)) << f.what;
    }
}

} // namespace
