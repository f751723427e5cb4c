// softcourt_sdl.cpp -- SDL_main: start-up, the frame loop in the window, and shutdown.
#include "game/softcourt_sdl.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "audio/audio_sdl.h"
#include "audio/mixer.h"
#include "game/game.h"
#include "game/keyboard_sdl.h"
#include "physics/lut_file.h"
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
    play_audio();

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

    const frame_target window = {screen16, &pics, stdout};
    for (;;) {
        g.quit = 0;
        drain_events(&g);

        // Wait until at least 15 ms have passed since the previous frame.
        // The wait sleeps the whole time left at once: SDL_Delay sleeps at
        // least as long as asked, so one sleep is nearly always enough, and
        // the processor is woken once per frame instead of once per
        // millisecond.
        uint32_t now = SDL_GetTicks();
        for (uint32_t wait; (wait = frame_wait_ms(g, now)) > 0; now = SDL_GetTicks())
            SDL_Delay(wait);

        game_frame(&g, now, window, nullptr);
        present(surface, screen16, screen_scaled);

        SDL_Delay(frame_rest_ms(g));
        if (g.quit)
            break;
    }

    SDL_FreeSurface(surface);
    close_audio();
    free_pictures(&pics);
    free(screen_scaled);
    free(screen16);
    return 0;
}
