// ballistics.cpp -- the simulated stroke, and the two ways of building the stroke-speed table.
#include "physics/ballistics.h"

#include <atomic>
#include <thread>
#include <vector>

#include "physics/lut_workers.h"
#include "physics/strike.h"
#include "physics/world.h"

lut_entry ***lut = nullptr;
int16_t **min_angle = nullptr;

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
    *vy = drag_step(gravity_step(*vy, lut_sim_step), lut_sim_step);
    *vh = drag_step(*vh, lut_sim_step);
    *dy = move_step(0, *vy, lut_sim_step);
    *dx = move_step(0, *vh, lut_sim_step);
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
    int32_t lo = lut_slowest, hi = lut_fastest, s = lut_first_try;
    for (;;) {
        ballistic_result at = test(s);
        int32_t d = at.height - T;
        if (d > -lut_tolerance && d < lut_tolerance)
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
                if (e->speed == lut_no_speed) {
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
                int32_t T = lut_row_height(r);
                int32_t D = lut_column_distance(j);
                int32_t o = lut_step_slope(k);
                lut_entry *e = &lut[r][j][k];
                if (ballistic_test(lut_fastest, o, D).height <= T ||
                    ballistic_test(lut_slowest, o, D).height >= T)
                    *e = {lut_no_speed, 0};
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
        while (jm < lut_columns && (lut_column_distance(jm) >> 1) <= nx) {
            int32_t half = lut_column_distance(jm) >> 1;
            out->mid_height[jm] = static_cast<int16_t>(height_at(half, x, y, nx, ny));
            jm++;
        }
        while (jd < lut_columns && lut_column_distance(jd) <= nx) {
            out->height[jd] = height_at(lut_column_distance(jd), x, y, nx, ny);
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

    int32_t o = lut_step_slope(k);
    int32_t u = dir_norm(o);
    stroke_heights top, bottom;
    stroke_all_columns(lut_fastest, o, u, &top);
    stroke_all_columns(lut_slowest, o, u, &bottom);
    for (int r = 0; r < lut_rows; r++)
        for (int j = 0; j < lut_columns; j++) {
            int32_t T = lut_row_height(r);
            lut_entry *e = &lut[r][j][k];
            if (top.height[j] <= T || bottom.height[j] >= T) {
                *e = {lut_no_speed, 0};
                continue;
            }
            *e = bisect(T, [&](int32_t s) {
                const stroke_heights &h = cached_stroke(c, s, o, u);
                return ballistic_result{h.height[j], h.mid_height[j]};
            });
        }
}

bool lut_generate(unsigned workers, bool (*keep_building)())
{
    workers = lut_workers(workers);
    if (workers < 1)
        workers = 1;
    if (workers > lut_steps)
        workers = lut_steps;

    // Steps differ much in cost; each worker takes the next step left.  The
    // calling thread asks keep_building before each of its steps; a no stops
    // everyone before their next.
    std::atomic<int> next_step{0};
    std::atomic<bool> stopped{false};
    auto work = [&next_step, &stopped](bool (*ask)()) {
        stroke_cache c;
        c.slot.assign(lut_fastest + 1, -1);
        for (;;) {
            if (ask && !ask())
                stopped = true;
            if (stopped)
                return;
            int k = next_step++;
            if (k >= lut_steps)
                return;
            generate_step(k, &c);
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < workers; i++)
        helpers.emplace_back(work, nullptr);
    work(keep_building);
    for (std::thread &t : helpers)
        t.join();
    if (stopped)
        return false;
    finish_table();
    return true;
}
