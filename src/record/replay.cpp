// replay.cpp -- playing a record again: the keys and clocks of a local match, or the inputs of a
// network match's ticks.
#include "record/replay.h"

#include <cstdlib>

#include "game/keyboard.h"
#include "game/shared_match.h"
#include "render/compose.h"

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
    frame_report own;
    if (!report)
        report = &own;
    if (r->file->kind == record_network) {
        uint8_t input1, input2;
        if (!record_next_tick(&r->cursor, &input1, &input2))
            return false;
        shared_tick(&r->g, input1, input2, report);
        if (report->score_line[0] && to.score_lines) {
            fputs(report->score_line, to.score_lines);
            fflush(to.score_lines);
        }
        if (to.screen16)
            compose_frame(to.screen16, to.pics, &r->g.sc, r->g.box1, r->g.box2, r->g.ball);
    } else {
        uint32_t now;
        record_key_event keys[record_frame_keys_max];
        int n;
        if (!record_next_frame(&r->cursor, &now, keys, &n))
            return false;
        for (int i = 0; i < n; i++)
            key_event(&r->g, keys[i].down, keys[i].sym);
        game_frame(&r->g, now, to, report);
    }
    r->played++;
    return true;
}
