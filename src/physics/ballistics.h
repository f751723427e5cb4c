// ballistics.h -- the table of stroke speeds: its entries, the simulated stroke and the two
// ways of building it.
#pragma once

#include <cstdint>

#include "physics/lut_geometry.h"

// One simulated stroke of the table.  Six bytes without padding, as in the
// cache file: the table in memory is the file's image (lut_file.h), so the
// fields are not aligned.  They are bit-fields of their full width for that:
// no pointer or reference to a misaligned field can be taken (a const
// reference binds to a copy), and every access reads the bytes safely.
#pragma pack(push, 1)
struct lut_entry {
    int32_t speed : 32;      // units/s that reach the cell's target with this slope; -1 if none can
    int16_t mid_height : 16; // height at half the distance, relative to the launch point
};
#pragma pack(pop)
static_assert(sizeof(lut_entry) == 6);

// lut[r][j][k] and min_angle[r][j] (the first k with a speed, 146 if none),
// for row r, column j and step k as lut_geometry.h says.  Set up by
// lut_allocate and filled by ballistics_lut at start-up (lut_file.h),
// read-only afterwards.
//
// Within a cell the entries without a speed form a leading run (the flattest
// slopes cannot reach the target), so min_angle is the length of that run.
// An entry without a speed repeats the mid_height of the entry that got one
// just before it in generation order (row by row, column by column, step by
// step); 0 before the first.
extern lut_entry ***lut;
extern int16_t **min_angle;

// Height at distance D and at D / 2 of a stroke of speed s and slope term o,
// both relative to the launch point, simulated in steps of lut_sim_step.
struct ballistic_result {
    int32_t height;
    int16_t mid_height;
};
ballistic_result ballistic_test(int32_t s, int32_t o, int32_t D);

// Builds the whole table into lut and min_angle (allocated).  lut_generate
// shares simulations between entries and runs on that many threads (0: one
// per core; in a web page always one, see lut_workers); lut_generate_reference simulates every
// entry on its own, one at a time, exactly as the table is defined.  Both give the same table.
//
// Given keep_building, lut_generate asks it on the calling thread before
// each slope step that thread builds (a step takes well under a millisecond
// here, a few where everything runs slower), so that the caller can answer
// the player meanwhile: once it says false, every thread stops after the
// step in hand and lut_generate returns false, the table unfinished and not
// to be used.  True when the table is whole.
bool lut_generate(unsigned workers = 0, bool (*keep_building)() = nullptr);
void lut_generate_reference();
