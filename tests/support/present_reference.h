// present_reference.h -- the presentation's plain statement, one pixel and one byte at a time, that
// the fast enlargement and conversion are checked and timed against.
#pragma once

#include <cstdint>

#include "render/screen.h"

// What scale does: rows x cols source pixels (rows 150 apart) enlarged into
// factor x factor blocks of dst (rows 150 * factor apart).
void scale_reference(const uint16_t *src, uint16_t *dst, uint16_t rows, uint16_t cols, int factor);

// What surf_array_o does: height rows of width RGB565 pixels into the 32-bit
// surface, blue, green and red into bytes 0, 1 and 2; byte 3 left alone.
void surf_array_o_reference(surface_view surface, const uint16_t *src, uint16_t width,
                            uint16_t height);
