// match_runner.h -- computer against computer, without window or sound, for testing and soaking.
#pragma once

#include <cstdint>
#include <cstdio>

#include "game/game.h"

// What to play.  The match stops after `points` points or `minutes` of
// simulated time, whichever comes first (0: that limit is off; at least one
// must be on), or as soon as one rally lasts longer than `rally_limit_s`.
struct runner_options {
    uint32_t seed = 1;           // for srand: the same seed plays the same match
    int32_t V = step_min;        // the time step of every frame, 1/65536 s; a multiple of 66
    int32_t points = 0;          // points to play
    int32_t minutes = 0;         // simulated minutes to play
    int32_t rally_limit_s = 600; // simulated seconds after which a rally counts as stuck
};

// What happened.  A rally runs from a serve (or the opening ball) to the
// point; its strokes are the players' strikes, the serve not counted.
struct runner_summary {
    int32_t points_won[2];    // index 0 box 1, 1 box 2
    int32_t strokes;          // in all decided rallies
    int32_t longest_rally;    // strokes of the longest decided rally
    int32_t longest_rally_ms; // simulated length of the longest rally, the one in play included
    bool stuck;               // stopped because a rally passed rally_limit_s
    int64_t frames;           // frames simulated
    int64_t simulated_ms;     // game time simulated
    double wall_s;            // wall-clock time the frames took
    score final_score;
};

// Reads the command line: --seed N, --step V, --points N, --minutes N,
// --rally-limit S.  On a bad argument prints one line on standard error and
// returns false.
bool parse_runner_args(int argc, char **argv, runner_options *opt);

// Plays a match from its start with both boxes under the computer, frame
// after frame with the same simulation as the game; the score lines go to
// standard output as the game prints them.  The ballistics table must be
// loaded.
runner_summary run_match(const runner_options &opt);

// Prints the summary after the score lines.
void print_summary(FILE *out, const runner_options &opt, const runner_summary &s);
