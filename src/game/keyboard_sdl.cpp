// keyboard_sdl.cpp -- the one reader of SDL's events.
#include "game/keyboard_sdl.h"

#include <SDL.h>

#include "game/keyboard.h"

// The key table speaks SDL 1.2's key numbers without including SDL.
static_assert(key_escape == SDLK_ESCAPE && key_c == SDLK_c && key_d == SDLK_d && key_i == SDLK_i &&
              key_u == SDLK_u && key_v == SDLK_v && key_x == SDLK_x && key_kp1 == SDLK_KP1 &&
              key_kp2 == SDLK_KP2 && key_kp3 == SDLK_KP3);

// Escape lets the draining go on; a close request stops it at once and leaves
// whatever follows in the queue, unhandled, for a frame that never comes.
bool drain_events(game *g)
{
    bool exposed = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            g->quit = 1;
            return exposed;
        }
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
            key_event(g, event.type == SDL_KEYDOWN, event.key.keysym.sym);
        else if (event.type == SDL_VIDEOEXPOSE)
            exposed = true;
    }
    return exposed;
}
