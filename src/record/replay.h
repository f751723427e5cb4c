// replay.h -- a record played again through the game's own frame.
#pragma once

#include <cstdint>

#include "game/game.h"
#include "record/record.h"

struct record_replay {
    const record_file *file;
    record_cursor cursor;
    game g;
    int32_t played; // frames or ticks played
};

// Sets up the match the record starts from: for a local match srand with its
// seed and the game's own set-up at its clock, for a network match the
// shared match from its seed.  The ballistics table must be loaded, and f
// must outlive the replay.  Called by --replay, before the first frame.
void replay_start(record_replay *r, const record_file &f);

// Plays the record's next frame or tick: game_frame at its clock with both
// boxes' commands, drawing and printing as to says; false at the record's
// end.  Called once per frame of the replay.
bool replay_step(record_replay *r, frame_target to, frame_report *report);
