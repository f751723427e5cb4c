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

// Bytes libpng may still read once the last row is decoded: enough for the
// end of the compressed stream and the checksums of a picture that stops
// there (a few dozen bytes), far too little for a stream that goes on.  Every
// byte of compressed data can inflate to a thousand, and libpng inflates
// whatever is left of the stream before it lets go of the picture: a file of
// a few megabytes could keep start-up busy for a minute.
constexpr size_t read_after_rows = 1024;

// How decode leaves libpng other than by returning: libpng's own errors
// jump back with 1.
enum png_jump : int {
    jump_damaged = 1,
    jump_rows_in = 2,   // every row is in the picture; what follows them is not read
    jump_no_memory = 3, // the picture could not grow (already reported)
};

// The picture being read, and the rows on their way into it.  It lives in
// load_png_file, outside decode, whose own variables a jump out of libpng
// leaves undefined; libpng's calls back (the reads and each decoded row) find
// it through its I/O pointer.
struct png_reading {
    FILE *file;
    libpng_talk talk;
    layout_buffer out;
    int mode;               // the caller's; the rows are placed only for 0 to 5
    uint32_t width;         // of the picture, in pixels
    uint8_t shift;          // its stride_shift
    size_t row_bytes;       // of a whole decoded row
    size_t pixel_bytes;     // of a decoded pixel
    row_place next;         // where the row libpng decodes now goes
    uint64_t rows_left;     // rows of every pass not decoded yet
    size_t read_after_last; // bytes libpng read since the last row was decoded
};

static bool known_mode(int mode)
{
    return mode >= 0 && mode <= 5;
}

// libpng's reads.  Once every row is decoded, only what finishing a picture
// that ends there takes is read: a read beyond read_after_rows leaves the
// rest of the file alone.
static void read_file_bytes(png_structp png, png_bytep data, size_t length)
{
    png_reading *r = static_cast<png_reading *>(png_get_io_ptr(png));
    if (r->rows_left == 0) {
        if (length > read_after_rows - r->read_after_last)
            png_longjmp(png, jump_rows_in);
        r->read_after_last += length;
    }
    if (fread(data, 1, length, r->file) != length)
        png_error(png, "Read Error");
}

// Each row, as libpng has decoded and transformed it, goes into the picture
// at once (libpng calls this last of its transformations, before it goes
// on to the next row or to finishing the picture).
static void take_row(png_structp png, png_row_infop row_info, png_bytep row)
{
    png_reading *r = static_cast<png_reading *>(png_get_io_ptr(png));
    size_t expected = size_t{r->next.count} * (r->mode == 3 ? r->pixel_bytes : 4);
    if (r->rows_left == 0 || row_info->width != r->next.count || row_info->rowbytes != expected)
        png_error(png, "a decoded row of an unexpected size");
    if (known_mode(r->mode) && !place_row(&r->out, row, r->next, r->mode, r->width, r->shift,
                                          r->row_bytes, r->pixel_bytes)) {
        fprintf(stderr, "malloc returned null on image\n");
        png_longjmp(png, jump_no_memory);
    }
    r->rows_left--;
}

// Rows of every pass the picture is stored in (one, or seven when interlaced).
static uint64_t rows_to_decode(png_uint_32 w, png_uint_32 h, bool interlaced)
{
    if (!interlaced)
        return h;
    uint64_t rows = 0;
    for (int pass = 0; pass < 7; pass++)
        if (PNG_PASS_COLS(w, pass) != 0)
            rows += PNG_PASS_ROWS(h, pass);
    return rows;
}

// The picture is whole once every row came through take_row: libpng's
// structures go, the picture is made sure of its whole size (the callers read
// every element), and what libpng had to say is told, then whether the file
// went on after the rows.
static png_status picture_done(png_reading *r, png_structp *png, png_infop *info, const char *name,
                               bool rest_unread, uint8_t *stride_shift)
{
    png_destroy_read_struct(png, info, nullptr);
    if (known_mode(r->mode) && !reserve(&r->out, r->out.total)) {
        fprintf(stderr, "malloc returned null on image\n");
        return png_no_memory;
    }
    print_warnings(r->talk);
    if (rest_unread)
        fprintf(stderr, "%s: data goes on after the picture's last row; the rest is not read\n",
                name);
    *stride_shift = r->shift;
    return png_ok;
}

// Everything libpng can jump out of.  Only plain pointers and integers live
// here and none of them changes after setjmp, so the jump skips no destructor
// and loses nothing; what the reading changes lies in the caller's record.  On
// success r->out holds the picture, or nothing for a mode without a layout
// (whose rows are read all the same, so that a damaged file says so first).
// Nothing after the last row is read but the end of its compressed stream
// and checksums, when they come at once: chunks after the picture's data are
// not read.
static png_status decode(png_reading *r, long long file_size, const char *name,
                         const png_limits *limits, uint16_t *width, uint16_t *height,
                         uint8_t *stride_shift)
{
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &r->talk, report_error, report_warning);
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

    switch (setjmp(png_jmpbuf(png))) {
    case 0:
        break;
    case jump_rows_in:
        return picture_done(r, &png, &info, name, true, stride_shift);
    case jump_no_memory:
        png_destroy_read_struct(&png, &info, nullptr);
        return png_no_memory;
    default:
        png_destroy_read_struct(&png, &info, nullptr);
        return png_damaged;
    }

    png_set_read_fn(png, r, read_file_bytes);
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
    if (colour == PNG_COLOR_TYPE_GRAY_ALPHA && r->mode != 3)
        png_set_gray_to_rgb(png);
    if (depth == 16 && r->mode != 3)
        png_set_strip_16(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_read_user_transform_fn(png, take_row);
    png_read_update_info(png, info);
    size_t row_bytes = png_get_rowbytes(png, info);

    // The conversions read 4 bytes a pixel (whole pixels of at least 2 in
    // mode 3): refuse anything else rather than read past the rows.
    bool fits = r->mode == 3 ? row_bytes % w == 0 && row_bytes / w >= 2
                             : row_bytes == size_t{w} * 4 && png_get_bit_depth(png, info) == 8 &&
                                   png_get_channels(png, info) == 4;
    if (!fits) {
        fprintf(stderr, "%s: decodes to %zu bytes a row, not the %zu the game can convert\n", name,
                row_bytes, size_t{w} * (r->mode == 3 ? 2 : 4));
        png_destroy_read_struct(&png, &info, nullptr);
        return png_bad_layout;
    }
    r->width = w;
    r->row_bytes = row_bytes;
    r->pixel_bytes = row_bytes / w;
    r->shift = static_cast<uint8_t>(std::bit_width(w));
    if (known_mode(r->mode)) {
        bool strided = r->mode == 0 || r->mode == 4;
        r->out.total = (strided ? size_t{h} << r->shift : size_t{w} * h) * element_bytes[r->mode];
    }

    // libpng hands each row to take_row; the last one ends the reading.
    r->rows_left = rows_to_decode(w, h, interlaced);
    for (int pass = 0; pass < (interlaced ? 7 : 1); pass++) {
        uint32_t cols = interlaced ? PNG_PASS_COLS(w, pass) : w;
        uint32_t rows = interlaced ? PNG_PASS_ROWS(h, pass) : h;
        if (cols == 0 || rows == 0)
            continue; // libpng skips a pass without pixels too
        for (uint32_t y = 0; y < rows; y++) {
            r->next = {y, 0, 1, cols};
            if (interlaced)
                r->next = {static_cast<uint32_t>(PNG_ROW_FROM_PASS_ROW(y, pass)),
                           static_cast<uint32_t>(PNG_PASS_START_COL(pass)),
                           1u << PNG_PASS_COL_SHIFT(pass), cols};
            png_read_row(png, nullptr, nullptr);
        }
    }
    // Every row came through take_row.  Nothing after the rows is wanted:
    // png_read_end, which reads every chunk up to the end of the file, is
    // never called.
    return picture_done(r, &png, &info, name, false, stride_shift);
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
    if (opened.size > asset_file_max_bytes) {
        fclose(file);
        fprintf(stderr, "%s: %lld bytes, larger than the %lld MiB a picture file may be\n", name,
                opened.size, asset_file_max_bytes >> 20);
        return failed(status, png_file_too_large);
    }

    unsigned char signature[8] = {};
    if (fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        fclose(file);
        printf("File %s does not have a valid PNG signature.\n", name);
        fflush(stdout);
        return failed(status, png_not_png);
    }

    png_reading reading{};
    reading.file = file;
    reading.talk = {name, "", 0};
    reading.mode = mode;
    reading.rows_left = UINT64_MAX; // until the header says how many
    png_status why = decode(&reading, opened.size, name, limits, width, height, stride_shift);
    fclose(file);
    if (why != png_ok) {
        free(reading.out.bytes);
        return failed(status, why);
    }
    if (mode < 0 || mode > 5) {
        fprintf(stderr, "%s: no pixel layout %d\n", name, mode);
        return failed(status, png_bad_mode);
    }
    if (status)
        *status = png_ok;
    return reading.out.bytes;
}
