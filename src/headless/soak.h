// soak.h -- long play without a window: computer against computer, random keys for both sides,
// every frame drawn and mixed, and every frame checked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "headless/headless.h"
#include "render/pictures.h"

// What happened.  The soak stops at the first frame that fails a check.
struct soak_report {
    int64_t frames;
    int64_t simulated_ms;
    int64_t points;
    int64_t strokes;        // strikes by either box, serves not counted
    int64_t key_presses;    // key-down events sent
    int64_t hand_overs;     // U or I pressed
    int64_t keyboard_ms[2]; // simulated time each box spent under the keyboard
    int32_t furthest_x;     // furthest any box's edge went from the middle of the court
    int32_t longest_rally_ms;
    bool failed;
    std::string failure; // the first check that failed, with the frame and the state
};

// Reads the soak's command line (soak_program's options).
bool parse_soak_args(int argc, char **argv, headless_options *opt);

// Plays from the start of a match with both boxes under the computer, frame
// after frame with the game's own simulation, drawing each frame into a back
// buffer and mixing one buffer of sound (the sounds must be loaded).  Between
// frames it presses and releases the game's keys at random for both sides:
// hand-overs, crawls, jumps, and walks far off the court and back.  After
// every frame it checks that each coordinate and speed lies in its plausible
// range and that no rally and no pause goes on for ever.  The ballistics table
// must be loaded.  Progress lines go to progress once per simulated hour.
soak_report run_soak(const headless_options &opt, const pictures *pics, FILE *progress);

// Prints the report.
void print_soak_report(FILE *out, const headless_options &opt, const soak_report &r);
