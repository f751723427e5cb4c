// shared_match.h -- the match two machines compute alike: each box's input per tick, one tick of
// it, and its fingerprint.
#pragma once

#include <cstdint>

#include "game/game.h"

// One box's input for one tick is the first four bits of a command
// (game/game.h), as levels: the keys held on the machine that plays the
// box, and whether the computer plays it.  A level survives a lost or
// predicted tick better than an event would: "computer plays this box"
// cannot be toggled twice by mistake.
constexpr uint8_t input_mask = command_plus | command_minus | command_jump | command_cpu;

// The command a box's input gives it: under the keys, every flag written
// from the levels; under the computer, its flags left as the computer
// leaves them and its jump key released, so that the jump key sharing of
// one player against the computer never lets one machine's key jump the
// other machine's box.
uint8_t network_command(uint8_t input);

// A network match runs on a clock of its own: every tick is 15 ms (V = 990)
// on both machines, whatever their frames take, starting here.
constexpr uint32_t shared_start_ticks = 1000;
constexpr uint32_t tick_ms = 15;

// Sets up a network match from the seed both machines agreed on: the game's
// own set-up and opening stroke, with the match's own dice.  The ballistics
// table must be loaded.
void shared_match_setup(game *g, uint32_t seed);

// Plays one tick: the game's own frame 15 ms on from the previous tick,
// with each box's command from its input (network_command), drawing nothing
// and printing nothing.  Called by the rollback session for every tick it
// simulates, again after a rewind, and by the replay of a network record.
void shared_tick(game *g, uint8_t input1, uint8_t input2, frame_report *report);

// A 64-bit fingerprint of a match: FNV-1a over every byte of its record.
// The record holds whole numbers only, no address and no padding, so equal
// matches give equal fingerprints on every machine the game is built for
// (all little-endian), a web page's among them.  Called every
// checksum_every confirmed ticks of a network match, at the end of a record
// and of a match, and by the sync test.
uint64_t match_hash(const match_state &m);
