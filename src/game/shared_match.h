// shared_match.h -- the match two machines compute alike: each box's input per tick, one tick of
// it, and a snapshot of everything the match is.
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

// The rally globals of physics/world.h, for a match that is not the one
// loaded in them (two sessions in one test program, a snapshot).
struct rally_globals {
    int32_t service;
    uint8_t hitting_box;
    uint8_t prev_hb;
    int32_t tgt_x;
    uint8_t ball_jump;
};
rally_globals rally_globals_now();
void rally_globals_set(const rally_globals &r);

// Everything the match is, and nothing else: the two boxes, the ball's
// position and speed (not its pictures), the score and the clocks, the dice,
// and the rally globals.
struct match_snapshot {
    box box1, box2;
    int32_t ball_pos[9]; // x, y, z, vx, vy, vz, px, py, pz
    score sc;
    uint32_t point_end_ticks; // ms of the shared clock
    uint32_t prev_ticks;      // ms of the shared clock
    match_dice dice;
    rally_globals rally;
};

// Takes the match in g and the rally globals into a snapshot.
void snapshot_take(match_snapshot *s, const game &g);

// Puts a snapshot back into g (its pictures and the loop's flags stay) and
// the rally globals.
void snapshot_restore(const match_snapshot &s, game *g);

// A 64-bit fingerprint of a snapshot (FNV-1a over every field, as little-
// endian 32-bit words): equal matches give equal fingerprints on any machine.
uint64_t snapshot_hash(const match_snapshot &s);

// The fingerprint of the match in g with the rally globals as they stand.
uint64_t match_hash(const game &g);
