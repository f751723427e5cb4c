// display_sdl.h -- the game's window opened on a real X display, for the test programs that run
// themselves a second time in an X server of their own (run_self_on_displays).
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/window_sdl.h"

// The X windows of the game's window, as xdotool names them: the one SDL
// draws into, and the one a window manager manages, resizes and iconifies
// (SDL 1.2 puts a window of its own around the one it draws in; SDL 2's
// library draws into the managed one itself).
struct display_windows {
    std::string drawn;
    std::string managed;
};

// Starts SDL's video and opens the game's window as the game does, on the
// display the run was given; false, having said why on standard error, if
// either fails.
inline bool open_on_display(test_window *w, display_windows *x)
{
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return false;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!w->open() || SDL_GetWMInfo(&info) <= 0) {
        fprintf(stderr, "no window: %s\n", SDL_GetError());
        return false;
    }
    x->drawn = std::to_string(info.info.x11.window);
    x->managed =
        std::to_string(info.info.x11.wmwindow ? info.info.x11.wmwindow : info.info.x11.window);
    return true;
}

// The main of such a test program: the second run, with variable set, does
// the work on the display and its status is the program's; the first runs
// the test's cases, which start the second (run_self_on_displays).
inline int display_test_main(int argc, char **argv, const char *variable, int (*on_display)())
{
    if (getenv(variable))
        return on_display();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
