// screen.h -- the back buffer and its presentation in the window.
#pragma once

#include <cstdint>

// Everything is drawn into screen16: 150 by 120 RGB565 pixels (red in bits
// 15..11, green 10..5, blue 4..0), pixel (x, y) at y * 150 + x.  It is shown
// enlarged four times, 600 by 480, through screen_scaled.
constexpr int screen_w = 150;
constexpr int screen_h = 120;
constexpr int screen_scale = 4;
constexpr int window_w = screen_w * screen_scale;
constexpr int window_h = screen_h * screen_scale;

constexpr uint16_t white = 0xffff;
constexpr uint16_t black = 0x0000;

// Enlarges rows x cols source pixels (rows 150 apart) into factor x factor
// blocks of dst (rows 150 * factor apart).
void scale(const uint16_t *src, uint16_t *dst, uint16_t rows, uint16_t cols, int factor);

// Where presentation writes: the window's 32-bit pixels, rows pitch bytes
// apart from row 0 at pixels (the video surface's memory, as the platform
// hands it over).
struct surface_view {
    uint8_t *pixels;
    int32_t pitch;
};

// Converts height rows of width RGB565 pixels into the 32-bit surface: blue,
// green and red into bytes 0, 1 and 2 of each pixel; byte 3 is left alone.
void surf_array_o(surface_view surface, const uint16_t *src, uint16_t width, uint16_t height);

// The same two, one pixel and one byte at a time: the plain statement of what
// they do, kept to check the fast ones against.
void scale_reference(const uint16_t *src, uint16_t *dst, uint16_t rows, uint16_t cols, int factor);
void surf_array_o_reference(surface_view surface, const uint16_t *src, uint16_t width,
                            uint16_t height);
