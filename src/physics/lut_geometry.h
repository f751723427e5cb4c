// lut_geometry.h -- the shape of the stroke-speed table: what a row, a column and a step stand
// for, how striking finds them, and the settings of the simulation that fills it.
#pragma once

#include <array>
#include <cstdint>

// Row r: a target at height lut_row_height(r) relative to the launch point,
// -2048 to 1984, 64 apart.
constexpr int lut_rows = 64;
constexpr int32_t lut_first_height = -2048;
constexpr int lut_height_shift = 6; // rows 1 << 6 = 64 apart
constexpr int32_t lut_height_step = 1 << lut_height_shift;

// Column j: a target at horizontal distance lut_column_distance(j), 5504 to
// 6496, 32 apart.
constexpr int lut_columns = 32;
constexpr int32_t lut_first_distance = 5504;
constexpr int lut_distance_shift = 5; // columns 1 << 5 = 32 apart
constexpr int32_t lut_distance_step = 1 << lut_distance_shift;

// Step k: the launch slope o = lut_step_slope(k) against 256 horizontal,
// -72 to 508, 4 apart.
constexpr int lut_steps = 146;
constexpr int32_t lut_first_slope = -72;
constexpr int32_t lut_slope_step = 4;

constexpr int32_t lut_row_height(int r)
{
    return lut_first_height + lut_height_step * r;
}
constexpr int32_t lut_column_distance(int j)
{
    return lut_first_distance + lut_distance_step * j;
}
constexpr int32_t lut_step_slope(int k)
{
    return lut_first_slope + lut_slope_step * k;
}

// Striking's way in, before clamping to the table.  The row for a stroke
// that must rise by rise (negative: fall) from its launch point; the
// ordinary stroke from height y, which aims 128 above the court, uses
// lut_row_for_rise(128) - (y >> 6), row 34 from the court; a lob rises 1408,
// row 54.  The column for a target dist away: below 5504 is column 0's, and
// the distances between two columns use the nearer one's below.
constexpr int32_t lut_row_for_rise(int32_t rise)
{
    return (rise - lut_first_height) >> lut_height_shift;
}
constexpr int32_t lut_row_for_height(int32_t y)
{
    return lut_row_for_rise(128) - (y >> lut_height_shift);
}
constexpr int32_t lut_column_for_distance(int32_t dist)
{
    return (dist - lut_first_distance) >> lut_distance_shift;
}

// The simulation that fills the table: strokes simulated in steps of
// lut_sim_step (1/65536 s, about 20 ms); each entry's speed bisected between
// the slowest and fastest stroke from lut_first_try until the stroke arrives
// within lut_tolerance of its target; lut_no_speed where none can.
constexpr int32_t lut_sim_step = 1320;
constexpr int32_t lut_slowest = 1600;
constexpr int32_t lut_fastest = 36480;
constexpr int32_t lut_first_try = 9600;
constexpr int32_t lut_tolerance = 8;
constexpr int32_t lut_no_speed = -1;

// Every setting above, as one record: what the cache file's parameter block
// is made from.
struct lut_settings {
    int32_t no_speed, sim_step;
    int32_t columns, distance_step, first_distance;
    int32_t slowest, fastest, first_try, tolerance;
    int32_t steps, slope_step, first_slope;
    int32_t rows, height_step, first_height;
};
// clang-format off
constexpr lut_settings lut_settings_in_use = {
    lut_no_speed, lut_sim_step,
    lut_columns, lut_distance_step, lut_first_distance,
    lut_slowest, lut_fastest, lut_first_try, lut_tolerance,
    lut_steps, lut_slope_step, lut_first_slope,
    lut_rows, lut_height_step, lut_first_height,
};
// clang-format on

// The parameter block at the head of the cache file: 21 words, compared word
// by word when the file is loaded, so that a table made with any other
// settings is made again.  Words 0, 1, 3, 4, 6 and 14 are fixed words of the
// file's format (words 0 and 1 the bits of the single-precision numbers
// 312.928 and 98.1); the others are the settings.
constexpr int lut_params_words = 21;
using lut_param_block = std::array<int32_t, lut_params_words>;
// clang-format off
constexpr lut_param_block lut_params_of(const lut_settings &s)
{
    return {
        1134327497, 1120154419,          // fixed
        s.no_speed,
        44, 25,                          // fixed
        s.sim_step,
        8,                               // fixed
        s.columns, s.distance_step,
        s.slowest, s.fastest, s.first_try, s.tolerance,
        s.first_slope,
        512,                             // fixed
        s.steps, s.slope_step,
        s.first_distance,
        s.first_height, s.rows, s.height_step,
    };
}
// clang-format on
constexpr lut_param_block lut_params = lut_params_of(lut_settings_in_use);
