// png_load.h -- decoding PNG pictures into the game's pixel layouts.
#pragma once

#include <cstdint>

// Decodes a PNG file into a newly allocated (malloc) buffer in one of six
// layouts; the game uses mode 5 (32-bit words, RGB565 in the upper half) and
// mode 2 (one byte per pixel).  Writes width and height once the header is
// read and stride_shift once the picture is decoded.  On any failure prints
// one line and returns NULL.
void *load_png_file(const char *name, uint16_t *width, uint16_t *height,
                    uint8_t *stride_shift, int mode);
