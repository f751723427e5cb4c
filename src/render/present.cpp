// present.cpp -- enlarging the back buffer and converting it into the window's pixels.
#include <cstddef>
#include <cstring>

#include "render/screen.h"

// The enlargement builds the first row of each band of factor rows, one
// source read per block, and copies it into the band's other rows.  With the
// game's factor 4 a block's row is one 64-bit word.
void scale(const uint16_t *src, uint16_t *dst, uint16_t rows, uint16_t cols, int factor)
{
    if (factor <= 0 || cols == 0)
        return;
    size_t dst_pitch = static_cast<size_t>(screen_w) * factor;
    size_t row_pixels = static_cast<size_t>(cols) * factor;
    for (int r = 0; r < rows; r++) {
        const uint16_t *in = src + r * screen_w;
        uint16_t *first = dst + r * factor * dst_pitch;
        if (factor == 4) {
            for (int c = 0; c < cols; c++) {
                uint64_t four = in[c] * 0x0001000100010001ull;
                memcpy(first + 4 * c, &four, sizeof four);
            }
        } else {
            for (int c = 0; c < cols; c++)
                for (int j = 0; j < factor; j++)
                    first[c * factor + j] = in[c];
        }
        for (int i = 1; i < factor; i++)
            memcpy(first + i * dst_pitch, first, row_pixels * sizeof *first);
    }
}

// A surface pixel read as one 32-bit word (the machine is little-endian):
// blue in bits 0..7, green 8..15, red 16..23, and the fourth byte, which
// presentation never changes, in 24..31.
constexpr uint32_t keep_mask = 0xff000000u;

// One RGB565 pixel as the surface's word, byte 3 zero: each field at the top
// of its byte, the low bits zero.  Blue and green share the low half of the
// word, so they are worked out in 16 bits.
static inline uint32_t surface_word(uint16_t p)
{
    uint16_t blue_green = static_cast<uint16_t>(((p << 3) & 0x00f8) | ((p << 5) & 0xfc00));
    uint16_t red = static_cast<uint16_t>((p >> 8) & 0xf8);
    return blue_green | static_cast<uint32_t>(red) << 16;
}

// Sixteen pixels at a time in the compiler's vectors: blue with green, and
// red, are each worked out in the 16 bits of the pixel, then interleaved into
// the low and high halves of the surface's words.  The same as surface_word,
// a whole block at once.
#if defined(__GNUC__) || defined(__clang__)
#define CONVERT_IN_VECTORS 1
typedef uint16_t sixteen_pixels __attribute__((vector_size(32)));
typedef uint32_t eight_words __attribute__((vector_size(32)));

static inline void convert_block(uint32_t *out, const uint16_t *in)
{
    sixteen_pixels p, blue_green, red;
    memcpy(&p, in, sizeof p);
    blue_green = ((p << 3) & 0x00f8) | ((p << 5) & 0xfc00);
    red = (p >> 8) & 0xf8;
    sixteen_pixels low = __builtin_shufflevector(blue_green, red, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20,
                                                 5, 21, 6, 22, 7, 23);
    sixteen_pixels high = __builtin_shufflevector(blue_green, red, 8, 24, 9, 25, 10, 26, 11, 27, 12,
                                                  28, 13, 29, 14, 30, 15, 31);
    eight_words first, second;
    memcpy(&first, out, sizeof first);
    memcpy(&second, out + 8, sizeof second);
    first = (first & keep_mask) | reinterpret_cast<eight_words>(low);
    second = (second & keep_mask) | reinterpret_cast<eight_words>(high);
    memcpy(out, &first, sizeof first);
    memcpy(out + 8, &second, sizeof second);
}
#endif

// Converts one row whole words at a time: the fourth byte is read with the
// word and written back as it was.  On x86-64 the compiler builds the loop
// twice, for every processor and for those with AVX2 (vectors twice as
// wide), and the program loader picks the one this processor runs.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define WITH_AVX2_CLONE __attribute__((target_clones("avx2", "default")))
#else
#define WITH_AVX2_CLONE
#endif
WITH_AVX2_CLONE static void convert_row(uint32_t *out, const uint16_t *in, size_t width)
{
    constexpr size_t block = 16;
    size_t c = 0;
    for (; c + block <= width; c += block) {
#ifdef CONVERT_IN_VECTORS
        convert_block(out + c, in + c);
#else
        for (size_t i = 0; i < block; i++)
            out[c + i] = (out[c + i] & keep_mask) | surface_word(in[c + i]);
#endif
    }
    for (; c < width; c++)
        out[c] = (out[c] & keep_mask) | surface_word(in[c]);
}

void surf_array_o(surface_view surface, const uint16_t *src, uint16_t width, uint16_t height)
{
    for (int r = 0; r < height; r++) {
        uint8_t *row = surface.pixels + r * surface.pitch;
        const uint16_t *in = src + r * width;
        if (reinterpret_cast<uintptr_t>(row) % alignof(uint32_t) == 0) {
            convert_row(reinterpret_cast<uint32_t *>(row), in, width);
            continue;
        }
        // A row that does not start on a word boundary, byte by byte.
        for (int c = 0; c < width; c++) {
            uint16_t p = in[c];
            row[4 * c + 0] = static_cast<uint8_t>(p << 3);
            row[4 * c + 1] = static_cast<uint8_t>((p & 0x07e0) >> 3);
            row[4 * c + 2] = static_cast<uint8_t>((p & 0xf800) >> 8);
        }
    }
}

#ifdef CONVERT_IN_VECTORS
typedef uint16_t eight_pixels __attribute__((vector_size(16)));

// Eight pixels of screen16 as 32 of the window's words, each pixel's word
// four times over: worked out as in convert_block, then spread.
static inline void enlarge_eight(uint32_t *line, const uint16_t *in)
{
    eight_pixels p;
    memcpy(&p, in, sizeof p);
    eight_pixels blue_green = ((p << 3) & 0x00f8) | ((p << 5) & 0xfc00);
    eight_pixels red = (p >> 8) & 0xf8;
    eight_words words = reinterpret_cast<eight_words>(__builtin_shufflevector(
        blue_green, red, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
    eight_words spread[4] = {
        __builtin_shufflevector(words, words, 0, 0, 0, 0, 1, 1, 1, 1),
        __builtin_shufflevector(words, words, 2, 2, 2, 2, 3, 3, 3, 3),
        __builtin_shufflevector(words, words, 4, 4, 4, 4, 5, 5, 5, 5),
        __builtin_shufflevector(words, words, 6, 6, 6, 6, 7, 7, 7, 7),
    };
    memcpy(line, spread, sizeof spread);
}
#endif

// A line of the window's words into one window row from out on, keeping
// each pixel's fourth byte.  The row need not start on a word boundary.
static inline void merge_line(uint8_t *out, const uint32_t *line, size_t n)
{
    size_t c = 0;
#ifdef CONVERT_IN_VECTORS
    for (; c + 8 <= n; c += 8) {
        eight_words o, l;
        memcpy(&o, out + 4 * c, sizeof o);
        memcpy(&l, line + c, sizeof l);
        o = (o & keep_mask) | l;
        memcpy(out + 4 * c, &o, sizeof o);
    }
#endif
    for (; c < n; c++) {
        uint32_t o;
        memcpy(&o, out + 4 * c, sizeof o);
        o = (o & keep_mask) | line[c];
        memcpy(out + 4 * c, &o, sizeof o);
    }
}

// One row of a rectangle of screen16, w pixels from in, into the band of
// four window rows that starts at out: the row is enlarged and converted
// once into a line of the window's words, and the line goes into each of
// the four rows, keeping each pixel's fourth byte.  The rows need not start
// on a word boundary.
WITH_AVX2_CLONE static void scale_row_o(uint8_t *out, ptrdiff_t pitch, const uint16_t *in, int w)
{
    static_assert(screen_scale == 4, "a line holds each pixel's word four times");
    uint32_t line[window_w];
    int i = 0;
#ifdef CONVERT_IN_VECTORS
    for (; i + 8 <= w; i += 8)
        enlarge_eight(line + 4 * i, in + i);
#endif
    for (; i < w; i++) {
        uint32_t word = surface_word(in[i]);
        for (int j = 0; j < 4; j++)
            line[4 * i + j] = word;
    }
    size_t n = static_cast<size_t>(w) * 4;
    for (int k = 0; k < 4; k++, out += pitch)
        merge_line(out, line, n);
}

// The same at any factor: the row is enlarged and converted a piece at a
// time, as many pixels as a line of the window's words holds at that factor,
// and each piece goes into the band's factor rows.
WITH_AVX2_CLONE static void scale_row_any(uint8_t *out, ptrdiff_t pitch, const uint16_t *in, int w,
                                          int factor)
{
    constexpr int line_words = 1024;
    static_assert(max_screen_factor <= line_words, "a line holds at least one pixel's words");
    uint32_t line[line_words];
    int piece = line_words / factor;
    for (int i = 0; i < w; i += piece) {
        int n = w - i < piece ? w - i : piece;
        for (int p = 0; p < n; p++) {
            uint32_t word = surface_word(in[i + p]);
            for (int j = 0; j < factor; j++)
                line[p * factor + j] = word;
        }
        uint8_t *row = out + static_cast<ptrdiff_t>(i) * factor * 4;
        for (int k = 0; k < factor; k++, row += pitch)
            merge_line(row, line, static_cast<size_t>(n) * factor);
    }
}

screen_place place_screen(int w, int h)
{
    w = w > 0 ? w : 0;
    h = h > 0 ? h : 0;
    int factor = w / screen_w < h / screen_h ? w / screen_w : h / screen_h;
    if (factor > max_screen_factor)
        factor = max_screen_factor;
    if (factor == 0)
        return {0, 0, 0, w, h};
    return {factor, (w - screen_w * factor) / 2, (h - screen_h * factor) / 2, w, h};
}

void scale_rect_o(surface_view surface, screen_place place, const uint16_t *screen16, screen_rect r)
{
    if (r.w <= 0 || r.h <= 0 || place.factor <= 0)
        return;
    int f = place.factor;
    ptrdiff_t pitch = surface.pitch;
    for (int y = r.y; y < r.y + r.h; y++) {
        uint8_t *out = surface.pixels + (static_cast<ptrdiff_t>(place.y) + y * f) * pitch +
                       (static_cast<ptrdiff_t>(place.x) + r.x * f) * 4;
        const uint16_t *in = screen16 + y * screen_w + r.x;
        if (f == screen_scale)
            scale_row_o(out, pitch, in, r.w);
        else
            scale_row_any(out, pitch, in, r.w, f);
    }
}

// Window pixels x0 to x1 - 1 of a row black, each keeping its fourth byte.
static void black_run(uint8_t *row, int x0, int x1)
{
    int x = x0;
#ifdef CONVERT_IN_VECTORS
    for (; x + 8 <= x1; x += 8) {
        eight_words o;
        memcpy(&o, row + 4 * x, sizeof o);
        o &= keep_mask;
        memcpy(row + 4 * x, &o, sizeof o);
    }
#endif
    for (; x < x1; x++) {
        uint32_t o;
        memcpy(&o, row + 4 * x, sizeof o);
        o &= keep_mask;
        memcpy(row + 4 * x, &o, sizeof o);
    }
}

void black_margins(surface_view surface, screen_place place)
{
    int left = place.x, right = place.x + screen_w * place.factor;
    int top = place.y, bottom = place.y + screen_h * place.factor;
    for (int y = 0; y < place.h; y++) {
        uint8_t *row = surface.pixels + static_cast<ptrdiff_t>(y) * surface.pitch;
        if (place.factor <= 0 || y < top || y >= bottom) {
            black_run(row, 0, place.w);
        } else {
            black_run(row, 0, left);
            black_run(row, right, place.w);
        }
    }
}

screen_changes present_changes(surface_view surface, screen_place place, const uint16_t *screen16,
                               uint16_t *shown16, bool whole)
{
    screen_changes c{};
    if (whole) {
        black_margins(surface, place);
        c.count = 1;
        c.rects[0] = {0, 0, screen_w, screen_h};
    } else {
        c = find_changes(screen16, shown16);
    }
    for (int i = 0; i < c.count; i++) {
        screen_rect r = c.rects[i];
        scale_rect_o(surface, place, screen16, r);
        for (int y = r.y; y < r.y + r.h; y++)
            memcpy(shown16 + y * screen_w + r.x, screen16 + y * screen_w + r.x,
                   static_cast<size_t>(r.w) * sizeof *screen16);
    }
    return c;
}
