// softcourt_sdl.cpp -- SDL_main: start-up, the frame loop in the window, and shutdown.
#include "game/softcourt_sdl.h"

#include <SDL.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "assets/quiet_stderr.h"
#include "audio/audio_sdl.h"
#include "audio/mixer.h"
#include "game/game.h"
#include "game/keyboard_sdl.h"
#include "physics/lut_file.h"
#include "render/compose.h"
#include "render/icon.h"
#include "render/pictures.h"
#include "render/present_sdl.h"
#include "render/screen.h"

// Allocates one of the two pixel buffers, or ends the program: there is
// nothing to draw into without it.
static uint16_t *alloc_screen(size_t pixels, const char *name)
{
    uint16_t *buffer = static_cast<uint16_t *>(calloc(pixels, 2));
    if (!buffer) {
        fprintf(stderr, "malloc returned null on %s\n", name);
        exit(1);
    }
    return buffer;
}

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

// Starts SDL's video.  A driver the player names with SDL_VIDEODRIVER is
// used as named; otherwise the first of display_drivers that finds its
// display.  Each attempt that fails is silent; false if none succeeded.
static bool start_video()
{
#ifdef __EMSCRIPTEN__
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; // a web page's canvas: nothing to look for
#endif
    const char *named = getenv("SDL_VIDEODRIVER");
    if (named && *named)
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && video_started();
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
    return started;
}

// Gives the window the game's own icon, painted from its pictures.
static void set_window_icon(const pictures *pics)
{
    static uint8_t rgba[icon_window_size * icon_window_size * 4];
    draw_icon(pics, icon_window_size, rgba);
    // Bytes R, G, B, A in memory, on a little-endian machine.
    SDL_Surface *icon =
        SDL_CreateRGBSurfaceFrom(rgba, icon_window_size, icon_window_size, 32, icon_window_size * 4,
                                 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000);
    if (!icon)
        return; // a window without its icon still plays
    SDL_WM_SetIcon(icon, nullptr);
    SDL_FreeSurface(icon);
}

// What the frame loop keeps from start-up to the end.
static SDL_Surface *surface;
static uint16_t *screen16;      // the 150 by 120 back buffer
static uint16_t *screen_scaled; // its enlargement, where frames are shown whole
static uint16_t *shown16;       // the frame the window shows, where only changes are sent
static bool whole_frames;       // every frame shown whole: the surface flips its buffers
static pictures pics;
static game g;

// After the last frame.
static void stop_game()
{
    SDL_FreeSurface(surface);
    close_audio();
    free_pictures(&pics);
    free(shown16);
    free(screen_scaled);
    free(screen16);
}

// The ball is drawn with the game's picture of it.
static void dress_ball()
{
    g.ball.sprite = pics.ball.pixels;
    g.ball.sprite_alpha = pics.ball_alpha.pixels;
    g.ball.sprite_w = pics.ball.width;
    g.ball.sprite_h = pics.ball.height;
}

// The match as it opens: the ball on its way from box 2, love all.  Needs
// the table: the opening stroke's speed comes from it.
static void set_up_match()
{
    game_setup(&g, SDL_GetTicks());
    dress_ball();
}

#ifdef __EMSCRIPTEN__
// In a web page the game first shows its opening picture, still: the match
// as it opens, but for the opening stroke's speed, which is all it needs of
// the table, and on a first visit the table takes the browser a good part
// of a second to build: the picture is shown before it.
static void show_opening_picture()
{
    game_place(&g, SDL_GetTicks());
    dress_ball();
    compose_frame(screen16, &pics, &g.sc, g.box1, g.box2, g.ball);
    present(surface, screen16, screen_scaled);
}

// The table is built (or read from the copy the page kept) at a later call
// of the browser's, once it has painted the opening picture (its first call
// comes before that paint) and the page has put back the table it kept, if
// it is still doing so.  Then the page is told, to keep a table just built.
static bool painted, match_ready;

static void get_match_ready()
{
    if (!painted) {
        painted = true;
        return;
    }
    if (EM_ASM_INT(return Module.tableRestoring ? 1 : 0))
        return;
    ballistics_lut();
    set_up_match();
    match_ready = true;
    EM_ASM(if (Module.onTableReady) Module.onTableReady(););
}

// In a web page the browser runs the frames: it calls this once per frame
// of its own (about every 16.7 ms) and must never be kept waiting (SDL_Delay
// would stop the page).  So a call that comes less than 15 ms after the
// previous frame, or while the frame's rest lasts (5 ms, 105 ms while D is
// held), does nothing, and the game's frame runs at the first call after.
static uint32_t resting_until;

// The page shows the opening picture, still, until the player presses a key
// or clicks: then, and not before, a browser lets it make sound, and the
// match begins.  The page calls softcourt_play.
static bool playing;

extern "C" EMSCRIPTEN_KEEPALIVE void softcourt_play()
{
    if (playing)
        return;
    playing = true;
    g.prev_ticks = SDL_GetTicks() - 15; // the first frame at once
}

static void browser_frame()
{
    if (!match_ready)
        get_match_ready(); // set_up_match readies the first frame at once
    if (!match_ready || !playing) {
        SDL_Event event; // the keys pressed before the start are not the game's
        while (SDL_PollEvent(&event)) {
        }
        return;
    }
    uint32_t now = SDL_GetTicks();
    if (static_cast<int32_t>(now - resting_until) < 0 || frame_wait_ms(g, now) > 0)
        return;
    g.quit = 0;
    drain_events(&g); // the canvas is shown whole every frame: exposure changes nothing
    game_frame(&g, now, {screen16, &pics, stdout}, nullptr);
    present(surface, screen16, screen_scaled);
    resting_until = SDL_GetTicks() + frame_rest_ms(g);
    if (g.quit) {
        emscripten_cancel_main_loop();
        stop_game();
        exit(0);
    }
}
#endif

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
    stop_game();
    return false;
}

extern "C" int SDL_main(int, char **)
{
    // Everything the game prints is watched as it happens, also through a pipe.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    srand(static_cast<unsigned>(time(nullptr)));

    // Video (with the events) and audio are all the game uses.  The other
    // subsystems cost at every start and some all the time: SDL's timer
    // subsystem runs a thread that wakes every millisecond, and the
    // joystick and CD-ROM ones search for devices.  The clock and SDL_Delay
    // work without them.
    held_stderr held = silence_stderr();
    int audio = SDL_Init(SDL_INIT_AUDIO);
    restore_stderr(held);
    if (audio < 0) {
        fprintf(stderr, "Unable to initialise SDL: %s\n", SDL_GetError());
        return 1;
    }
    atexit(SDL_Quit);
    if (!start_video()) {
        const char *named = getenv("SDL_VIDEODRIVER");
        if (named && *named)
            fprintf(stderr, "Unable to initialise SDL: %s\n", SDL_GetError());
        else
            fprintf(stderr, "No display to show the game on: DISPLAY is not set or cannot be "
                            "reached (SDL_VIDEODRIVER can name another video driver)\n");
        return 1;
    }
    SDL_WM_SetCaption("Softcourt", "Softcourt");

    surface = SDL_SetVideoMode(window_w, window_h, 32, SDL_HWSURFACE | SDL_DOUBLEBUF);
    if (!surface) {
        fprintf(stderr, "Unable to set the %dx%d video mode: %s\n", window_w, window_h,
                SDL_GetError());
        return 1;
    }

    // screen_scaled is used only where every frame is shown whole; elsewhere
    // its pages are never touched and take no memory.  shown16 is the frame
    // the window shows, what the next one is compared with.
    screen16 = alloc_screen(screen_w * screen_h, "screen16");
    screen_scaled = alloc_screen(window_w * window_h, "screen_scaled");
    shown16 = alloc_screen(screen_w * screen_h, "shown16");
    whole_frames = flips_buffers(surface) || keeps_red_first(surface);

    open_audio();
    load_sounds();
    play_audio();

    if (!load_pictures(&pics))
        return 1;
    set_window_icon(&pics);

#ifdef __EMSCRIPTEN__
    // The opening picture, then the browser runs the frames from here on,
    // the table first; this call never returns.
    show_opening_picture();
    emscripten_set_main_loop(browser_frame, 0, 1);
#endif
    if (!table_ready())
        return 0;
    set_up_match();

    const frame_target window = {screen16, &pics, stdout};
    bool show_whole = true; // the first frame, and the first after the window was exposed
    for (;;) {
        g.quit = 0;
        if (drain_events(&g))
            show_whole = true;

        // Wait until at least 15 ms have passed since the previous frame.
        // The sleep after the previous frame has nearly always done so (and
        // the first frame need not wait): SDL_Delay sleeps at least as long
        // as asked.  Each wait sleeps the whole time left at once.
        uint32_t now = SDL_GetTicks();
        for (uint32_t wait; (wait = frame_wait_ms(g, now)) > 0; now = SDL_GetTicks())
            SDL_Delay(wait);

        game_frame(&g, now, window, nullptr);
        if (whole_frames)
            present(surface, screen16, screen_scaled);
        else
            present_partial(surface, screen16, shown16, show_whole);
        show_whole = false;

        // The rest after the frame and the wait for the next, in one sleep:
        // each wake-up costs the processor more than a frame's drawing.
        SDL_Delay(frame_sleep_ms(g, SDL_GetTicks()));
        if (g.quit)
            break;
    }
    stop_game();
    return 0;
}
