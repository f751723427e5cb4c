// png_load.cpp -- the one place that talks to libpng.
#include "assets/png_load.h"

#include <png.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The decoded picture: rows of 8-bit R, G, B, A one after the other (in
// mode 3 what libpng left of grey with alpha and 16-bit samples).
struct decoded {
    png_bytep data;
    size_t row_bytes;
    uint32_t width, height;
};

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

// Everything libpng can jump out of.  Only plain pointers and integers live
// here, so the jump skips no destructor, and what changes after setjmp and is
// needed on the way out is volatile.
static png_status decode(FILE *file, long file_size, const char *name, int mode, uint16_t *width,
                         uint16_t *height, decoded *out)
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

    png_bytep volatile data = nullptr;
    png_bytepp volatile row_pointers = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        free(data);
        free(row_pointers);
        return png_damaged;
    }

    png_init_io(png, file);
    png_set_sig_bytes(png, 8);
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
    uint64_t declared =
        declared_data(w, h, depth * png_get_channels(png, info), interlace != PNG_INTERLACE_NONE);
    if (file_size >= 0 && declared > deflate_max_ratio * static_cast<uint64_t>(file_size)) {
        fprintf(stderr,
                "%s: %lu by %lu pixels need %llu bytes of image data, more than a file of %ld "
                "bytes can hold\n",
                name, static_cast<unsigned long>(w), static_cast<unsigned long>(h),
                static_cast<unsigned long long>(declared), file_size);
        png_destroy_read_struct(&png, &info, nullptr);
        return png_too_little;
    }

    // Every picture becomes 8-bit R, G, B, A: palettes and grey are expanded
    // (grey of 1, 2 or 4 bits to 8 first), 16-bit samples keep their high
    // byte, and pictures without alpha get 255.  Mode 3 keeps grey with alpha
    // and 16-bit samples as they are.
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
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    size_t row_bytes = png_get_rowbytes(png, info);

    // The conversions read 4 bytes a pixel (2 in mode 3): refuse anything
    // else rather than read past the rows.
    bool fits = mode == 3 ? row_bytes >= size_t{w} * 2
                          : row_bytes == size_t{w} * 4 && png_get_bit_depth(png, info) == 8 &&
                                png_get_channels(png, info) == 4;
    if (!fits) {
        fprintf(stderr, "%s: decodes to %zu bytes a row, not the %zu the game can convert\n", name,
                row_bytes, size_t{w} * (mode == 3 ? 2 : 4));
        png_destroy_read_struct(&png, &info, nullptr);
        return png_bad_layout;
    }

    data = static_cast<png_bytep>(malloc(row_bytes * h));
    if (!data)
        fprintf(stderr, "malloc returned null on data\n");
    row_pointers = static_cast<png_bytepp>(malloc(h * sizeof(png_bytep)));
    if (!row_pointers)
        fprintf(stderr, "malloc returned null on row_pointers\n");
    if (!data || !row_pointers) {
        png_destroy_read_struct(&png, &info, nullptr);
        free(data);
        free(row_pointers);
        return png_no_memory;
    }
    for (png_uint_32 y = 0; y < h; y++)
        row_pointers[y] = data + y * row_bytes;
    png_read_image(png, row_pointers);
    png_read_end(png, nullptr);
    free(row_pointers);
    row_pointers = nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    print_warnings(talk);

    out->data = data;
    out->row_bytes = row_bytes;
    out->width = w;
    out->height = h;
    return png_ok;
}

static void *failed(png_status *status, png_status why)
{
    if (status)
        *status = why;
    return nullptr;
}

// The RGB565 colour of a decoded pixel in the upper half of a word.
static inline uint32_t rgb565_word(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0] >> 3) << 27 | static_cast<uint32_t>(p[1] >> 2) << 21 |
           static_cast<uint32_t>(p[2] >> 3) << 16;
}

void *load_png_file(const char *name, uint16_t *width, uint16_t *height, uint8_t *stride_shift,
                    int mode, png_status *status)
{
    FILE *file = fopen(name, "rb");
    if (!file) {
        perror(name);
        return failed(status, png_cannot_open);
    }

    // The file's size bounds the picture it can hold (unknown for a stream
    // that cannot seek: then there is no bound).
    long file_size = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
    rewind(file);

    unsigned char signature[8] = {};
    if (fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        fclose(file);
        printf("File %s does not have a valid PNG signature.\n", name);
        fflush(stdout);
        return failed(status, png_not_png);
    }

    decoded d{};
    png_status why = decode(file, file_size, name, mode, width, height, &d);
    fclose(file);
    if (why != png_ok)
        return failed(status, why);

    uint32_t w = d.width, h = d.height;
    // The number of significant bits of the width: 8 for 150, 5 for 16.
    uint8_t shift = static_cast<uint8_t>(std::bit_width(w));
    *stride_shift = shift;

    if (mode < 0 || mode > 5) {
        fprintf(stderr, "%s: no pixel layout %d\n", name, mode);
        free(d.data);
        return failed(status, png_bad_mode);
    }
    // Modes 0 and 4 keep rows 2^stride_shift elements apart, the others width.
    static const size_t element_bytes[6] = {4, 4, 1, 2, 4, 4};
    bool strided = mode == 0 || mode == 4;
    size_t count = strided ? size_t{h} << shift : size_t{w} * h;
    size_t size = element_bytes[mode];
    // Zero-filled, so the bytes and columns the conversion skips are defined.
    uint8_t *picture = static_cast<uint8_t *>(calloc(count, size));
    if (!picture) {
        fprintf(stderr, "malloc returned null on image\n");
        free(d.data);
        return failed(status, png_no_memory);
    }

    if (mode == 3) {
        memcpy(picture, d.data, count * size);
    } else {
        for (uint32_t y = 0; y < h; y++) {
            const uint8_t *src = d.data + y * d.row_bytes;
            size_t first = strided ? size_t{y} << shift : size_t{y} * w;
            for (uint32_t x = 0; x < w; x++, src += 4) {
                size_t i = first + x;
                switch (mode) {
                case 0:
                case 1:
                    memcpy(picture + 4 * i, src, 3);
                    break;
                case 2:
                    picture[i] = src[0];
                    break;
                default:
                    reinterpret_cast<uint32_t *>(picture)[i] = rgb565_word(src);
                    break;
                }
            }
        }
    }
    free(d.data);
    if (status)
        *status = png_ok;
    return picture;
}
