// fixtures_sdl.h -- the set-up of the test programs that run SDL under its dummy video driver: SDL
// started with an empty queue, and the game's window open on a resting match, run frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "game/game.h"
#include "platform/sdl/frame_sdl.h"
#include "render/screen.h"
#include "support/events_sdl.h"
#include "support/key_flags.h"
#include "support/whole_present.h"
#include "support/window_sdl.h"

// SDL's video started, its queue empty, and the frame loop's record without
// a window beside a game as it starts; SDL stopped after the test.
class sdl_queue_test : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        empty_queue();
    }
    void TearDown() override { SDL_Quit(); }

    platform_loop loop{};
    game g = fresh_game();
};

// The game's window open (without pictures: test_window) and the queue
// emptied of what opening it put there; SDL stopped after the test.  A
// fixture that needs more of SDL than its video calls open_window itself.
class sdl_window_test : public testing::Test
{
  protected:
    void SetUp() override { open_window(SDL_INIT_VIDEO); }
    void TearDown() override { SDL_Quit(); }

    // Starts SDL's parts named in flags and opens the window.
    void open_window(Uint32 flags)
    {
        ASSERT_EQ(SDL_Init(flags), 0) << SDL_GetError();
        ASSERT_TRUE(window.open()) << SDL_GetError();
        empty_queue();
    }

    test_window window;
};

// The same with a resting match whose last frame was at clock reading
// start, run frame by frame through the window's own frame.
class window_match_test : public sdl_window_test
{
  protected:
    // The window's frame with the clock reading at, as the game's loop runs
    // it: the events, the game's frame, the presentation.
    platform_step frame_at(uint32_t at) { return platform_frame(&window.loop, &g, clock_at(at)); }
    // The same, now moved on by ms.
    platform_step frame_after(uint32_t ms)
    {
        now += ms;
        return frame_at(now);
    }

    // Random pixels in the whole back buffer, the same for the same seed.
    void fill_screen(uint32_t seed)
    {
        std::mt19937 bits(seed);
        for (uint16_t &p : window.screen16)
            p = static_cast<uint16_t>(bits());
    }

    // The window's bytes, rows pitch apart; every one of them set to byte.
    std::vector<uint8_t> surface_bytes() const
    {
        const SDL_Surface *s = window.loop.surface;
        auto *p = static_cast<const uint8_t *>(s->pixels);
        return std::vector<uint8_t>(p, p + static_cast<size_t>(s->pitch) * s->h);
    }
    void fill_surface(uint8_t byte)
    {
        SDL_Surface *s = window.loop.surface;
        memset(s->pixels, byte, static_cast<size_t>(s->pitch) * s->h);
    }

    // The window's bytes after a whole presentation of frame at the window's
    // first size over bytes all set to byte (each pixel's fourth byte kept).
    std::vector<uint8_t> presented_whole(const std::vector<uint16_t> &frame, uint8_t byte) const
    {
        const SDL_Surface *s = window.loop.surface;
        std::vector<uint8_t> bytes(static_cast<size_t>(s->pitch) * s->h, byte);
        present_whole_at({bytes.data(), s->pitch}, {screen_scale, 0, 0, window_w, window_h},
                         frame.data());
        return bytes;
    }

    static constexpr uint32_t start = 10000;
    uint32_t now = start;
    game g = resting_match(start);
};
