// png_load.cpp -- the one place that talks to libpng.
#include "assets/png_load.h"

#include <png.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/regular_file.h"

// What libpng has to say about one file, kept so that it comes out as one
// line with the file's name.  A damaged header draws a warning just before
// the fatal error; the first warning is held back and joins the error's line,
// or is printed on its own once the picture has loaded.
struct libpng_talk {
    const char *name;
    char warning[160];
    int warnings;
};

// The error handler must not return to libpng: it jumps back to the setjmp
// in decode.
[[noreturn]] static void report_error(png_structp png, png_const_charp message)
{
    const libpng_talk *talk = static_cast<const libpng_talk *>(png_get_error_ptr(png));
    if (talk->warnings > 0)
        fprintf(stderr, "%s: damaged PNG file (libpng: %s; %s)\n", talk->name, message,
                talk->warning);
    else
        fprintf(stderr, "%s: damaged PNG file (libpng: %s)\n", talk->name, message);
    png_longjmp(png, 1);
}

static void report_warning(png_structp png, png_const_charp message)
{
    libpng_talk *talk = static_cast<libpng_talk *>(png_get_error_ptr(png));
    if (talk->warnings++ == 0)
        snprintf(talk->warning, sizeof talk->warning, "%s", message);
}

static void print_warnings(const libpng_talk &talk)
{
    if (talk.warnings == 1)
        fprintf(stderr, "%s: libpng warning: %s\n", talk.name, talk.warning);
    else if (talk.warnings > 1)
        fprintf(stderr, "%s: libpng warning: %s (and %d more)\n", talk.name, talk.warning,
                talk.warnings - 1);
}

// Deflate, which PNG uses, codes at best 258 repeated bytes in 2 bits: no
// stream expands more than 1032 times.  A file therefore holds at most this
// many times its own size in image data.
constexpr uint64_t deflate_max_ratio = 1032;

// Bytes of image data the header declares: for each pass the picture is
// stored in (one, or seven when interlaced), its rows, each a filter byte
// and the samples of that pass's pixels packed at the file's depth.
static uint64_t declared_data(png_uint_32 w, png_uint_32 h, int bits_per_pixel, bool interlaced)
{
    auto pass_bytes = [bits_per_pixel](uint64_t cols, uint64_t rows) -> uint64_t {
        if (cols == 0 || rows == 0)
            return 0;
        return rows * (1 + (cols * bits_per_pixel + 7) / 8);
    };
    if (!interlaced)
        return pass_bytes(w, h);
    uint64_t total = 0;
    for (int pass = 0; pass < 7; pass++)
        total += pass_bytes(PNG_PASS_COLS(w, pass), PNG_PASS_ROWS(h, pass));
    return total;
}

// Ancillary chunks the game has no use for.  Told to ignore them, libpng
// checks and skips their bytes instead of reading them: it would inflate text
// and colour profiles, up to 8 MB each, and a file of a few hundred KB of
// them would keep start-up busy for seconds.  tRNS stays: it gives palette
// pictures their alpha.
static const png_byte ignored_chunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0"
                                         "pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
constexpr int ignored_chunk_count = sizeof ignored_chunks / 5;

// The picture being built, in its layout.  It grows with the rows decoded:
// a header may promise 65535 rows that the file never delivers.
struct layout_buffer {
    uint8_t *bytes;
    size_t have;  // bytes allocated so far, zero-filled where not yet written
    size_t total; // bytes of the whole picture in its layout
};

// Makes the first need bytes of the picture exist, growing it by doubling
// (from 64 KiB) up to its whole size.  The new bytes are zero, so bytes and
// columns the conversion skips are defined.
static bool reserve(layout_buffer *out, size_t need)
{
    if (need <= out->have)
        return true;
    size_t next = out->have < (size_t{1} << 16) ? size_t{1} << 16 : out->have * 2;
    if (next < need)
        next = need;
    if (next > out->total)
        next = out->total;
    uint8_t *bigger = static_cast<uint8_t *>(realloc(out->bytes, next));
    if (!bigger)
        return false;
    memset(bigger + out->have, 0, next - out->have);
    out->bytes = bigger;
    out->have = next;
    return true;
}

// The RGB565 colour of a decoded pixel in the upper half of a word.
static inline uint32_t rgb565_word(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0] >> 3) << 27 | static_cast<uint32_t>(p[1] >> 2) << 21 |
           static_cast<uint32_t>(p[2] >> 3) << 16;
}

// Bytes of one element in each layout.
static const size_t element_bytes[6] = {4, 4, 1, 2, 4, 4};

// Where one decoded row goes: picture row y, its pixels at columns first,
// first + step, ... (an interlaced pass holds every step-th pixel).
struct row_place {
    uint32_t y, first, step, count;
};

// Converts one decoded row into the picture.  Decoded pixels are 4 bytes R,
// G, B, A, except in mode 3, where they are pixel_bytes of what libpng left
// and the picture is the first bytes of the whole decoded image: pixel
// (x, y) lies at y * row_bytes + x * pixel_bytes of it.
static bool place_row(layout_buffer *out, const uint8_t *row, row_place at, int mode,
                      uint32_t width, uint8_t shift, size_t row_bytes, size_t pixel_bytes)
{
    if (mode == 3) {
        size_t row_start = size_t{at.y} * row_bytes;
        if (row_start >= out->total)
            return true;
        size_t row_end = row_start + row_bytes < out->total ? row_start + row_bytes : out->total;
        if (!reserve(out, row_end))
            return false;
        for (uint32_t i = 0; i < at.count; i++) {
            size_t to = row_start + size_t{at.first + i * at.step} * pixel_bytes;
            if (to >= row_end)
                break;
            size_t n = row_end - to < pixel_bytes ? row_end - to : pixel_bytes;
            memcpy(out->bytes + to, row + i * pixel_bytes, n);
        }
        return true;
    }
    bool strided = mode == 0 || mode == 4;
    size_t first = strided ? size_t{at.y} << shift : size_t{at.y} * width;
    size_t row_elements = strided ? size_t{1} << shift : width;
    if (!reserve(out, (first + row_elements) * element_bytes[mode]))
        return false;
    const uint8_t *src = row;
    for (uint32_t i = 0; i < at.count; i++, src += 4) {
        size_t e = first + at.first + i * at.step;
        switch (mode) {
        case 0:
        case 1:
            memcpy(out->bytes + 4 * e, src, 3);
            break;
        case 2:
            out->bytes[e] = src[0];
            break;
        default: {
            uint32_t word = rgb565_word(src);
            memcpy(out->bytes + 4 * e, &word, 4);
            break;
        }
        }
    }
    return true;
}

// Everything libpng can jump out of.  Only plain pointers and integers live
// here, so the jump skips no destructor; what changes after setjmp and is
// needed on the way out is volatile or lies in the caller's records.  On
// success out holds the picture, or nothing for a mode without a layout
// (whose rows are read all the same, so that a damaged file says so first).
static png_status decode(FILE *file, long long file_size, const char *name, int mode,
                         const png_limits *limits, uint16_t *width, uint16_t *height,
                         uint8_t *stride_shift, layout_buffer *out)
{
    libpng_talk talk{name, "", 0};
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &talk, report_error, report_warning);
    if (!png) {
        fprintf(stderr, "%s: libpng could not set up its decoder\n", name);
        return png_no_decoder;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        fprintf(stderr, "%s: libpng could not set up its decoder\n", name);
        return png_no_decoder;
    }

    png_bytep volatile row = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        free(row);
        return png_damaged;
    }

    png_init_io(png, file);
    png_set_sig_bytes(png, 8);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, ignored_chunks, ignored_chunk_count);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    *width = static_cast<uint16_t>(w);
    *height = static_cast<uint16_t>(h);
    if (w > 65535 || h > 65535) {
        fprintf(stderr, "%s: %lu by %lu pixels is too large (at most 65535 each way)\n", name,
                static_cast<unsigned long>(w), static_cast<unsigned long>(h));
        png_destroy_read_struct(&png, &info, nullptr);
        return png_too_large;
    }
    if (limits && (w < limits->min_width || h < limits->min_height || w > limits->max_width ||
                   h > limits->max_height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return png_outside_limits;
    }
    bool interlaced = interlace != PNG_INTERLACE_NONE;
    uint64_t declared = declared_data(w, h, depth * png_get_channels(png, info), interlaced);
    if (file_size >= 0 && declared > deflate_max_ratio * static_cast<uint64_t>(file_size)) {
        fprintf(stderr,
                "%s: %lu by %lu pixels need %llu bytes of image data, more than a file of %lld "
                "bytes can hold\n",
                name, static_cast<unsigned long>(w), static_cast<unsigned long>(h),
                static_cast<unsigned long long>(declared), file_size);
        png_destroy_read_struct(&png, &info, nullptr);
        return png_too_little;
    }

    // Every picture becomes 8-bit R, G, B, A: palettes and grey are expanded
    // (grey of 1, 2 or 4 bits to 8 first), 16-bit samples keep their high
    // byte, and pictures without alpha get 255.  Mode 3 keeps grey with alpha
    // and 16-bit samples as they are.  Interlaced pictures come pass by pass,
    // each row holding that pass's pixels, and are put together here.
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_expand(png);
    if (colour == PNG_COLOR_TYPE_GRAY) {
        if (depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    if (colour == PNG_COLOR_TYPE_GRAY_ALPHA && mode != 3)
        png_set_gray_to_rgb(png);
    if (depth == 16 && mode != 3)
        png_set_strip_16(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    size_t row_bytes = png_get_rowbytes(png, info);

    // The conversions read 4 bytes a pixel (whole pixels of at least 2 in
    // mode 3): refuse anything else rather than read past the rows.
    bool fits = mode == 3 ? row_bytes % w == 0 && row_bytes / w >= 2
                          : row_bytes == size_t{w} * 4 && png_get_bit_depth(png, info) == 8 &&
                                png_get_channels(png, info) == 4;
    if (!fits) {
        fprintf(stderr, "%s: decodes to %zu bytes a row, not the %zu the game can convert\n", name,
                row_bytes, size_t{w} * (mode == 3 ? 2 : 4));
        png_destroy_read_struct(&png, &info, nullptr);
        return png_bad_layout;
    }
    size_t pixel_bytes = row_bytes / w;

    // One decoded row at a time: the only working buffer.
    row = static_cast<png_bytep>(malloc(row_bytes));
    if (!row) {
        fprintf(stderr, "malloc returned null on data\n");
        png_destroy_read_struct(&png, &info, nullptr);
        return png_no_memory;
    }
    uint8_t shift = static_cast<uint8_t>(std::bit_width(w));
    bool known_mode = mode >= 0 && mode <= 5;
    if (known_mode) {
        bool strided = mode == 0 || mode == 4;
        out->total = (strided ? size_t{h} << shift : size_t{w} * h) * element_bytes[mode];
    }
    for (int pass = 0; pass < (interlaced ? 7 : 1); pass++) {
        uint32_t cols = interlaced ? PNG_PASS_COLS(w, pass) : w;
        uint32_t rows = interlaced ? PNG_PASS_ROWS(h, pass) : h;
        if (cols == 0 || rows == 0)
            continue; // libpng skips a pass without pixels too
        for (uint32_t r = 0; r < rows; r++) {
            png_read_row(png, row, nullptr);
            if (!known_mode)
                continue;
            row_place at{r, 0, 1, cols};
            if (interlaced)
                at = {static_cast<uint32_t>(PNG_ROW_FROM_PASS_ROW(r, pass)),
                      static_cast<uint32_t>(PNG_PASS_START_COL(pass)),
                      1u << PNG_PASS_COL_SHIFT(pass), cols};
            if (!place_row(out, row, at, mode, w, shift, row_bytes, pixel_bytes)) {
                fprintf(stderr, "malloc returned null on image\n");
                png_destroy_read_struct(&png, &info, nullptr);
                free(row);
                return png_no_memory;
            }
        }
    }
    // Every row lands in the picture, so it has grown to its whole size;
    // make sure of it, since the callers read every element.
    if (known_mode && !reserve(out, out->total)) {
        fprintf(stderr, "malloc returned null on image\n");
        png_destroy_read_struct(&png, &info, nullptr);
        free(row);
        return png_no_memory;
    }
    png_read_end(png, nullptr);
    free(row);
    row = nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    print_warnings(talk);
    *stride_shift = shift;
    return png_ok;
}

static void *failed(png_status *status, png_status why)
{
    if (status)
        *status = why;
    return nullptr;
}

void *load_png_file(const char *name, uint16_t *width, uint16_t *height, uint8_t *stride_shift,
                    int mode, png_status *status, const png_limits *limits)
{
    opened_file opened = open_regular_file(name);
    if (!opened.file) {
        if (opened.not_regular) {
            fprintf(stderr, "%s: %s\n", name, opened.not_regular);
            return failed(status, png_not_a_file);
        }
        errno = opened.error;
        perror(name);
        return failed(status, png_cannot_open);
    }
    FILE *file = opened.file;

    unsigned char signature[8] = {};
    if (fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        fclose(file);
        printf("File %s does not have a valid PNG signature.\n", name);
        fflush(stdout);
        return failed(status, png_not_png);
    }

    layout_buffer out{nullptr, 0, 0};
    png_status why =
        decode(file, opened.size, name, mode, limits, width, height, stride_shift, &out);
    fclose(file);
    if (why != png_ok) {
        free(out.bytes);
        return failed(status, why);
    }
    if (mode < 0 || mode > 5) {
        fprintf(stderr, "%s: no pixel layout %d\n", name, mode);
        return failed(status, png_bad_mode);
    }
    if (status)
        *status = png_ok;
    return out.bytes;
}
