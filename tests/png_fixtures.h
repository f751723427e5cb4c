// png_fixtures.h -- small PNG files written by the tests themselves, with libpng or chunk by chunk.
#pragma once

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/files.h"

// Samples per pixel of a PNG colour type.
inline int png_channels(int colour_type)
{
    switch (colour_type) {
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1; // grey, palette index
    }
}

// Writes a PNG file from samples (one value per sample, channels per the
// colour type, within the bit depth), optionally interlaced, with a palette
// for colour type 3 and any extra text.  Returns false if libpng refused.
inline bool write_png_file(const std::string &path, int width, int height, int colour_type,
                           int bit_depth, bool interlaced, const std::vector<uint16_t> &samples,
                           const std::vector<png_color> &palette = {}, const char *text = nullptr)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    int channels = png_channels(colour_type);
    int bytes = bit_depth == 16 ? 2 : 1;
    std::vector<png_byte> data(static_cast<size_t>(width) * height * channels * bytes);
    for (size_t i = 0; i < samples.size(); i++) {
        if (bytes == 2) {
            data[2 * i] = static_cast<png_byte>(samples[i] >> 8);
            data[2 * i + 1] = static_cast<png_byte>(samples[i]);
        } else {
            data[i] = static_cast<png_byte>(samples[i]);
        }
    }
    std::vector<png_bytep> rows(height);
    for (int y = 0; y < height; y++)
        rows[y] = &data[static_cast<size_t>(y) * width * channels * bytes];
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, bit_depth, colour_type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colour_type == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_text note{};
    if (text) {
        note.compression = PNG_TEXT_COMPRESSION_NONE;
        note.key = const_cast<char *>("Comment");
        note.text = const_cast<char *>(text);
        png_set_text(png, info, &note, 1);
    }
    png_write_info(png, info);
    if (bit_depth < 8)
        png_set_packing(png);
    if (interlaced)
        png_set_interlace_handling(png);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(file) == 0;
}

// An 8-bit grey picture, one byte a pixel.
inline bool write_grey_png(const std::string &path, int width, int height,
                           const std::vector<uint8_t> &pixels)
{
    return write_png_file(path, width, height, PNG_COLOR_TYPE_GRAY, 8, false,
                          std::vector<uint16_t>(pixels.begin(), pixels.end()));
}

// An 8-bit RGB picture from R, G, B bytes.
inline bool write_rgb_png(const std::string &path, int width, int height,
                          const std::vector<uint8_t> &rgb)
{
    return write_png_file(path, width, height, PNG_COLOR_TYPE_RGB, 8, false,
                          std::vector<uint16_t>(rgb.begin(), rgb.end()));
}

// A grey picture of 1 bit a pixel, all black, written a row at a time so
// that its size costs nothing here: deflate packs such rows about a thousand
// to one, so 65535 by 8192 pixels (2 GiB as colour words) make a valid file
// of some 65 KB.
inline bool write_blank_1bit_png(const std::string &path, uint32_t width, uint32_t height)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row((width + 7) / 8, 0);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; y++)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(file) == 0;
}

// The CRC-32 that closes every PNG chunk, over n bytes from at.
inline uint32_t chunk_crc(const std::string &bytes, size_t at, size_t n)
{
    uint32_t c = 0xffffffff;
    for (size_t i = at; i < at + n; i++) {
        c ^= static_cast<uint8_t>(bytes[i]);
        for (int k = 0; k < 8; k++)
            c = c & 1 ? 0xedb88320 ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// The same PNG file with other dimensions in its header, checksum and all.
inline std::string with_size(std::string png, uint32_t width, uint32_t height)
{
    auto put32be = [&png](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            png[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    const size_t ihdr = 12; // the chunk's type, after the signature and its length
    put32be(ihdr + 4, width);
    put32be(ihdr + 8, height);
    put32be(ihdr + 17, chunk_crc(png, ihdr, 17));
    return png;
}

// A number as the four bytes PNG writes it in, most significant first.
inline std::string be32(uint64_t v)
{
    std::string b;
    for (int i = 0; i < 4; i++)
        b.push_back(static_cast<char>(v >> (24 - 8 * i)));
    return b;
}

// A chunk of the given type around data, with its length and checksum.
inline std::string png_chunk(const std::string &type, const std::string &data)
{
    std::string c = be32(data.size()) + type + data;
    return c + be32(chunk_crc(c, 4, type.size() + data.size()));
}

// All that deflate makes of in, up to the flush asked for: compressed data
// for files made chunk by chunk.
inline std::string deflated(z_stream *z, const std::string &in, int flush)
{
    std::string out;
    std::vector<char> buf(1 << 16);
    z->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z->avail_in = static_cast<uInt>(in.size());
    do {
        z->next_out = reinterpret_cast<Bytef *>(buf.data());
        z->avail_out = static_cast<uInt>(buf.size());
        deflate(z, flush);
        out.append(buf.data(), buf.size() - z->avail_out);
    } while (z->avail_out == 0);
    return out;
}
