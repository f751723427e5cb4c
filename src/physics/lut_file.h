// lut_file.h -- the stroke-speed table in memory and in its cache file, "ballistics_lut.dat".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "physics/ballistics.h"

// The cache file: the parameter block (lut_params, 21 words), then for each
// row and column (row by row) the int16 min_angle followed by the 146
// entries, each an int32 speed and an int16 mid_height; little-endian, no
// padding.  The table in memory is laid out the same way.
constexpr size_t lut_file_size =
    4 * lut_params_words + lut_rows * lut_columns * (2 + lut_steps * 6); // 1798228

// Sets up lut and min_angle over the zeroed block of static storage, if that
// is not done yet: nothing is allocated, nothing can fail, and the block's
// pages cost memory only once they are written.
void lut_allocate();

// Loads the table from "ballistics_lut.dat" in the working directory, or
// builds it and writes the file.  Prints its progress on standard output.
// Called once at start-up, before the first stroke.
void ballistics_lut();

// The same with the cache file at path, the progress lines going to out.
// Returns true if the table came from the file, false if it was built
// (whether or not the file could then be written).
bool ballistics_lut_file(const char *path, FILE *out);

// Where start-up's table came from.
enum lut_source : uint8_t {
    lut_loaded,  // the cache file
    lut_built,   // generated (and written to the cache file where that could be done)
    lut_stopped, // generation given up when keep_building said no: no table to play with
};

// Loads the table from the cache file at path, or builds it and writes the
// file, the progress lines going to out: "Ballistics look-up table
// loading...Done" or "...generation...Done".  While the table is built,
// keep_building, if given, is asked now and then (see lut_generate); when
// it says no, the line ends in "Stopped", nothing is written and the table
// is unfinished.  First removes the temporary files that games killed while
// writing the cache left beside it (remove_stale_temporaries).  Called by
// SDL_main at start-up, and through ballistics_lut_file and ballistics_lut
// by everything else.
lut_source load_or_build_lut(const char *path, FILE *out, bool (*keep_building)() = nullptr);

// Removes, beside the cache file at path, the temporary files
// "<name>.<pid>-<n>.part" that games killed while they wrote it left behind:
// those of processes no longer running, and only the user's own regular
// files; links (never followed), folders, other users' files and every
// other name stay.  Nothing in a web page, whose files no other game
// writes.  Called by load_or_build_lut.
void remove_stale_temporaries(const char *path);

// The cache file's bytes for the table in lut and min_angle (lut_file_size
// bytes at file).
void lut_encode(uint8_t *file);

// Whether size bytes are a cache file of this table that striking can use:
// the size and the parameter block, then what the generator guarantees of
// every table it builds (see lut_file.cpp).
bool lut_file_usable(const uint8_t *file, size_t size);

// Fills lut and min_angle from the cache file's bytes, if they are usable;
// returns false, leaving the table as it was, if they are not.
bool lut_decode(const uint8_t *file, size_t size);
