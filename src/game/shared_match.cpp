// shared_match.cpp -- a network match's set-up, its tick, and its snapshots and fingerprints.
#include "game/shared_match.h"

#include <initializer_list>

void shared_match_setup(game *g, uint32_t seed)
{
    game_setup(g, shared_start_ticks, own_dice(seed));
}

uint8_t network_command(uint8_t input)
{
    if (input & command_cpu)
        return command_cpu | command_wrote_key;
    return static_cast<uint8_t>((input & input_mask) | command_wrote_plus | command_wrote_minus |
                                command_wrote_jump | command_wrote_key);
}

void shared_tick(game *g, uint8_t input1, uint8_t input2, frame_report *report)
{
    g->slow_motion = 0;
    game_frame(g, g->prev_ticks + tick_ms, {{network_command(input1), network_command(input2)}},
               {nullptr, nullptr, nullptr}, report);
}

rally_globals rally_globals_now()
{
    return {service, hitting_box, prev_hb, tgt_x, ball_jump};
}

void rally_globals_set(const rally_globals &r)
{
    service = r.service;
    hitting_box = r.hitting_box;
    prev_hb = r.prev_hb;
    tgt_x = r.tgt_x;
    ball_jump = r.ball_jump;
}

void snapshot_take(match_snapshot *s, const game &g)
{
    s->box1 = g.box1;
    s->box2 = g.box2;
    const ball &b = g.ball;
    int32_t pos[9] = {b.x, b.y, b.z, b.vx, b.vy, b.vz, b.px, b.py, b.pz};
    for (int i = 0; i < 9; i++)
        s->ball_pos[i] = pos[i];
    s->sc = g.sc;
    s->point_end_ticks = g.point_end_ticks;
    s->prev_ticks = g.prev_ticks;
    s->dice = g.dice;
    s->rally = rally_globals_now();
}

void snapshot_restore(const match_snapshot &s, game *g)
{
    g->box1 = s.box1;
    g->box2 = s.box2;
    ball &b = g->ball;
    int32_t *pos[9] = {&b.x, &b.y, &b.z, &b.vx, &b.vy, &b.vz, &b.px, &b.py, &b.pz};
    for (int i = 0; i < 9; i++)
        *pos[i] = s.ball_pos[i];
    g->sc = s.sc;
    g->point_end_ticks = s.point_end_ticks;
    g->prev_ticks = s.prev_ticks;
    g->dice = s.dice;
    rally_globals_set(s.rally);
}

namespace
{

// FNV-1a, fed whole 32-bit words a byte at a time, low byte first, so that
// padding between a record's fields never counts.
struct fingerprint {
    uint64_t h = 14695981039346656037u;
    void word(uint32_t v)
    {
        for (int i = 0; i < 4; i++) {
            h ^= (v >> (8 * i)) & 0xff;
            h *= 1099511628211u;
        }
    }
    void box_fields(const box &b)
    {
        for (uint32_t v : {uint32_t{b.id},
                           static_cast<uint32_t>(b.x_min),
                           static_cast<uint32_t>(b.x_max),
                           static_cast<uint32_t>(b.y_min),
                           static_cast<uint32_t>(b.y_max),
                           static_cast<uint32_t>(b.z_min),
                           static_cast<uint32_t>(b.z_max),
                           uint32_t{b.colours[0]},
                           uint32_t{b.colours[1]},
                           uint32_t{b.colours[2]},
                           uint32_t{b.mov_plus},
                           uint32_t{b.mov_minus},
                           uint32_t{b.jump_cmd},
                           uint32_t{b.jump_key},
                           uint32_t{b.crawl_phase},
                           uint32_t{b.state},
                           static_cast<uint32_t>(b.squash_rate),
                           static_cast<uint32_t>(b.vx),
                           static_cast<uint32_t>(b.vy),
                           uint32_t{b.cpu},
                           uint32_t{b.ai_pos_side},
                           uint32_t{b.ai_tgt_side},
                           static_cast<uint32_t>(b.jump_x),
                           b.jump_ticks,
                           uint32_t{b.ai_arrived},
                           static_cast<uint32_t>(b.ai_frac),
                           static_cast<uint32_t>(b.ai_reach),
                           static_cast<uint32_t>(b.ai_react)})
            word(v);
    }
};

} // namespace

uint64_t snapshot_hash(const match_snapshot &s)
{
    fingerprint f;
    f.box_fields(s.box1);
    f.box_fields(s.box2);
    for (int32_t v : s.ball_pos)
        f.word(static_cast<uint32_t>(v));
    for (int i = 0; i < 2; i++) {
        f.word(static_cast<uint32_t>(s.sc.points[i]));
        f.word(static_cast<uint32_t>(s.sc.games[i]));
        f.word(static_cast<uint32_t>(s.sc.sets[i]));
    }
    f.word(s.point_end_ticks);
    f.word(s.prev_ticks);
    f.word(s.dice.own);
    f.word(static_cast<uint32_t>(s.dice.state));
    f.word(static_cast<uint32_t>(s.dice.state >> 32));
    f.word(static_cast<uint32_t>(s.rally.service));
    f.word(s.rally.hitting_box);
    f.word(s.rally.prev_hb);
    f.word(static_cast<uint32_t>(s.rally.tgt_x));
    f.word(s.rally.ball_jump);
    return f.h;
}

uint64_t match_hash(const game &g)
{
    match_snapshot s;
    snapshot_take(&s, g);
    return snapshot_hash(s);
}
