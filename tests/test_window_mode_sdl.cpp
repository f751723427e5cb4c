// The window resized by the player and taken to full screen and back (F11, Alt+Enter), through the
// game's own frame under SDL's dummy video driver: the new surface, presented whole at its factor,
// and the match going on as if nothing happened.
#include <gtest/gtest.h>

#include <SDL.h>

#include <random>
#include <vector>

#include "game/game.h"
#include "game/keyboard.h"
#include "platform/sdl/frame_sdl.h"
#include "render/dim.h"
#include "render/screen.h"
#include "support/events_sdl.h"
#include "support/fixtures_sdl.h"
#include "support/key_flags.h"
#include "support/whole_present.h"
#include "support/window_sdl.h"

namespace
{

class WindowMode : public window_match_test
{
  protected:
    void SetUp() override
    {
        window_match_test::SetUp();
        fill_screen(31);
    }

    static void push_resize(int w, int h)
    {
        SDL_Event e{};
        e.type = SDL_VIDEORESIZE;
        e.resize.type = SDL_VIDEORESIZE;
        e.resize.w = w;
        e.resize.h = h;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }

    // The next frame, 15 ms after the one before.
    platform_step frame() { return frame_after(15); }

    // Whether the surface is w by h and holds the picture (screen16, unless
    // another frame is given) whole at the factor given, centred, the
    // margins black.
    ::testing::AssertionResult shows_whole(int w, int h, int factor,
                                           const std::vector<uint16_t> *frame = nullptr)
    {
        const SDL_Surface *s = window.loop.surface;
        if (s->w != w || s->h != h)
            return ::testing::AssertionFailure()
                   << "the surface is " << s->w << " x " << s->h << ", not " << w << " x " << h;
        std::vector<uint8_t> want = surface_bytes();
        screen_place place = {factor, (w - screen_w * factor) / 2, (h - screen_h * factor) / 2, w,
                              h};
        present_whole_at({want.data(), s->pitch}, place,
                         frame ? frame->data() : window.screen16.data());
        if (surface_bytes() != want)
            return ::testing::AssertionFailure() << "not the picture whole at factor " << factor;
        return ::testing::AssertionSuccess();
    }
};

// A new size from the player: the next frame is presented whole on the new
// surface at the largest factor that fits, centred; a window made smaller
// than the picture is given the picture's size.
TEST_F(WindowMode, ResizedWindowShowsTheWholePictureAtItsFactor)
{
    struct {
        int asked_w, asked_h; // the size the player gave the window
        int w, h, factor;     // the surface then, and the picture's factor
    } cases[] = {
        {460, 400, 460, 400, 3}, {1063, 851, 1063, 851, 7}, {100, 50, 150, 120, 1},
        {151, 300, 151, 300, 1}, {600, 480, 600, 480, 4},   {1200, 500, 1200, 500, 4},
    };
    ASSERT_TRUE(frame().report.V != 0);
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.asked_w) + " x " + std::to_string(c.asked_h));
        push_resize(c.asked_w, c.asked_h);
        ASSERT_EQ(frame().report.V, 990);
        EXPECT_TRUE(shows_whole(c.w, c.h, c.factor));
        EXPECT_EQ(window.loop.mode.windowed_w, c.w);
        EXPECT_FALSE(window.loop.mode.full_screen);

        // Later frames send only what changed, in the same place; an
        // exposure makes the next whole again, margins and all.
        window.screen16[5 * screen_w + 7] ^= 0xffff;
        window.screen16[119 * screen_w + 149] ^= 0x1234;
        ASSERT_EQ(frame().report.V, 990);
        EXPECT_TRUE(shows_whole(c.w, c.h, c.factor)) << "after a frame in part";
        fill_surface(0x5a);
        SDL_Event expose{};
        expose.type = SDL_VIDEOEXPOSE;
        ASSERT_EQ(SDL_PushEvent(&expose), 0);
        ASSERT_EQ(frame().report.V, 990);
        EXPECT_TRUE(shows_whole(c.w, c.h, c.factor)) << "after an exposure";
    }
}

// A new size that keeps one of the window's sides is a new size all the
// same: each, from the size before it, takes a new surface of that size,
// presented whole at its factor.  The sizes follow one another, from the
// 600 by 480 a start opens.
TEST_F(WindowMode, ASizeThatKeepsOneSideIsANewSurface)
{
    struct {
        const char *what;
        int asked_w, asked_h; // the size the player gave the window
        int w, h, factor;     // the surface then, and the picture's factor
    } cases[] = {
        {"the same width", 600, 300, 600, 300, 2},
        {"the same height", 460, 300, 460, 300, 2},
        {"both new", 1063, 851, 1063, 851, 7},
        {"the same width, the height below the picture's", 1063, 60, 1063, 120, 1},
        {"smaller than the picture", 100, 50, 150, 120, 1},
        {"the width below the picture's, which it already has", 20, 400, 150, 400, 1},
        {"the height below the picture's, which it already has", 700, 10, 700, 120, 1},
    };
    ASSERT_NE(frame().report.V, 0);
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        int w_before = window.loop.surface->w, h_before = window.loop.surface->h;
        push_resize(c.asked_w, c.asked_h);
        fill_surface(0x5a);
        ASSERT_EQ(frame().report.V, 990);
        EXPECT_TRUE(shows_whole(c.w, c.h, c.factor)) << "from " << w_before << " x " << h_before;
        EXPECT_EQ(window.loop.mode.windowed_w, c.w);
        EXPECT_EQ(window.loop.mode.windowed_h, c.h);
    }
}

// A size SDL tells of that the window already has (the one the game just
// gave it) changes nothing: no new surface, nothing presented anew.
TEST_F(WindowMode, TheSizeTheWindowHasChangesNothing)
{
    frame();
    SDL_Surface *before = window.loop.surface;
    fill_surface(0x5a);
    std::vector<uint8_t> untouched = surface_bytes();
    push_resize(window_w, window_h);
    frame();
    EXPECT_EQ(window.loop.surface, before);
    EXPECT_TRUE(surface_bytes() == untouched);
}

// F11 and Alt+Enter (either Enter) take the window to full screen at the
// desktop's size and back to the size the window had; Enter alone does not,
// and a size given while full screen is not the player's.  None of these
// keys reaches the match.
TEST_F(WindowMode, FullScreenKeysToggleAndLeaveTheMatchAlone)
{
    // The dummy driver has no desktop: the game is told one.
    window.loop.mode.screen_w = 1280;
    window.loop.mode.screen_h = 1024;
    frame();
    push_resize(460, 400);
    frame();
    flags before = read_flags(&g);

    struct {
        const char *what;
        SDLKey sym;
        SDLMod mod;
        bool resize_too; // a new size comes with it
        bool full_screen;
        int w, h, factor;
    } steps[] = {
        {"F11", SDLK_F11, KMOD_NONE, false, true, 1280, 1024, 8},
        {"a size while full screen", SDLK_UNKNOWN, KMOD_NONE, true, true, 1280, 1024, 8},
        {"F11 again", SDLK_F11, KMOD_NONE, false, false, 460, 400, 3},
        {"Enter alone", SDLK_RETURN, KMOD_NONE, false, false, 460, 400, 3},
        {"left Alt and Enter", SDLK_RETURN, KMOD_LALT, false, true, 1280, 1024, 8},
        {"right Alt and keypad Enter", SDLK_KP_ENTER, KMOD_RALT, false, false, 460, 400, 3},
        {"F11 with Shift held", SDLK_F11, KMOD_LSHIFT, false, true, 1280, 1024, 8},
    };
    for (auto s : steps) {
        SCOPED_TRACE(s.what);
        if (s.sym != SDLK_UNKNOWN)
            press_key(s.sym, s.mod);
        if (s.resize_too)
            push_resize(700, 500);
        platform_step step = frame();
        EXPECT_EQ(step.report.V, 990);
        EXPECT_FALSE(step.quit);
        EXPECT_EQ(window.loop.mode.full_screen, s.full_screen);
        EXPECT_EQ((window.loop.surface->flags & SDL_FULLSCREEN) != 0, s.full_screen);
        EXPECT_TRUE(shows_whole(s.w, s.h, s.factor));
        EXPECT_EQ(read_flags(&g), before) << differences(read_flags(&g), before);
    }
}

// While the game stands paused the window may change too: the dimmed
// picture is shown whole at the new size, and the game stays paused.
TEST_F(WindowMode, PausedGameShowsTheDimmedPictureAtTheNewSize)
{
    window.loop.mode.screen_w = 1280;
    window.loop.mode.screen_h = 1024;
    frame();
    press_key(SDLK_p);
    ASSERT_TRUE(frame().paused);
    std::vector<uint16_t> dimmed(screen_w * screen_h);
    dim_frame(window.screen16.data(), dimmed.data(), screen_w * screen_h);

    push_resize(460, 400);
    EXPECT_TRUE(frame().paused);
    EXPECT_TRUE(shows_whole(460, 400, 3, &dimmed));
    press_key(SDLK_F11);
    EXPECT_TRUE(frame().paused);
    EXPECT_TRUE(shows_whole(1280, 1024, 8, &dimmed));
}

// Where SDL cannot tell the desktop's size there is no full screen to go
// to: F11 leaves the window as it is.
TEST_F(WindowMode, NoFullScreenWithoutTheDesktopsSize)
{
    window.loop.mode.screen_w = 0;
    window.loop.mode.screen_h = 0;
    frame();
    SDL_Surface *before = window.loop.surface;
    press_key(SDLK_F11);
    frame();
    EXPECT_EQ(window.loop.surface, before);
    EXPECT_FALSE(window.loop.mode.full_screen);
}

// The match goes on through resizes and full screen as if the window had
// stayed as it was: box 2, crawling on keypad 1 all along, and the clock
// end up where the same frames without them leave them.
TEST_F(WindowMode, TheMatchGoesOnThroughChanges)
{
    window.loop.mode.screen_w = 1280;
    window.loop.mode.screen_h = 1024;
    game alone = g;
    push_key(true, SDLK_KP1);
    key_event(&alone, true, key_kp1);
    uint32_t clock = now;
    for (int f = 0; f < 40; f++) {
        if (f % 10 == 3)
            push_resize(300 + 37 * f, 240 + 11 * f);
        if (f % 10 == 7)
            press_key(SDLK_F11);
        ASSERT_EQ(frame().report.V, 990) << "frame " << f;
        clock += 15;
        frame_report r;
        game_frame(&alone, clock, keys_commands(&alone), {nullptr, nullptr, nullptr}, &r);
    }
    EXPECT_GT(alone.box2.x_max, resting_match(0).box2.x_max) << "box 2 crawled";
    EXPECT_EQ(g.box2.x_min, alone.box2.x_min);
    EXPECT_EQ(g.box2.x_max, alone.box2.x_max);
    EXPECT_EQ(g.box1.x_min, alone.box1.x_min);
    EXPECT_EQ(g.ball.x, alone.ball.x);
    EXPECT_EQ(g.ball.y, alone.ball.y);
    EXPECT_EQ(g.ball.z, alone.ball.z);
    EXPECT_EQ(g.prev_ticks, alone.prev_ticks);
    EXPECT_EQ(read_flags(&g), read_flags(&alone));
}

} // namespace
