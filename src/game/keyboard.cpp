// keyboard.cpp -- the key table and the control toggles.
#include "game/keyboard.h"

#include <SDL.h>

// Not built yet: only quitting works.
void key_event(game *g, bool down, int sym)
{
    if (down && sym == SDLK_ESCAPE)
        g->quit = 1;
}

void drain_events(game *g)
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            g->quit = 1;
            return;
        }
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
            key_event(g, event.type == SDL_KEYDOWN, event.key.keysym.sym);
    }
}

void apply_controls(game *) {}
