// quit_asked_sdl.cpp -- whether the player asked to quit, read from SDL's queue without taking from
// it.
#include <SDL.h>

#include "platform/sdl/keyboard_sdl.h"

bool quit_asked()
{
    SDL_PumpEvents();
    // SDL 1.2's queue holds at most 128 events.
    SDL_Event events[128];
    int n = SDL_PeepEvents(events, 128, SDL_PEEKEVENT, SDL_QUITMASK | SDL_KEYDOWNMASK);
    for (int i = 0; i < n; i++)
        if (events[i].type == SDL_QUIT || events[i].key.keysym.sym == SDLK_ESCAPE)
            return true;
    return false;
}
