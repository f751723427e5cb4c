// bare_sdl.cpp -- the floor that scripts/measure compares the game with: a window of the game's
// size, shown every 15 ms, with a 44100 Hz audio callback running, and nothing else.
//
//   bare_sdl        shows the window every 15 ms: the floor in play
//   bare_sdl idle   shows it once, then only waits for events (SDL_WaitEvent):
//                   the floor of a program that does nothing, which the paused
//                   game is compared with
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Silence, 512 samples at a time, as often as the device asks.
static void silence(void *, Uint8 *stream, int length)
{
    memset(stream, 0, static_cast<size_t>(length));
}

int main(int argc, char **argv)
{
    bool idle = argc > 1 && strcmp(argv[1], "idle") == 0;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) < 0) {
        fprintf(stderr, "Unable to initialise SDL: %s\n", SDL_GetError());
        return 1;
    }
    atexit(SDL_Quit);
    SDL_Surface *surface = SDL_SetVideoMode(600, 480, 32, SDL_HWSURFACE | SDL_DOUBLEBUF);
    if (!surface)
        return 1;

    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = 512;
    want.callback = silence;
    if (SDL_OpenAudio(&want, nullptr) < 0)
        return 1;
    SDL_PauseAudio(0);

    // One colour, so that the first frame can be told from the empty window.
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x38, 0x80, 0x60));
    SDL_Flip(surface);
    for (;;) {
        SDL_Event event;
        int got = idle ? SDL_WaitEvent(&event) : SDL_PollEvent(&event);
        for (; got; got = SDL_PollEvent(&event))
            if (event.type == SDL_QUIT ||
                (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)) {
                SDL_CloseAudio();
                return 0;
            }
        if (!idle) {
            SDL_Flip(surface);
            SDL_Delay(15);
        }
    }
}
