// changes.cpp -- where a frame differs from the one the window shows, as a few rectangles.
#include <algorithm>
#include <climits>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "render/screen.h"

namespace
{

// A rectangle while it grows: columns x0 to x1 - 1, rows y0 to y1 - 1.
struct area {
    int x0, x1, y0, y1;
};

// Changed pixels of a row with at most this many unchanged ones between them
// go into one run, and a run joins a rectangle above it that comes as close.
constexpr int run_gap = 8;

// Two rectangles become one when the one around both covers at most this
// many unchanged pixels more.  Each rectangle costs the display a request of
// its own, about as much as enlarging, converting and sending a hundred
// pixels more.
constexpr int merge_slack = 128;

// Rectangles apart from each other, at most, while the rows are searched;
// past that, the changes are so scattered that the rectangles go into one.
constexpr int max_areas = 32;

int size(area a)
{
    return (a.x1 - a.x0) * (a.y1 - a.y0);
}

area join(area a, area b)
{
    return {std::min(a.x0, b.x0), std::max(a.x1, b.x1), std::min(a.y0, b.y0), std::max(a.y1, b.y1)};
}

// The unchanged pixels that joining a and b would add (less than nothing
// when they overlap).
int waste(area a, area b)
{
    return size(join(a, b)) - size(a) - size(b);
}

// The pixels of a row that differ from those shown: bit x % 64 of word
// x / 64 for pixel x.
constexpr int mask_words = (screen_w + 63) / 64;
struct row_mask {
    uint64_t bits[mask_words];
};

// Compares a row with the row shown.  On x86-64 sixteen pixels at a time,
// with no branch: most rows of a frame are as shown, and the few that are
// not are cut into runs with the bits.
row_mask changed_pixels(const uint16_t *now, const uint16_t *shown)
{
    row_mask m{};
    int x = 0;
#ifdef __SSE2__
    static_assert(64 % 16 == 0, "sixteen pixels lie in one word of the mask");
    for (; x + 16 <= screen_w; x += 16) {
        __m128i same_low =
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(now + x)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(shown + x)));
        __m128i same_high =
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(now + x + 8)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(shown + x + 8)));
        uint64_t same =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(same_low, same_high)));
        m.bits[x / 64] |= (~same & 0xffff) << (x % 64);
    }
#endif
    for (; x < screen_w; x++)
        m.bits[x / 64] |= static_cast<uint64_t>(now[x] != shown[x]) << (x % 64);
    return m;
}

bool any(const row_mask &m)
{
    uint64_t all = 0;
    for (uint64_t w : m.bits)
        all |= w;
    return all != 0;
}

// The first pixel at or after x whose bit is set (or, with set false,
// clear), or screen_w.
int next_pixel(const row_mask &m, int x, bool set)
{
    while (x < screen_w) {
        uint64_t w = set ? m.bits[x / 64] : ~m.bits[x / 64];
        w &= ~uint64_t{0} << (x % 64);
        if (w)
            return std::min(screen_w, (x & ~63) + __builtin_ctzll(w));
        x = (x & ~63) + 64;
    }
    return screen_w;
}

// Adds a run of one row to the rectangles: it joins every one it comes close
// to that grew in the row above or in this one (and so they become one), or
// starts a rectangle of its own.
void add_run(area *areas, int *n, area run)
{
    int into = -1;
    for (int i = 0; i < *n; i++) {
        area a = areas[i];
        if (a.y1 < run.y0 || run.x0 - a.x1 > run_gap || a.x0 - run.x1 > run_gap)
            continue;
        if (into < 0) {
            into = i;
            areas[i] = join(a, run);
        } else {
            areas[into] = join(areas[into], a);
            areas[i--] = areas[--*n];
        }
    }
    if (into >= 0)
        return;
    if (*n == max_areas) {
        for (int i = 1; i < *n; i++)
            areas[0] = join(areas[0], areas[i]);
        areas[0] = join(areas[0], run);
        *n = 1;
        return;
    }
    areas[(*n)++] = run;
}

} // namespace

// The rows are searched from the top; each row's changes are cut into runs,
// and runs close to each other in neighbouring rows grow one rectangle
// together (a moving box, its shadow, the ball).  Then rectangles are joined
// while joining them adds little, or while there are too many, the pair
// that adds least first.
screen_changes find_changes(const uint16_t *screen16, const uint16_t *shown16)
{
    area areas[max_areas];
    int n = 0;
    for (int y = 0; y < screen_h; y++) {
        const uint16_t *now = screen16 + y * screen_w;
        const uint16_t *shown = shown16 + y * screen_w;
        row_mask changed = changed_pixels(now, shown);
        if (!any(changed))
            continue;
        for (int x = next_pixel(changed, 0, true); x < screen_w;) {
            int start = x, end;
            do {
                end = next_pixel(changed, x, false);
                x = next_pixel(changed, end, true);
            } while (x < screen_w && x - end <= run_gap);
            add_run(areas, &n, {start, end, y, y + 1});
        }
    }

    while (n > 1) {
        int best_i = 0, best_j = 1, best = INT_MAX;
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++)
                if (int w = waste(areas[i], areas[j]); w < best)
                    best = w, best_i = i, best_j = j;
        if (best > merge_slack && n <= max_changed_rects)
            break;
        areas[best_i] = join(areas[best_i], areas[best_j]);
        areas[best_j] = areas[--n];
    }

    screen_changes c{};
    c.count = n;
    for (int i = 0; i < n; i++)
        c.rects[i] = {static_cast<int16_t>(areas[i].x0), static_cast<int16_t>(areas[i].y0),
                      static_cast<int16_t>(areas[i].x1 - areas[i].x0),
                      static_cast<int16_t>(areas[i].y1 - areas[i].y0)};
    return c;
}
