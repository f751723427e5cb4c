// events_sdl.h -- key presses and releases and other events put into SDL's event queue, as the
// keyboard and the window would send them, and the queue emptied.  Needs SDL's video started (the
// dummy driver will do).
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>

// A key pressed (down) or let go, with the modifier keys held (none unless
// told).
inline void push_key(bool down, SDLKey sym, SDLMod mod = KMOD_NONE)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.type = e.type;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

// A key pressed and let go, with the modifier keys held.
inline void press_key(SDLKey sym, SDLMod mod = KMOD_NONE)
{
    push_key(true, sym, mod);
    push_key(false, sym, mod);
}

// An event that carries nothing but its type (SDL_QUIT, SDL_VIDEOEXPOSE).
inline void push_type(uint8_t type)
{
    SDL_Event e{};
    e.type = type;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

// Takes every event there is from the queue.
inline void empty_queue()
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
}
