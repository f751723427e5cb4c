// The pause on a real display: the focus handed to the window by an X server without a window
// manager (taken away and given back in one go) does not pause the game, the window unmapped
// (iconified) does, mapped again with the focus it stays paused, and P resumes it; on SDL 1.2
// and on SDL 2's library for SDL 1.2 programs, in a virtual X server of the test's own.
//
// The test runs this same program a second time in the window's display,
// with SOFTCOURT_PAUSE_ON_DISPLAY set (run_self_on_displays): that run opens
// the game's window, plays its frames through platform_frame, moves the focus
// and the window with xdotool, and says on standard error what went wrong.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/game.h"
#include "platform/sdl/frame_sdl.h"
#include "support/display_sdl.h"
#include "support/events_sdl.h"
#include "support/game_window.h"
#include "support/process.h"
#include "support/window_sdl.h"
#include "support/xserver.h"

namespace
{

using namespace std::chrono_literals;

const char *const child_variable = "SOFTCOURT_PAUSE_ON_DISPLAY";

bool xdotool(const std::string &how, const std::string &window)
{
    run_options opt;
    opt.timeout_ms = 30000;
    std::vector<std::string> argv = {find_program("xdotool"), how};
    if (how == "mousemove")
        argv.insert(argv.end(), {"--window", window, "300", "240"});
    else
        argv.insert(argv.end(), {"--sync", window});
    return run_program(argv, opt).exit_status == 0;
}

// The game's frames, 15 ms apart as its loop makes them, for at most
// frames frames' time or until the pause is as wanted; whether it came to
// be.
bool frames_until(platform_loop *loop, game *g, uint32_t *now, int frames, bool paused)
{
    auto frame_paused_as_wanted = [&] {
        *now += 15;
        return platform_frame(loop, g, clock_at(*now)).paused == paused;
    };
    return wait_until(frame_paused_as_wanted, frames * 15ms, 15ms);
}

int pause_on_display()
{
    test_window w;
    display_windows x;
    if (!open_on_display(&w, &x))
        return 1;
    // The window the focus is handed to, and the one a window manager would
    // iconify.
    const std::string &window = x.drawn, &top = x.managed;
    uint32_t now = 10000;
    game g = resting_match(now);
    int status = 0;
    auto fail = [&status](const char *what) {
        fprintf(stderr, "%s\n", what);
        status = 1;
    };

    if (frames_until(&w.loop, &g, &now, 10, true))
        fail("the game paused as its window opened");
    // As the end-to-end test hands the game's window the keys.
    if (!xdotool("mousemove", window) || !xdotool("windowfocus", window))
        fail("xdotool could not hand the window the focus");
    if (frames_until(&w.loop, &g, &now, 20, true))
        fail("the game paused when its window was handed the focus");

    if (!xdotool("windowunmap", top))
        fail("xdotool could not unmap the window");
    if (!frames_until(&w.loop, &g, &now, 100, true))
        fail("the game did not pause when its window was unmapped");
    if (!xdotool("windowmap", top) || !xdotool("windowfocus", window))
        fail("xdotool could not map the window again");
    if (frames_until(&w.loop, &g, &now, 20, false))
        fail("the game resumed by itself when its window was back");

    press_key(SDLK_p);
    if (!frames_until(&w.loop, &g, &now, 10, false))
        fail("P did not resume the game");
    SDL_Quit();
    return status;
}

} // namespace

TEST(PauseOnDisplay, FocusHandedOverStaysIconifiedPauses)
{
    run_self_on_displays({.program = "tests/test_pause_display_sdl", .variable = child_variable});
}

int main(int argc, char **argv)
{
    return display_test_main(argc, argv, child_variable, pause_on_display);
}
