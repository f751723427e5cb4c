// shared_match.h -- the match two machines compute alike: each box's input per tick, one tick of
// it, and a snapshot of everything the match is.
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
