// noisy_surface.h -- random test data, and a window's surface in memory among noise.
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
