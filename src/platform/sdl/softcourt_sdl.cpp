// softcourt_sdl.cpp -- SDL_main on the desktop: start-up, the frame loop, and shutdown.
#include "platform/sdl/softcourt_sdl.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "assets/quiet_stderr.h"
#include "command_line/args.h"
#include "platform/sdl/frame_sdl.h"
#include "platform/sdl/net_window_sdl.h"
#include "platform/sdl/record_window_sdl.h"
#include "platform/sdl/startup_sdl.h"
#include "platform/sdl/watch_window_sdl.h"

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

extern "C" int SDL_main(int argc, char **argv)
{
    // Without words, the game as it always was.  --host, --join, --replay
    // and --watch start other things in the same window; --record writes the
    // match down as it is played.
    game_args args;
    if (!parse_game_args(argc, argv, &args))
        return 1;
    if (args.host || args.join)
        return play_network_match(args, &loop, &pics);
    if (args.replay)
        return play_replay(args.replay, &loop, &pics);
    if (args.watch)
        return play_watch(args, &loop, &pics);

    if (!start_game(&loop, &pics))
        return 1;

    if (!table_ready(&loop, &pics))
        return 0;
    static record_writer record;
    uint32_t seed = args.record ? seed_recorded_match() : 0;
    set_up_match(&g);
    if (args.record && !start_local_record(&record, args.record, seed, g, &loop)) {
        stop_game(&loop, &pics);
        return 1;
    }

    // Frames until the player quits, each followed by one sleep; the frame
    // in which Escape or the close request came is still shown, and slept
    // after, before the game ends.
    for (;;) {
        platform_step step = platform_frame(&loop, &g, sdl_clock);
        if (step.window_lost)
            return 1;
        SDL_Delay(step.sleep_ms);
        if (step.quit)
            break;
    }
    int status = args.record && !finish_local_record(&record, args.record, g) ? 1 : 0;
    stop_game(&loop, &pics);
    return status;
}
