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

bool quit_asked()
{
#ifdef __EMSCRIPTEN__
    // A web page never waits on the table in one go: the browser builds it
    // in a frame of its own (SDL_main never gets that far), and the page's
    // SDL asks for its events otherwise.
    return false;
#else
    SDL_PumpEvents();
    // SDL 1.2's queue holds at most 128 events.
    SDL_Event events[128];
    int n = SDL_PeepEvents(events, 128, SDL_PEEKEVENT, SDL_QUITMASK | SDL_KEYDOWNMASK);
    for (int i = 0; i < n; i++)
        if (events[i].type == SDL_QUIT || game_key(events[i].key.keysym.sym) == key_escape)
            return true;
    return false;
#endif
}
