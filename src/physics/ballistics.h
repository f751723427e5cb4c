// ballistics.h -- the table of stroke speeds, built once and cached in "ballistics_lut.dat".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// One simulated stroke of the table.  Six bytes without padding, as in the
// cache file: the table in memory is the file's image (see below), so the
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

constexpr int lut_rows = 64;    // row r: arrival height -2048 + 64 r relative to the launch
constexpr int lut_columns = 32; // column j: horizontal distance 5504 + 32 j
constexpr int lut_steps = 146;  // step k: slope term o = 4 k - 72 against 256 horizontal

// lut[r][j][k] and min_angle[r][j] (the first k with a speed, 146 if none).
// Filled by ballistics_lut at start-up, read-only afterwards.
//
// The entries live in one block laid out as the cache file (below): lut[r][j]
// points at the cell's entries inside it.  A table loaded from its file is
// used in the memory the file was read into (one read, in large pages where
// the system has them); a table built lives in static storage and is saved
// with one write.  min_angle is kept apart,
// its rows contiguous, and copied into the block when the file is written.
//
// Within a cell the entries without a speed form a leading run (the flattest
// slopes cannot reach the target), so min_angle is the length of that run.
// An entry without a speed repeats the mid_height of the entry that got one
// just before it in generation order (row by row, column by column, step by
// step).
extern lut_entry ***lut;
extern int16_t **min_angle;

// The cache file: the 21-word parameter block, then for each row and column
// (row by row) the int16 min_angle followed by the 146 entries, each an int32
// speed and an int16 mid_height; little-endian, no padding.  A file that is
// not exactly this long, whose parameter block differs in any word, or that
// holds a value striking cannot use (min_angle outside 0..146, a speed that
// is neither -1 nor within 1600..36480) is rebuilt and rewritten.
constexpr int lut_params_words = 21;
extern const int32_t lut_params[lut_params_words];
constexpr size_t lut_file_size =
    4 * lut_params_words + lut_rows * lut_columns * (2 + lut_steps * 6); // 1798228

// Height at distance D and at D / 2 of a stroke of speed s and slope term o,
// both relative to the launch point, simulated in steps of 1320 / 65536 s.
struct ballistic_result {
    int32_t height;
    int16_t mid_height;
};
ballistic_result ballistic_test(int32_t s, int32_t o, int32_t D);

// Loads the table from "ballistics_lut.dat" in the working directory, or
// builds it and writes the file.  Prints its progress on standard output.
// Called once at start-up, before the first stroke.
void ballistics_lut();

// The same with the cache file at path, the progress lines going to out.
// Returns true if the table came from the file, false if it was built
// (whether or not the file could then be written).
bool ballistics_lut_file(const char *path, FILE *out);

// Sets up lut and min_angle over the zeroed block of static storage, if that
// is not done yet: nothing is allocated, nothing can fail, and the block's
// pages cost memory only once they are written.
void lut_allocate();

// Builds the whole table into lut and min_angle (allocated).  lut_generate
// shares simulations between entries and runs on that many threads (0: one
// per core); lut_generate_reference simulates every entry on its own, one
// at a time, exactly as the table is defined.  Both give the same table.
void lut_generate(unsigned workers = 0);
void lut_generate_reference();

// The cache file's bytes for the table in lut and min_angle (lut_file_size
// bytes at file).
void lut_encode(uint8_t *file);

// Fills lut and min_angle from the cache file's bytes, if they are usable
// (size, parameter block and values as above); returns false, leaving the
// table as it was, if they are not.
bool lut_decode(const uint8_t *file, size_t size);
