// startup_sdl.cpp -- start-up and shutdown: SDL, the window, buffers, sound and pictures.
#include "platform/sdl/startup_sdl.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "assets/quiet_stderr.h"
#include "audio/mixer.h"
#include "physics/lut_file.h"
#include "platform/sdl/audio_sdl.h"
#include "platform/sdl/keyboard_sdl.h"
#include "platform/sdl/window_mode_sdl.h"
#include "platform/sdl/window_title_sdl.h"
#include "render/icon.h"
#include "render/screen.h"

// Allocates the pixel buffers into loop.  Returns the name of the first that
// could not be had (there is nothing to draw into without it), or null.
static const char *alloc_screens(platform_loop *loop)
{
    // screen_scaled is used only where every frame is shown whole; elsewhere
    // its pages are never touched and take no memory.  shown16 is the frame
    // the window shows, what the next one is compared with; dimmed16 the
    // frame shown while the game is paused.
    struct {
        uint16_t **buffer;
        size_t pixels;
        const char *name;
    } buffers[] = {
        {&loop->screen16, screen_w * screen_h, "screen16"},
        {&loop->screen_scaled, window_w * window_h, "screen_scaled"},
        {&loop->shown16, screen_w * screen_h, "shown16"},
        {&loop->dimmed16, screen_w * screen_h, "dimmed16"},
    };
    for (auto b : buffers) {
        *b.buffer = static_cast<uint16_t *>(calloc(b.pixels, 2));
        if (!*b.buffer)
            return b.name;
    }
    return nullptr;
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

bool start_game(platform_loop *loop, pictures *pics)
{
    // Everything the game prints is watched as it happens, also through a pipe.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    srand(static_cast<unsigned>(time(nullptr)));

    // Video (with the events) and audio are all the game starts with.  The
    // other subsystems cost at every start and some all the time: SDL's
    // timer subsystem runs a thread that wakes every millisecond, and the
    // joystick and CD-ROM ones search for devices.  The clock and SDL_Delay
    // work without them; the joysticks are started once the first frame is
    // shown (look_for_pads).
    held_stderr held = silence_stderr();
    int audio = SDL_Init(SDL_INIT_AUDIO);
    restore_stderr(held);
    if (audio < 0) {
        fprintf(stderr, "Unable to initialise SDL: %s\n", SDL_GetError());
        return false;
    }
    atexit(SDL_Quit);
    if (!start_video())
        return false;
    set_window_title(game_title);

    window_mode mode = start_window_mode();
    SDL_Surface *surface = set_window_mode(mode);
    if (!surface) {
        fprintf(stderr, "Unable to set the %dx%d video mode: %s\n", window_w, window_h,
                SDL_GetError());
        return false;
    }

    *loop = platform_loop{};
    loop->surface = surface;
    loop->mode = mode;
    if (const char *missing = alloc_screens(loop)) {
        fprintf(stderr, "malloc returned null on %s\n", missing);
        return false;
    }
    loop->pics = pics;
    loop->score_lines = stdout;

    open_audio();
    load_sounds();
    play_audio();

    if (!load_pictures(pics))
        return false;
    set_window_icon(pics);
    return true;
}

void set_up_match(game *g)
{
    game_setup(g, SDL_GetTicks());
}

void place_match(game *g)
{
    game_place(g, SDL_GetTicks());
}

static bool keep_building()
{
    return !quit_asked();
}

bool table_ready(platform_loop *loop, pictures *pics)
{
    if (load_or_build_lut("ballistics_lut.dat", stdout, keep_building) != lut_stopped)
        return true;
    stop_game(loop, pics);
    return false;
}

void stop_game(platform_loop *loop, pictures *pics)
{
    SDL_FreeSurface(loop->surface);
    close_audio();
    free_pictures(pics);
    free(loop->dimmed16);
    free(loop->shown16);
    free(loop->screen_scaled);
    free(loop->screen16);
}
