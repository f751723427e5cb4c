// The pause in the window's frames (platform_frame), under SDL's dummy drivers: P, the input focus
// lost, the picture dimmed, the title that says so, the sound held, the keys while paused, and the
// match's clock, which stands still.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/sdl/audio_sdl.h"
#include "platform/sdl/frame_sdl.h"
#include "platform/sdl/window_title_sdl.h"
#include "render/dim.h"
#include "render/screen.h"
#include "support/events_sdl.h"
#include "support/fixtures_sdl.h"
#include "support/key_flags.h"
#include "support/window_sdl.h"

namespace
{

class Pause : public window_match_test
{
  protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1); // a device that plays nowhere
        open_window(SDL_INIT_VIDEO | SDL_INIT_AUDIO);
        fill_screen(8);
    }

    static void push_focus(bool gain, uint8_t state)
    {
        SDL_Event e{};
        e.type = SDL_ACTIVEEVENT;
        e.active.type = SDL_ACTIVEEVENT;
        e.active.gain = gain ? 1 : 0;
        e.active.state = state;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }

    // What a whole presentation of frame writes over the window's bytes
    // filled with 0xa5 (fill_surface).
    std::vector<uint8_t> whole(const std::vector<uint16_t> &frame) const
    {
        return presented_whole(frame, 0xa5);
    }
    std::vector<uint16_t> dimmed() const
    {
        std::vector<uint16_t> d(window.screen16.size());
        dim_frame(window.screen16.data(), d.data(), static_cast<int>(d.size()));
        return d;
    }
};

// P pauses at once: no frame runs, the caller sleeps pause_poll_ms between
// looks at the events, the window shows the frame dimmed (drawn by the
// game, whole), the sound device is held.  P again resumes, and the first
// frame moves the match by 15 ms however long the pause was; the match's
// clock goes on from there.  The title says that the game is paused and
// that P resumes it, and is the game's name again once it has.
TEST_F(Pause, PStopsTheMatchAndPResumesIt)
{
    open_audio();
    play_audio();
    ASSERT_EQ(frame_after(15).report.V, 990);
    uint32_t last_frame = g.prev_ticks;
    std::vector<uint16_t> frame = window.screen16;
    std::vector<uint8_t> want_dimmed = whole(dimmed());

    press_key(SDLK_p);
    fill_surface(0xa5);
    platform_step paused = frame_after(15);
    EXPECT_TRUE(paused.paused);
    EXPECT_EQ(paused.report.V, 0) << "no frame";
    EXPECT_EQ(paused.sleep_ms, pause_poll_ms);
    EXPECT_FALSE(paused.quit);
    EXPECT_TRUE(surface_bytes() == want_dimmed) << "the window shows the frame dimmed";
    EXPECT_EQ(window.screen16, frame) << "the frame itself is kept";
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PAUSED);
    EXPECT_EQ(window_title(), "Softcourt: paused (P resumes)");

    // Ten seconds of looks at the events: nothing moves, nothing is sent.
    box before = g.box2;
    struct ball ball_before = g.ball;
    fill_surface(0xa5);
    std::vector<uint8_t> untouched = surface_bytes();
    for (int look = 0; look < 100; look++) {
        platform_step step = frame_after(pause_poll_ms);
        ASSERT_TRUE(step.paused);
        ASSERT_EQ(step.report.V, 0);
    }
    EXPECT_EQ(memcmp(&g.box2, &before, sizeof before), 0) << "box 2 stood still";
    EXPECT_EQ(memcmp(&g.ball, &ball_before, sizeof ball_before), 0) << "the ball stood still";
    EXPECT_TRUE(surface_bytes() == untouched) << "nothing presented while paused";

    press_key(SDLK_p);
    fill_surface(0xa5);
    platform_step resumed = frame_after(37);
    EXPECT_FALSE(resumed.paused);
    EXPECT_EQ(resumed.report.V, 990) << "the smallest step, not the ten seconds";
    EXPECT_EQ(g.prev_ticks, last_frame + 15) << "the match's clock stood still";
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PLAYING);
    EXPECT_TRUE(surface_bytes() == whole(frame)) << "the frame shown again, not dimmed";
    EXPECT_EQ(window_title(), "Softcourt");
    EXPECT_EQ(resumed.sleep_ms, 15u);

    // And on from there, 20 ms a frame.
    EXPECT_EQ(frame_after(20).report.V, 20 * step_units_per_ms);
    EXPECT_EQ(g.prev_ticks, last_frame + 35);
    close_audio();
}

// Pauses one after another, each of another length: every resume's first
// frame moves the match by 15 ms, and the match's clock goes on from where
// it stood, the frames after it at their own steps, as if the game had
// never stood still: the time of every pause before is left out as well.
TEST_F(Pause, EveryPauseIsLeftOutOfTheMatchsClock)
{
    ASSERT_EQ(frame_after(15).report.V, 990);
    uint32_t match_clock = g.prev_ticks;
    for (uint32_t pause_ms : {10000u, 2500u, 400u, 7300u}) {
        SCOPED_TRACE("a pause of " + std::to_string(pause_ms) + " ms");
        press_key(SDLK_p);
        ASSERT_TRUE(frame_after(15).paused);
        for (uint32_t stood = 0; stood < pause_ms; stood += pause_poll_ms)
            ASSERT_TRUE(frame_after(pause_poll_ms).paused);
        press_key(SDLK_p);
        platform_step resumed = frame_after(37);
        ASSERT_FALSE(resumed.paused);
        EXPECT_EQ(resumed.report.V, 990) << "the smallest step";
        EXPECT_EQ(g.prev_ticks, match_clock + 15) << "the match's clock stood still";
        for (uint32_t ms : {20u, 15u, 31u}) {
            EXPECT_EQ(frame_after(ms).report.V, static_cast<int32_t>(ms) * step_units_per_ms);
        }
        EXPECT_EQ(g.prev_ticks, match_clock + 15 + 20 + 15 + 31) << "and went on from there";
        match_clock = g.prev_ticks;
    }
}

// A window that lost the input focus (or was iconified, which SDL tells
// the same way) pauses at the frame after, unless that frame's events give
// the focus back: an X server without a window manager takes the focus
// away and gives it back at once when a window is handed it.  Coming back
// does not resume: P does.  The mouse leaving means nothing.  The title
// says whether the game is paused.
TEST_F(Pause, FocusLostPausesComingBackDoesNot)
{
    enum : uint8_t { mouse = SDL_APPMOUSEFOCUS, input = SDL_APPINPUTFOCUS, shown = SDL_APPACTIVE };
    struct event {
        bool gain;
        uint8_t state;
    };
    struct {
        const char *what;
        std::vector<std::vector<event>> frames; // each frame's events
        std::vector<bool> paused;               // after each frame
    } cases[] = {
        {"focus lost", {{{false, input}}, {}, {}}, {false, true, true}},
        {"focus lost and given back at once",
         {{{false, input}, {true, input}}, {}},
         {false, false}},
        {"given back by the next frame",
         {{{false, input}}, {{true, input}}, {}},
         {false, false, false}},
        {"given back too late",
         {{{false, input}}, {}, {{true, input}}, {}},
         {false, true, true, true}},
        {"iconified, then shown again without the focus",
         {{{false, shown | input}}, {{true, shown}}, {}},
         {false, true, true}},
        {"iconified and shown again with the focus",
         {{{false, shown | input}, {true, shown}, {true, input}}, {}},
         {false, false}},
        {"the mouse left the window", {{{false, mouse}}, {}, {}}, {false, false, false}},
        {"lost while paused by P: P resumes for good",
         {{}, {{false, input}}, {}, {}, {}},
         {true, true, false, false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        window.loop.pause = pause_state{};
        set_window_title(game_title); // as start-up leaves it
        bool by_p = std::string(c.what).find("by P") != std::string::npos;
        for (size_t f = 0; f < c.frames.size(); f++) {
            if (by_p && (f == 0 || f == 2))
                press_key(SDLK_p);
            for (event e : c.frames[f])
                push_focus(e.gain, e.state);
            platform_step step = frame_after(20);
            EXPECT_EQ(step.paused, c.paused[f]) << "after frame " << f;
            EXPECT_EQ(step.report.V != 0, !c.paused[f]) << "frame " << f;
            EXPECT_EQ(window_title(), c.paused[f] ? "Softcourt: paused (P resumes)" : "Softcourt")
                << "after frame " << f;
        }
        if (window.loop.pause.paused) {
            press_key(SDLK_p);
            EXPECT_FALSE(frame_after(20).paused) << "P resumes";
            EXPECT_EQ(window_title(), "Softcourt");
        }
    }
}

// While paused the match follows which keys are held: a key let go during
// the pause is not held when play goes on, one pressed during it and held
// acts at once; a hand-over asked for during the pause is not taken.
// Escape and a close request still end the game, at once.
TEST_F(Pause, KeysWhilePaused)
{
    push_key(true, SDLK_KP1);
    push_key(true, SDLK_d);
    frame_after(15);
    ASSERT_EQ(g.box2.mov_plus, 1);
    press_key(SDLK_p);
    ASSERT_TRUE(frame_after(15).paused);

    push_key(false, SDLK_KP1);
    push_key(true, SDLK_KP3);
    push_key(false, SDLK_d);
    press_key(SDLK_u);
    press_key(SDLK_i);
    ASSERT_TRUE(frame_after(pause_poll_ms).paused);
    EXPECT_EQ(commanded(g).box2.mov_plus, 0) << "keypad 1 let go while paused";
    EXPECT_EQ(commanded(g).box2.mov_minus, 1) << "keypad 3 pressed while paused";
    EXPECT_EQ(g.slow_motion, 0);

    press_key(SDLK_p);
    int32_t x_min = g.box2.x_min;
    platform_step resumed = frame_after(15);
    EXPECT_EQ(resumed.report.V, 990);
    EXPECT_EQ(resumed.sleep_ms, 15u) << "D was let go: no slow motion";
    EXPECT_LT(g.box2.x_min, x_min) << "keypad 3, held through the resume, crawls box 2 to -x";
    EXPECT_EQ(g.box1.cpu, 1) << "U during the pause handed nothing over";
    EXPECT_EQ(g.box2.cpu, 0) << "nor did I";

    struct {
        const char *what;
        bool close;
    } quits[] = {{"Escape", false}, {"a close request", true}};
    for (auto q : quits) {
        press_key(SDLK_p);
        ASSERT_TRUE(frame_after(15).paused) << q.what;
        if (q.close) {
            SDL_Event e{};
            e.type = SDL_QUIT;
            ASSERT_EQ(SDL_PushEvent(&e), 0);
        } else {
            press_key(SDLK_ESCAPE);
        }
        platform_step step = frame_after(pause_poll_ms);
        EXPECT_TRUE(step.quit) << q.what;
        EXPECT_TRUE(step.paused) << q.what;
        EXPECT_EQ(step.sleep_ms, 0u) << q.what << ": the game ends at once";
        press_key(SDLK_p);
        frame_after(15);
    }
}

// SDL asking for the window to be drawn again while paused gets the dimmed
// picture again, whole.
TEST_F(Pause, ExposedWhilePausedShowsTheDimmedFrame)
{
    frame_after(15);
    press_key(SDLK_p);
    ASSERT_TRUE(frame_after(15).paused);
    std::vector<uint8_t> want = whole(dimmed());
    fill_surface(0xa5);
    SDL_Event e{};
    e.type = SDL_VIDEOEXPOSE;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
    ASSERT_TRUE(frame_after(pause_poll_ms).paused);
    EXPECT_TRUE(surface_bytes() == want);
}

} // namespace
