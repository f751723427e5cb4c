// noisy_surface.h -- random test data, a back buffer painted with noise, and a window's surface in
// memory among noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "render/screen.h"

// n values of type T, each made from the next draw of bits.
template <typename T> std::vector<T> random_values(std::mt19937 &bits, size_t n)
{
    std::vector<T> v(n);
    for (T &x : v)
        x = static_cast<T>(bits());
    return v;
}

// Noise in the rectangle of the back buffer s (150 by 120 pixels) at
// (x0, y0), w by h pixels: what a frame changed there.
inline void paint(std::vector<uint16_t> &s, std::mt19937 &bits, int x0, int y0, int w, int h)
{
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            s[y * screen_w + x] = static_cast<uint16_t>(bits());
}

// A window's surface in memory: its pixels start offset bytes into a copy
// of noise, rows pitch bytes apart, so that every byte presentation must
// leave alone (each pixel's fourth, those past a row's end) holds something
// to lose, and rows need not start on a whole word.
struct noisy_surface {
    std::vector<uint8_t> bytes;
    surface_view view{};

    noisy_surface(const std::vector<uint8_t> &noise, size_t offset, int32_t pitch) : bytes(noise)
    {
        view = {bytes.data() + offset, pitch};
    }
};
