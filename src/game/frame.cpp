// frame.cpp -- setting up a match, and one frame of it in the order the game plays it.
#include <cstring>

#include "game/ball_flight.h"
#include "game/cpu_player.h"
#include "game/game.h"
#include "game/keyboard.h"
#include "game/match.h"
#include "physics/box_motion.h"
#include "physics/collision.h"
#include "physics/strike.h"
#include "render/compose.h"

const char *const score_names[5] = {"0", "15", "30", "40", "A"};

void game_place(game *g, uint32_t ticks, match_dice dice)
{
    *g = game{};
    g->dice = dice;
    int32_t frac1 = dice_draw(&g->dice) % 256;
    int32_t frac2 = dice_draw(&g->dice) % 256;
    g->box1 = box_start(1, frac1);
    g->box2 = box_start(2, frac2);
    g->ball = ball_start();
    g->prev_ticks = ticks - 15;
    g->point_end_ticks = 0;
}

// The rally globals hold the rally of the match whose frame runs: loaded
// from its record at the frame's start, stored back at its end, so that a
// match put back by a rollback, or one of two in the same program, brings
// its own rally with it.
static void load_rally(const rally_state &r)
{
    service = r.service;
    tgt_x = r.tgt_x;
    hitting_box = r.hitting_box;
    prev_hb = r.prev_hb;
    ball_jump = r.ball_jump;
}

static void store_rally(rally_state *r)
{
    r->service = service;
    r->tgt_x = tgt_x;
    r->hitting_box = hitting_box;
    r->prev_hb = prev_hb;
    r->ball_jump = ball_jump;
}

void game_setup(game *g, uint32_t ticks, match_dice dice)
{
    game_place(g, ticks, dice);

    // The match opens with the ball already in flight from box 2's end,
    // aimed at the middle; this is not a serve.
    service = 0;
    tgt_x = 0;
    ball_throw(&g->ball, g->box2, 32);
    hitting_box = 0;
    prev_hb = 0;
    ball_jump = 0;
    store_rally(&g->rally);
}

uint32_t frame_wait_ms(const game &g, uint32_t now)
{
    int32_t V = time_step(now, g.prev_ticks);
    return V < step_min ? static_cast<uint32_t>((step_min - V) / step_units_per_ms) : 0;
}

uint32_t frame_rest_ms(const game &g)
{
    return g.slow_motion ? 105 : 5;
}

uint32_t frame_sleep_ms(const game &g, uint32_t now)
{
    uint32_t rest = frame_rest_ms(g), wait = frame_wait_ms(g, now);
    return rest > wait ? rest : wait;
}

// A flag written by a command takes the command's value.
static void write_flag(uint8_t *flag, uint8_t command, uint8_t written, uint8_t value)
{
    if (command & written)
        *flag = command & value ? 1 : 0;
}

void apply_commands(game *g, frame_commands commands)
{
    box *boxes[2] = {&g->box1, &g->box2};
    for (int i = 0; i < 2; i++) {
        box *b = boxes[i];
        uint8_t c = commands.box[i];
        write_flag(&b->mov_plus, c, command_wrote_plus, command_plus);
        write_flag(&b->mov_minus, c, command_wrote_minus, command_minus);
        write_flag(&b->jump_cmd, c, command_wrote_jump, command_jump);
        write_flag(&b->jump_key, c, command_wrote_key, command_jump);
        b->cpu = c & command_cpu ? 1 : 0;
    }
}

// The simulation: from the serve to the score.  The hand-overs come before
// the serve and the ball's flight, which never look at who plays a box.
static void simulate(game *g, uint32_t now, int32_t V, frame_commands commands, frame_events *ev)
{
    apply_commands(g, commands);
    serve_step(g, now, ev);
    ball_flight(&g->ball, V, ev);

    apply_controls(g);
    if (g->box1.cpu)
        cpu_player(&g->box1, g->ball, V, now, g->point_end_ticks, &g->dice);
    if (g->box2.cpu)
        cpu_player(&g->box2, g->ball, V, now, g->point_end_ticks, &g->dice);
    prev_hb = hitting_box;

    box_mov(&g->box1, V, now);
    box_mov(&g->box2, V, now);
    col_detection(g->box1, &g->ball, ev);
    col_detection(g->box2, &g->ball, ev);

    court_limits(&g->ball);
    point_step(g, now, ev);
}

void game_frame(game *g, uint32_t now, frame_commands commands, frame_target to,
                frame_report *report)
{
    frame_report r{};
    r.events.point_to = -1;
    load_rally(g->rally);
    int32_t V = time_step(now, g->prev_ticks);
    if (V >= step_min) {
        // However long the machine stalled, the game moves on by 50 ms at
        // most: it then runs slower than the clock.
        r.V = V > step_max ? step_max : V;
        simulate(g, now, r.V, commands, &r.events);
        if (r.events.point_to >= 0) {
            score_line(r.score_line, sizeof r.score_line, g->sc);
            if (to.score_lines) {
                fputs(r.score_line, to.score_lines);
                fflush(to.score_lines);
            }
        }
        if (to.screen16)
            compose_frame(to.screen16, to.pics, &g->sc, g->box1, g->box2, g->ball);
        g->prev_ticks = now;
    }
    store_rally(&g->rally);
    if (report)
        *report = r;
}
