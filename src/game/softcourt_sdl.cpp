// softcourt_sdl.cpp -- SDL_main on the desktop: start-up, the frame loop, and shutdown.
#include "game/softcourt_sdl.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "assets/quiet_stderr.h"
#include "game/frame_sdl.h"
#include "game/keyboard_sdl.h"
#include "game/startup_sdl.h"
#include "physics/lut_file.h"

// The video drivers that show the game in a window or on a screen of its
// own, in the order SDL tries them: SDL 1.2's, and those of SDL 2 under the
// library that runs SDL 1.2 programs on it.  Left to itself, SDL goes on
// where these fail to drivers that draw the game as coloured letters in the
// terminal, or nowhere at all, which is no way to play.
static const char *const display_drivers[] = {"x11",      "wayland", "dga",     "fbcon",
                                              "directfb", "kmsdrm",  "svgalib", "ggi"};

// Whether SDL's video runs on a driver now.  (SDL 2's library for SDL 1.2
// programs can report success for an attempt that follows a failed one
// without starting anything.)
static bool video_started()
{
    char name[32];
    return SDL_WasInit(SDL_INIT_VIDEO) && SDL_VideoDriverName(name, sizeof name);
}

// A driver the player names with SDL_VIDEODRIVER is used as named; otherwise
// the first of display_drivers that finds its display.  Each attempt that
// fails is silent.
bool start_video()
{
    const char *named = getenv("SDL_VIDEODRIVER");
    if (named && *named) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && video_started())
            return true;
        fprintf(stderr, "Unable to initialise SDL: %s\n", SDL_GetError());
        return false;
    }
    bool started = false;
    held_stderr held = silence_stderr();
    for (const char *driver : display_drivers) {
        setenv("SDL_VIDEODRIVER", driver, 1);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && video_started()) {
            started = true;
            break;
        }
    }
    unsetenv("SDL_VIDEODRIVER");
    restore_stderr(held);
    if (!started)
        fprintf(stderr, "No display to show the game on: DISPLAY is not set or cannot be "
                        "reached (SDL_VIDEODRIVER can name another video driver)\n");
    return started;
}

// What the frame loop keeps from start-up to the end.
static platform_loop loop;
static pictures pics;
static game g;

// The table is loaded or built while the window is open.  Building it can
// take a while on a slow machine: between its steps the events are looked
// at, and when the player closes the window or presses Escape or Ctrl-C, or
// the game is sent SIGTERM, it ends there, with status 0 as after a match.
// Returns whether the match can begin.
static bool keep_building()
{
    return !quit_asked();
}

static bool table_ready()
{
    if (load_or_build_lut("ballistics_lut.dat", stdout, keep_building) != lut_stopped)
        return true;
    stop_game(&loop, &pics);
    return false;
}

extern "C" int SDL_main(int, char **)
{
    if (!start_game(&loop, &pics))
        return 1;

    if (!table_ready())
        return 0;
    set_up_match(&g, &pics);

    // Frames until the player quits, each followed by one sleep; the frame
    // in which Escape or the close request came is still shown, and slept
    // after, before the game ends.
    for (;;) {
        platform_step step = platform_frame(&loop, &g, sdl_clock);
        SDL_Delay(step.sleep_ms);
        if (step.quit)
            break;
    }
    stop_game(&loop, &pics);
    return 0;
}
