// png_write.h -- the one PNG writer of the asset generators.
#pragma once

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

// Writes rows of 8-bit samples (1 a pixel for grey, 3 for RGB, 4 for RGBA).
// With a bit depth below 8 each grey sample is packed into that many bits
// (masks are written with 1 bit a pixel).  Nothing but the pixels goes into
// the file (no time, no text), and the settings are fixed, so the same
// pictures always give the same bytes.
inline bool write_png(const std::string &path, int width, int height, int colour_type,
                      int bit_depth, const std::vector<uint8_t> &samples)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) {
        perror(path.c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        fprintf(stderr, "%s: cannot write the PNG file\n", path.c_str());
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 bit_depth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (bit_depth < 8)
        png_set_packing(png);
    int channels = colour_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                   : colour_type == PNG_COLOR_TYPE_RGB     ? 3
                                                           : 1;
    for (int y = 0; y < height; y++)
        png_write_row(png, &samples[static_cast<size_t>(y) * width * channels]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(file) == 0;
}
