// shared_match.h -- the match two machines compute alike: each box's input per tick, one tick of
// it, and its fingerprint.
#pragma once

#include <cstdint>

#include "game/game.h"

// One box's input for one tick, as levels: the keys held on the machine that
// plays the box, and whether the computer plays it.  A level survives a lost
// or predicted tick better than an event would: "computer plays this box"
// cannot be toggled twice by mistake.
enum : uint8_t {
    input_plus = 1,  // crawl towards +x (X or keypad 1)
    input_minus = 2, // crawl towards -x (V or keypad 3)
    input_jump = 4,  // jump (C or keypad 2)
    input_cpu = 8,   // the computer plays this box (handed over with U or I)
};
constexpr uint8_t input_mask = 15;

// A network match runs on a clock of its own: every tick is 15 ms (V = 990)
// on both machines, whatever their frames take, starting here.
constexpr uint32_t shared_start_ticks = 1000;
constexpr uint32_t tick_ms = 15;

// Sets up a network match from the seed both machines agreed on: the game's
// own set-up and opening stroke, with the match's own dice.  The ballistics
// table must be loaded.
void shared_match_setup(game *g, uint32_t seed);

// Plays one tick: each box takes its input (a box under the keys gets its
// commands from them; its jump key never reaches the other box), then the
// game's own frame runs 15 ms on from the previous tick, drawing nothing and
// printing nothing.  Called by the rollback session for every tick it
// simulates, again after a rewind, and by the replay of a network record.
void shared_tick(game *g, uint8_t input1, uint8_t input2, frame_report *report);

// A 64-bit fingerprint of a match: FNV-1a over every byte of its record.
// The record holds whole numbers only, no address and no padding, so equal
// matches give equal fingerprints on every machine the game is built for
// (all little-endian), a web page's among them.  Called every
// checksum_every confirmed ticks of a network match, at the end of a record
// and of a match, and by the sync test.
uint64_t match_hash(const match_state &m);
