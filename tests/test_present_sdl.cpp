// Presentation into SDL's own video surface, under the dummy video driver: which surfaces are
// shown whole, and the partial presentation into a real one.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/sdl/present_sdl.h"
#include "render/screen.h"

// Only a double-buffered surface in video memory, whose flips swap its
// buffers, needs every frame whole.
TEST(PresentSdl, WholeFramesOnlyWhereFlipsSwapBuffers)
{
    struct {
        Uint32 flags;
        bool whole;
    } cases[] = {
        {SDL_SWSURFACE, false},
        {SDL_HWSURFACE, false},
        {SDL_DOUBLEBUF, false},
        {SDL_HWSURFACE | SDL_DOUBLEBUF, true},
        {SDL_HWSURFACE | SDL_DOUBLEBUF | SDL_FULLSCREEN, true},
        {SDL_PREALLOC, false}, // SDL 2's library for SDL 1.2 programs, in a window
        {SDL_NOFRAME, false},  // SDL 1.2's dummy driver
    };
    for (auto c : cases) {
        SDL_Surface s{};
        s.flags = c.flags;
        EXPECT_EQ(flips_buffers(&s), c.whole) << std::hex << c.flags;
    }
}

// Frame after frame into the dummy driver's window surface: the surface
// holds what a whole presentation writes into a copy of it in memory.
TEST(PresentSdl, PartialFramesIntoTheVideoSurface)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Surface *surface = SDL_SetVideoMode(window_w, window_h, 32, SDL_HWSURFACE | SDL_DOUBLEBUF);
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    EXPECT_FALSE(flips_buffers(surface)) << "the dummy driver's surface is in memory";

    size_t size = static_cast<size_t>(surface->pitch) * window_h;
    auto *pixels = static_cast<uint8_t *>(surface->pixels);
    std::vector<uint8_t> expected(pixels, pixels + size);
    std::vector<uint16_t> scaled(window_w * window_h);
    std::vector<uint16_t> screen(screen_w * screen_h), shown16(screen_w * screen_h);
    std::mt19937 rng(17);
    for (uint16_t &p : screen)
        p = static_cast<uint16_t>(rng());

    for (int frame = 0; frame < 5; frame++) {
        if (frame > 0) // a box's worth of pixels changes
            for (int y = 10 * frame; y < 10 * frame + 12; y++)
                for (int x = 20 * frame; x < 20 * frame + 9; x++)
                    screen[y * screen_w + x] = static_cast<uint16_t>(rng());
        present_partial(surface, screen.data(), shown16.data(), frame == 0);
        scale(screen.data(), scaled.data(), screen_h, screen_w, screen_scale);
        surf_array_o({expected.data(), surface->pitch}, scaled.data(), window_w, window_h);
        ASSERT_EQ(memcmp(pixels, expected.data(), size), 0) << "frame " << frame;
        ASSERT_TRUE(shown16 == screen) << "frame " << frame;
    }
    SDL_Quit();
}
