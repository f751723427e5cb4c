// softcourt.cpp -- SDL_main: start-up, the frame loop with its time step, and shutdown.
#include "game/softcourt.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "assets/pictures.h"
#include "audio/audio_device.h"
#include "game/game.h"
#include "game/keyboard.h"
#include "physics/ballistics.h"
#include "render/compose.h"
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

int SDL_main(int, char **)
{
    // Everything the game prints is watched as it happens, also through a pipe.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    srand(static_cast<unsigned>(time(nullptr)));

    // Video (with the events) and audio are all the game uses.  The other
    // subsystems cost at every start and some all the time: SDL's timer
    // subsystem runs a thread that wakes every millisecond, and the
    // joystick and CD-ROM ones search for devices.  The clock and SDL_Delay
    // work without them.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) < 0) {
        fprintf(stderr, "Unable to initialise SDL: %s\n", SDL_GetError());
        return 1;
    }
    atexit(SDL_Quit);

    SDL_Surface *surface =
        SDL_SetVideoMode(window_w, window_h, 32, SDL_HWSURFACE | SDL_DOUBLEBUF);
    if (!surface) {
        fprintf(stderr, "Unable to set the %dx%d video mode: %s\n", window_w, window_h,
                SDL_GetError());
        return 1;
    }

    uint16_t *screen16 = alloc_screen(screen_w * screen_h, "screen16");
    uint16_t *screen_scaled = alloc_screen(window_w * window_h, "screen_scaled");

    open_audio();
    load_sounds();

    static pictures pics;
    if (!load_pictures(&pics))
        return 1;

    ballistics_lut();

    static game g;
    game_setup(&g, SDL_GetTicks());
    g.ball.sprite = pics.ball.pixels;
    g.ball.sprite_alpha = pics.ball_alpha.pixels;
    g.ball.sprite_w = pics.ball.width;
    g.ball.sprite_h = pics.ball.height;

    for (;;) {
        g.quit = 0;
        drain_events(&g);

        // Wait until at least 15 ms have passed since the previous frame;
        // never advance the game by more than 50 ms in one frame.  The wait
        // sleeps the whole time left at once: SDL_Delay sleeps at least as
        // long as asked, so one sleep is nearly always enough, and the
        // processor is woken once per frame instead of once per millisecond.
        uint32_t now = SDL_GetTicks();
        int32_t V = time_step(now, g.prev_ticks);
        while (V < step_min) {
            SDL_Delay(static_cast<uint32_t>((step_min - V) / 66)); // whole ms left
            now = SDL_GetTicks();
            V = time_step(now, g.prev_ticks);
        }
        if (V > step_max)
            V = step_max;

        frame_simulate(&g, now, V);

        compose_frame(screen16, &pics, &g.sc, g.box1, g.box2, g.ball);
        present(surface, screen16, screen_scaled);

        SDL_Delay(5);
        if (g.slow_motion)
            SDL_Delay(100);
        if (g.quit)
            break;
        g.prev_ticks = now;
    }

    SDL_FreeSurface(surface);
    close_audio();
    free_pictures(&pics);
    free(screen_scaled);
    free(screen16);
    return 0;
}
