// ballistics.cpp -- generation, loading and saving of the stroke-speed table.
#include "physics/ballistics.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "assets/file_map.h"
#include "physics/strike.h"
#include "physics/world.h"

lut_entry ***lut = nullptr;
int16_t **min_angle = nullptr;

// The generation's constants, as the cache file's header.  Any change to them
// changes this block, which makes every older cache file invalid.  The words
// not named here restate further settings; they are compared, never used.
// clang-format off
const int32_t lut_params[lut_params_words] = {
    1134327497,  // bits of the single-precision 312.928
    1120154419,  // bits of the single-precision 98.1
    -1,          // speed of an entry that cannot reach its target
    44, 25,
    1320,        // time step of the simulation
    8,
    32, 32,      // columns, 32 apart
    1600, 36480, // slowest and fastest stroke
    9600,        // first speed the bisection tries
    8,
    -72,         // slope term of step 0
    512,
    146, 4,      // steps, 4 apart in slope term
    5504,        // distance of column 0
    -2048,       // arrival height of row 0
    64, 64,      // rows, 64 apart
};
// clang-format on

constexpr int32_t sim_step = 1320; // time step of a simulated stroke (about 20 ms)
constexpr int32_t no_speed = -1;
constexpr int32_t slowest = 1600;
constexpr int32_t fastest = 36480;
constexpr int32_t first_try = 9600;
constexpr int32_t tolerance = 8;

static int32_t row_height(int r)
{
    return -2048 + 64 * r;
}
static int32_t column_distance(int j)
{
    return 5504 + 32 * j;
}
static int32_t step_slope(int k)
{
    return 4 * k - 72;
}

// Height where the step from (x, y) to (nx, ny) passes distance at: the
// fraction of the step in 16.16, then the same fraction of its rise.
static int32_t height_at(int32_t at, int32_t x, int32_t y, int32_t nx, int32_t ny)
{
    return y + (((((at - x) << 16) / (nx - x)) * (ny - y)) >> 16);
}

// One simulated step of a stroke: both speeds feel gravity (the vertical
// one) and drag, then the point moves.  flight_step with its two components
// written out, so that the speeds stay in registers: table generation spends
// nearly all its time here.
static inline void stroke_step(int32_t *vy, int32_t *vh, int32_t *dy, int32_t *dx)
{
    *vy = drag_step(gravity_step(*vy, sim_step), sim_step);
    *vh = drag_step(*vh, sim_step);
    *dy = move_step(0, *vy, sim_step);
    *dx = move_step(0, *vh, sim_step);
}

ballistic_result ballistic_test(int32_t s, int32_t o, int32_t D)
{
    int32_t u = dir_norm(o);
    int32_t vy = (s * o) / u;
    int32_t vh = (s * 256) / u;
    int32_t x = 0, y = 0;
    int32_t half = D >> 1;
    int32_t mid = 0;
    for (;;) {
        int32_t dy, dx;
        stroke_step(&vy, &vh, &dy, &dx);
        int32_t nx = x + dx;
        int32_t ny = y + dy;
        if (x < half && half <= nx)
            mid = height_at(half, x, y, nx, ny);
        if (nx >= D)
            return {height_at(D, x, y, nx, ny), static_cast<int16_t>(mid)};
        x = nx;
        y = ny;
    }
}

// Finds the speed of one entry by bisection, asking test(s) for the height at
// the cell's distance and at half of it.  Returns the entry with its speed.
template <typename Test> static lut_entry bisect(int32_t T, Test test)
{
    int32_t lo = slowest, hi = fastest, s = first_try;
    for (;;) {
        ballistic_result at = test(s);
        int32_t d = at.height - T;
        if (d > -tolerance && d < tolerance)
            return {s, at.mid_height};
        if (d > 0) {
            hi = s;
            s = lo + ((s - lo) >> 1);
        } else {
            lo = s;
            s = lo + ((hi - lo) >> 1);
        }
    }
}

// Entries without a speed repeat the mid_height of the last entry that got
// one, in generation order; then each cell's first usable step.
static void finish_table()
{
    int16_t last = 0;
    for (int r = 0; r < lut_rows; r++)
        for (int j = 0; j < lut_columns; j++) {
            int16_t first = lut_steps;
            for (int k = 0; k < lut_steps; k++) {
                lut_entry *e = &lut[r][j][k];
                if (e->speed == no_speed) {
                    e->mid_height = last;
                } else {
                    last = e->mid_height;
                    if (first == lut_steps)
                        first = static_cast<int16_t>(k);
                }
            }
            min_angle[r][j] = first;
        }
}

void lut_generate_reference()
{
    for (int r = 0; r < lut_rows; r++)
        for (int j = 0; j < lut_columns; j++)
            for (int k = 0; k < lut_steps; k++) {
                int32_t T = row_height(r);
                int32_t D = column_distance(j);
                int32_t o = step_slope(k);
                lut_entry *e = &lut[r][j][k];
                if (ballistic_test(fastest, o, D).height <= T ||
                    ballistic_test(slowest, o, D).height >= T)
                    *e = {no_speed, 0};
                else
                    *e = bisect(T, [&](int32_t s) { return ballistic_test(s, o, D); });
            }
    finish_table();
}

// ---------------------------------------------------------------------------
// Fast generation.  A simulated stroke does not depend on the distance it is
// asked about: followed once to the farthest column, its steps give the
// height at every column's distance and at half of it, with the same
// interpolation as ballistic_test.  Nor do the reach tests depend on the row.
// And all bisections of one step start with the same speeds and split the
// same way, so the strokes of one step are kept by speed and reused.

// Heights of one stroke at every column's distance and at half of it.
struct stroke_heights {
    int32_t height[lut_columns];
    int16_t mid_height[lut_columns];
};

static void stroke_all_columns(int32_t s, int32_t o, int32_t u, stroke_heights *out)
{
    int32_t vy = (s * o) / u;
    int32_t vh = (s * 256) / u;
    int32_t x = 0, y = 0;
    int jm = 0, jd = 0; // next column to answer at half distance, at full distance
    while (jd < lut_columns) {
        int32_t dy, dx;
        stroke_step(&vy, &vh, &dy, &dx);
        int32_t nx = x + dx;
        int32_t ny = y + dy;
        // x stays below every half not answered yet: each is answered in the
        // first step that reaches it.
        while (jm < lut_columns && (column_distance(jm) >> 1) <= nx) {
            int32_t half = column_distance(jm) >> 1;
            out->mid_height[jm] = static_cast<int16_t>(height_at(half, x, y, nx, ny));
            jm++;
        }
        while (jd < lut_columns && column_distance(jd) <= nx) {
            out->height[jd] = height_at(column_distance(jd), x, y, nx, ny);
            jd++;
        }
        x = nx;
        y = ny;
    }
}

// One worker's strokes of the step in hand, found by speed.
struct stroke_cache {
    std::vector<int32_t> slot; // index into strokes by speed, -1 if not simulated
    std::vector<stroke_heights> strokes;
    std::vector<int32_t> used; // speeds with a slot, to clear them for the next step
};

static const stroke_heights &cached_stroke(stroke_cache *c, int32_t s, int32_t o, int32_t u)
{
    int32_t &slot = c->slot[static_cast<size_t>(s)];
    if (slot < 0) {
        slot = static_cast<int32_t>(c->strokes.size());
        c->strokes.emplace_back();
        c->used.push_back(s);
        stroke_all_columns(s, o, u, &c->strokes.back());
    }
    return c->strokes[static_cast<size_t>(slot)];
}

// Every entry of step k, in every row and column.
static void generate_step(int k, stroke_cache *c)
{
    for (int32_t s : c->used)
        c->slot[static_cast<size_t>(s)] = -1;
    c->used.clear();
    c->strokes.clear();

    int32_t o = step_slope(k);
    int32_t u = dir_norm(o);
    stroke_heights top, bottom;
    stroke_all_columns(fastest, o, u, &top);
    stroke_all_columns(slowest, o, u, &bottom);
    for (int r = 0; r < lut_rows; r++)
        for (int j = 0; j < lut_columns; j++) {
            int32_t T = row_height(r);
            lut_entry *e = &lut[r][j][k];
            if (top.height[j] <= T || bottom.height[j] >= T) {
                *e = {no_speed, 0};
                continue;
            }
            *e = bisect(T, [&](int32_t s) {
                const stroke_heights &h = cached_stroke(c, s, o, u);
                return ballistic_result{h.height[j], h.mid_height[j]};
            });
        }
}

void lut_generate(unsigned workers)
{
    if (workers == 0)
        workers = std::thread::hardware_concurrency();
    if (workers < 1)
        workers = 1;
    if (workers > lut_steps)
        workers = lut_steps;

    // Steps differ much in cost; each worker takes the next step left.
    std::atomic<int> next_step{0};
    auto work = [&next_step]() {
        stroke_cache c;
        c.slot.assign(fastest + 1, -1);
        for (int k = next_step++; k < lut_steps; k = next_step++)
            generate_step(k, &c);
    };
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < workers; i++)
        helpers.emplace_back(work);
    work();
    for (std::thread &t : helpers)
        t.join();
    finish_table();
}

// ---------------------------------------------------------------------------
// Memory, the cache file, and start-up.

// The table's block: the cache file's image.  The parameter block, then for
// each cell, row by row, its min_angle and its entries; numbers
// little-endian in the file, in the machine's order while the game runs
// (the same on a little-endian machine, so that the file is used as read).
// A table loaded from its file stays in the memory the file was read into;
// a table built (or copied in) lives in built_image.
constexpr size_t header_bytes = 4 * lut_params_words;
constexpr size_t cell_bytes = 2 + lut_steps * sizeof(lut_entry);
constexpr bool file_order = std::endian::native == std::endian::little;
static uint8_t built_image[lut_file_size];
static uint8_t *image = built_image;
static mapped_file image_file = {nullptr, 0, false}; // the file's copy image lies in, if any
static lut_entry *cell_entries[lut_rows][lut_columns];
static lut_entry **row_cells[lut_rows];
static int16_t min_angle_values[lut_rows][lut_columns];
static int16_t *min_angle_rows[lut_rows];

static uint8_t *cell_in_image(int r, int j)
{
    return image + header_bytes + static_cast<size_t>(r * lut_columns + j) * cell_bytes;
}

// Points the table at an image: built_image, or the copy of a cache file,
// which it keeps from then on (giving back the copy it had before).
static void use_image(uint8_t *base, mapped_file file)
{
    image = base;
    for (int r = 0; r < lut_rows; r++)
        for (int j = 0; j < lut_columns; j++)
            cell_entries[r][j] = reinterpret_cast<lut_entry *>(cell_in_image(r, j) + 2);
    if (image_file.bytes != file.bytes)
        unmap_file(image_file);
    image_file = file;
}

void lut_allocate()
{
    if (lut)
        return;
    for (int r = 0; r < lut_rows; r++) {
        row_cells[r] = cell_entries[r];
        min_angle_rows[r] = min_angle_values[r];
    }
    use_image(built_image, {nullptr, 0, false});
    lut = row_cells;
    min_angle = min_angle_rows;
}

static uint8_t *put16(uint8_t *p, int32_t v)
{
    uint32_t b = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(b);
    p[1] = static_cast<uint8_t>(b >> 8);
    return p + 2;
}

static uint8_t *put32(uint8_t *p, int32_t v)
{
    uint32_t b = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(b >> (8 * i));
    return p + 4;
}

static int16_t get16(const uint8_t *p)
{
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

static int32_t get32(const uint8_t *p)
{
    uint32_t b = 0;
    for (int i = 0; i < 4; i++)
        b |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(b);
}

// Turns the numbers of every entry round, between the file's order and the
// machine's; nothing to do on a little-endian machine.
static void swap_entries()
{
    if constexpr (!file_order) {
        for (int r = 0; r < lut_rows; r++)
            for (int j = 0; j < lut_columns; j++)
                for (int k = 0; k < lut_steps; k++) {
                    uint8_t *e = reinterpret_cast<uint8_t *>(&lut[r][j][k]);
                    std::swap(e[0], e[3]);
                    std::swap(e[1], e[2]);
                    std::swap(e[4], e[5]);
                }
    }
}

// The parameter block and the min_angle values into the image, which then
// holds the whole file (in the machine's order).
static void complete_image()
{
    uint8_t *p = image;
    for (int32_t word : lut_params)
        p = put32(p, word);
    for (int r = 0; r < lut_rows; r++)
        for (int j = 0; j < lut_columns; j++)
            put16(cell_in_image(r, j), min_angle[r][j]);
}

// min_angle from an image that holds a file.
static void take_min_angle()
{
    for (int r = 0; r < lut_rows; r++)
        for (int j = 0; j < lut_columns; j++)
            min_angle[r][j] = get16(cell_in_image(r, j));
}

void lut_encode(uint8_t *file)
{
    complete_image();
    swap_entries();
    memcpy(file, image, lut_file_size);
    swap_entries();
}

// Whether bytes are a cache file of this table with values striking can use.
static bool file_usable(const uint8_t *file, size_t size)
{
    if (size != lut_file_size)
        return false;
    const uint8_t *p = file;
    for (int32_t word : lut_params) {
        if (get32(p) != word)
            return false;
        p += 4;
    }
    for (int cell = 0; cell < lut_rows * lut_columns; cell++) {
        int16_t first = get16(p);
        if (first < 0 || first > lut_steps)
            return false;
        p += 2;
        for (int k = 0; k < lut_steps; k++, p += 6) {
            int32_t speed = get32(p);
            if (speed != no_speed && (speed < slowest || speed > fastest))
                return false;
        }
    }
    return true;
}

bool lut_decode(const uint8_t *file, size_t size)
{
    if (!file_usable(file, size))
        return false;
    memcpy(built_image, file, lut_file_size);
    use_image(built_image, {nullptr, 0, false});
    swap_entries();
    take_min_angle();
    return true;
}

// Writes the file under another name in the same folder and renames it into
// place only once it is complete, so that an interrupted start never leaves a
// partial table behind.  False if it could not be written.
static bool save_file(const char *path, const uint8_t *bytes, size_t size)
{
    std::string part = std::string(path) + ".part";
    FILE *f = fopen(part.c_str(), "wb");
    if (!f)
        return false;
    bool whole = fwrite(bytes, 1, size, f) == size;
    whole = fclose(f) == 0 && whole;
    if (whole && rename(part.c_str(), path) == 0)
        return true;
    remove(part.c_str());
    return false;
}

// Each line is out before the work it announces starts.
static void progress(FILE *out, const char *text)
{
    fputs(text, out);
    fflush(out);
}

bool ballistics_lut_file(const char *path, FILE *out)
{
    lut_allocate();
    mapped_file file = map_file(path);
    if (file.bytes && file_usable(file.bytes, file.size)) {
        progress(out, "Ballistics look-up table loading...");
        use_image(file.bytes, file);
        swap_entries();
        take_min_angle();
        progress(out, "Done\n");
        return true;
    }
    unmap_file(file);

    progress(out, "Ballistics look-up table generation...");
    use_image(built_image, {nullptr, 0, false});
    lut_generate();
    complete_image();
    swap_entries();
    // Without the file the game still plays; the next start builds it again.
    save_file(path, image, lut_file_size);
    swap_entries();
    progress(out, "Done\n");
    return false;
}

void ballistics_lut()
{
    ballistics_lut_file("ballistics_lut.dat", stdout);
}
