// window_sdl.h -- the game's window and pixel buffers for tests that run frames through
// platform_frame, a match whose frames need no ballistics table, and the window's title.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/sdl/frame_sdl.h"
#include "platform/sdl/window_mode_sdl.h"
#include "render/screen.h"

// The window and the buffers as start-up makes them, but without pictures:
// frames draw nothing, and the window shows what screen16 holds.  Needs
// SDL's video started.
struct test_window {
    std::vector<uint16_t> screen16 = std::vector<uint16_t>(screen_w * screen_h);
    std::vector<uint16_t> screen_scaled = std::vector<uint16_t>(window_w * window_h);
    std::vector<uint16_t> shown16 = std::vector<uint16_t>(screen_w * screen_h);
    std::vector<uint16_t> dimmed16 = std::vector<uint16_t>(screen_w * screen_h);
    platform_loop loop{};

    test_window() = default;
    test_window(const test_window &) = delete; // loop points into the buffers
    test_window &operator=(const test_window &) = delete;

    // Opens the window as the game does; false (SDL_GetError says why) if it
    // cannot.
    bool open()
    {
        window_mode mode = start_window_mode();
        SDL_Surface *surface = set_window_mode(mode);
        if (!surface)
            return false;
        loop = platform_loop{};
        loop.surface = surface;
        loop.mode = mode;
        loop.screen16 = screen16.data();
        loop.screen_scaled = screen_scaled.data();
        loop.shown16 = shown16.data();
        loop.dimmed16 = dimmed16.data();
        return true;
    }
};

// A match as start-up sets it, but with the ball at rest above the net, far
// from both players, so that no stroke or point interferes (and no
// ballistics table is needed); its previous frame at clock reading now.
inline game resting_match(uint32_t now)
{
    game g{};
    g.box1 = box_start(1, 128);
    g.box2 = box_start(2, 128);
    g.ball = ball_start();
    g.ball.x = 0;
    g.ball.y = 640;
    g.ball.z = 0;
    g.prev_ticks = now;
    return g;
}

// The title the window shows now; empty when none was given.
inline std::string window_title()
{
    char *title = nullptr, *icon = nullptr;
    SDL_WM_GetCaption(&title, &icon);
    return title ? title : "";
}
