// sync_test.h -- the proof that a match can be put back and played again: after every tick, a
// rewind of a few ticks and their replay, each tick's fingerprint the same as at its first play.
#pragma once

#include <cstdint>
#include <cstdio>

// The furthest rewind the sync test makes: the rollback session's own limit.
constexpr int32_t sync_rewind_max = 8;

// What a sync test saw.
struct sync_test_result {
    int32_t ticks;        // ticks played the first time
    int32_t differs_at;   // the first tick (counted from 1) whose match differed when played
                          // again; 0: none did
    uint64_t hash;        // the match's fingerprint after the last tick played
    int32_t points;       // points decided
    int32_t handovers[2]; // times box 1's and box 2's player handed it to the computer or back
};

// Plays a network match set up from seed for ticks ticks, each box under a
// random player (random_keys; box 1's seeded with keys_seed, box 2's from
// another stream of it) who hands it to the computer and back now and then.
// After every tick the match is put back rewind ticks (1 to sync_rewind_max;
// fewer at the start) by a snapshot and those ticks are played again with
// the same inputs: every tick's fingerprint must be the one it had when
// first played.  Stops at the first that is not.  The first play's score
// lines go to score_lines (null: nowhere).  The ballistics table must be
// loaded.  Called by softcourt_match --sync-test and the tests.
sync_test_result sync_test(uint32_t seed, uint32_t keys_seed, int32_t rewind, int32_t ticks,
                           FILE *score_lines);
