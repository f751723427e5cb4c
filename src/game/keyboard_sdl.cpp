// keyboard_sdl.cpp -- the one reader of SDL's events.
#include "game/keyboard_sdl.h"

#include <SDL.h>

#include "game/keyboard.h"

// The game's key numbers are SDL 1.2's own on the desktop; a web page's SDL
// numbers some keys otherwise (its keypad keys, for one), so each key is
// looked up by SDL's name for it.  0: not one of the game's keys.
static int game_key(SDLKey sym)
{
    switch (sym) {
    case SDLK_ESCAPE:
        return key_escape;
    case SDLK_c:
        return key_c;
    case SDLK_d:
        return key_d;
    case SDLK_i:
        return key_i;
    case SDLK_u:
        return key_u;
    case SDLK_v:
        return key_v;
    case SDLK_x:
        return key_x;
    case SDLK_KP1:
        return key_kp1;
    case SDLK_KP2:
        return key_kp2;
    case SDLK_KP3:
        return key_kp3;
    default:
        return 0;
    }
}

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
            key_event(g, event.type == SDL_KEYDOWN, game_key(event.key.keysym.sym));
        else if (event.type == SDL_VIDEOEXPOSE)
            exposed = true;
    }
    return exposed;
}
