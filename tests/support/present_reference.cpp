// present_reference.cpp -- the presentation one pixel and one byte at a time, for the tests and the
// benchmarks.
#include "support/present_reference.h"

void scale_reference(const uint16_t *src, uint16_t *dst, uint16_t rows, uint16_t cols, int factor)
{
    if (factor <= 0)
        return;
    int dst_pitch = screen_w * factor;
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < cols; c++) {
            uint16_t p = src[r * screen_w + c];
            uint16_t *block = dst + r * factor * dst_pitch + c * factor;
            for (int i = 0; i < factor; i++)
                for (int j = 0; j < factor; j++)
                    block[i * dst_pitch + j] = p;
        }
    }
}

void surf_array_o_reference(surface_view surface, const uint16_t *src, uint16_t width,
                            uint16_t height)
{
    for (int r = 0; r < height; r++) {
        uint8_t *row = surface.pixels + r * surface.pitch;
        for (int c = 0; c < width; c++) {
            uint16_t p = src[r * width + c];
            row[4 * c + 0] = static_cast<uint8_t>(p << 3);
            row[4 * c + 1] = static_cast<uint8_t>((p & 0x07e0) >> 3);
            row[4 * c + 2] = static_cast<uint8_t>((p & 0xf800) >> 8);
        }
    }
}
