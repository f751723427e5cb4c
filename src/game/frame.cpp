// frame.cpp -- setting up a match and simulating one frame of it.
#include <cstdlib>

#include "game/ball_flight.h"
#include "game/cpu_player.h"
#include "game/game.h"
#include "game/keyboard.h"
#include "game/match.h"
#include "physics/box_motion.h"
#include "physics/collision.h"
#include "physics/strike.h"

const char *const score_names[5] = {"0", "15", "30", "40", "A"};

void game_setup(game *g, uint32_t ticks)
{
    *g = game{};
    int32_t frac1 = rand() % 256;
    int32_t frac2 = rand() % 256;
    g->box1 = box_start(1, frac1);
    g->box2 = box_start(2, frac2);
    g->ball = ball_start();
    g->prev_ticks = ticks - 15;

    // The match opens with the ball already in flight from box 2's end,
    // aimed at the middle; this is not a serve.
    service = 0;
    tgt_x = 0;
    ball_throw(&g->ball, g->box2, 32);
    hitting_box = 0;
    prev_hb = 0;
    ball_jump = 0;
    g->point_end_ticks = 0;
}

void frame_simulate(game *g, uint32_t now, int32_t V)
{
    serve_step(g, now);
    ball_flight(&g->ball, V);

    apply_controls(g);
    if (g->box1.cpu)
        cpu_player(&g->box1, g->ball, V, now, g->point_end_ticks);
    if (g->box2.cpu)
        cpu_player(&g->box2, g->ball, V, now, g->point_end_ticks);
    prev_hb = hitting_box;

    box_mov(&g->box1, V, now);
    box_mov(&g->box2, V, now);
    col_detection(g->box1, &g->ball);
    col_detection(g->box2, &g->ball);

    court_limits(&g->ball);
    point_step(g, now);
}
