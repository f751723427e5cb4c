// lut_fixture.h -- the stroke-speed table for tests: the real one, or a made-up one that shows
// which entry a stroke used.
#pragma once

#include <cstdint>

// Fills lut and min_angle with the real table, generated once per test
// program and copied in again on every later call.
void use_generated_table();

// Fills the table so that a stroke tells which entry it used.  Entry k of
// every cell gets the speed dir_norm(4k - 72), so that a stroke aimed
// straight (x == tgt_x) from a z that is a multiple of 8 leaves with
// vz == -256 and vy == 4k - 72 exactly.  Every mid_height is mid and every
// min_angle first.
void use_tagged_table(int16_t first, int16_t mid);

// Doubles the speeds of one cell of the made-up table: its strokes leave
// with vz == -512 and vy == 2 (4k - 72).
void mark_cell(int row, int column);

// What a straight stroke from the made-up table used, read back from the
// ball's speeds (either sign of vz): step -1 if they are not those of such a
// stroke.
struct tagged_stroke {
    bool marked;  // from the marked cell
    int32_t step; // k
};
tagged_stroke tagged_stroke_of(int32_t vy, int32_t vz);
