// ballistics.h -- the table of stroke speeds, built once and cached in "ballistics_lut.dat".
#pragma once

#include <cstdint>

// One simulated stroke of the table.
struct lut_entry {
    int32_t speed;       // units/s that reach the cell's target with this slope; -1 if none can
    int16_t mid_height;  // height at half the distance, relative to the launch point
};

constexpr int lut_rows = 64;     // row r: arrival height -2048 + 64 r relative to the launch
constexpr int lut_columns = 32;  // column j: horizontal distance 5504 + 32 j
constexpr int lut_steps = 146;   // step k: slope term o = 4 k - 72 against 256 horizontal

// lut[r][j][k] and min_angle[r][j] (the first k with a speed).  Filled by
// ballistics_lut at start-up, read-only afterwards.
extern lut_entry ***lut;
extern int16_t **min_angle;

// Height at distance D and at D / 2 of a stroke of speed s and slope term o.
struct ballistic_result {
    int32_t height;
    int16_t mid_height;
};
ballistic_result ballistic_test(int32_t s, int32_t o, int32_t D);

// Loads the table from the cache file or builds it and writes the file.
// Called once at start-up, before the first stroke.
void ballistics_lut();
