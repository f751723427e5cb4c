// replay.cpp -- playing a record again: each frame's clock and both boxes' commands, through the
// game's own frame.
#include "record/replay.h"

#include <cstdlib>

#include "game/shared_match.h"

void replay_start(record_replay *r, const record_file &f)
{
    r->file = &f;
    record_cursor_start(&r->cursor, f);
    r->played = 0;
    if (f.kind == record_network) {
        shared_match_setup(&r->g, f.seed);
    } else {
        srand(f.seed);
        game_setup(&r->g, f.start_ticks);
    }
}

bool replay_step(record_replay *r, frame_target to, frame_report *report)
{
    uint32_t now;
    frame_commands commands;
    if (!record_next(&r->cursor, &now, &commands))
        return false;
    game_frame(&r->g, now, commands, to, report);
    r->played++;
    return true;
}
