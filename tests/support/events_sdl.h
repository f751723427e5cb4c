// events_sdl.h -- key presses and releases put into SDL's event queue, as the
// keyboard would send them.  Needs SDL's video started (the dummy driver will do).
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

inline void push_key(bool down, SDLKey sym)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.type = e.type;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}
