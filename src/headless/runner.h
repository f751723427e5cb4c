// runner.h -- the headless match: computer against computer, the score lines and a summary.
#pragma once

#include <cstdio>

#include "headless/headless.h"

// What happened in a match.
struct runner_summary {
    int32_t points_won[2];    // index 0 box 1, 1 box 2
    int64_t strokes;          // in all decided rallies
    int32_t longest_rally;    // strokes of the longest decided rally
    int32_t longest_rally_ms; // simulated length of the longest rally, the one in play included
    bool stuck;               // stopped because a rally passed the rally limit
    int64_t frames;           // frames simulated
    int64_t simulated_ms;     // game time simulated
    double wall_s;            // wall-clock time the frames took
    score final_score;
    uint64_t final_hash; // the match's fingerprint after the last frame
    bool record_failed;  // --record could not be written (said on standard error)
};

// Reads the match's command line (match_program's options).
bool parse_runner_args(int argc, char **argv, headless_options *opt);

// Plays a match from its start with both boxes under the computer, frame
// after frame through the game's own frame, without drawing; the score lines
// go to standard output as the game prints them.  With --record the match is
// written as a local match's record: the seed, each frame's clock, and the I
// key that hands box 2 to the computer before the first.  The ballistics
// table must be loaded.
runner_summary run_match(const headless_options &opt);

// --sync-test N: plays opt.ticks ticks of a network match set up from
// opt.seed, both boxes at random keys from opt.keys_seed, each tick played
// again after a rewind of N (game/sync_test.h), the score lines on standard
// output.  Returns 0 after the last line "state HEX at tick T", or 1 after
// "sync test: tick K differs after a rewind of N" on standard error at the
// first tick that played again otherwise.  The ballistics table must be
// loaded.
int run_sync_test(const headless_options &opt);

// Prints the summary after the score lines.
void print_summary(FILE *out, const headless_options &opt, const runner_summary &s);
