// match.cpp -- serving, deciding points and keeping the score.
#include "game/match.h"

#include <cstdio>

#include "physics/broken_rules.h"
#include "physics/strike.h"

// The serve is played from 128 in front of the server's face, low.
constexpr int32_t serve_height = 192;
constexpr int32_t serve_distance = 2688;

// A dead ball on box 1's side close to the net brings the serve at once.
constexpr int32_t early_serve_far = -767;
constexpr int32_t early_serve_near = -1;

void serve_step(game *g, uint32_t now, frame_events *ev)
{
    if (g->point_end_ticks == 0)
        return; // a rally is in play
    int32_t since_point = static_cast<int32_t>(now - g->point_end_ticks);
    bool near_net = g->ball.z >= early_serve_far && g->ball.z <= early_serve_near;
    if (since_point <= serve_pause && !near_net)
        return;

    service = 1;
    tgt_x = (dice_draw(&g->dice) % 1024) - 512;

    // One player serves a whole game and the service changes with every
    // game; box 2 serves first in every set.
    bool box1_serves = (g->sc.games[0] + g->sc.games[1]) % 2 == 1;
    const box &server = box1_serves ? g->box1 : g->box2;
    g->ball.x = (server.x_min + server.x_max) >> 1;
    g->ball.y = serve_height;
    g->ball.z = box1_serves ? -serve_distance : serve_distance;
    ball_throw(&g->ball, server, 32);
    if (box1_serves)
        g->ball.vz = -g->ball.vz; // strokes are computed towards negative z

    hitting_box = 0;
    g->point_end_ticks = 0;
    if (ev)
        ev->served = 1;
}

int point_winner(int32_t z)
{
    if (z > end_line)
        return 0;
    if (z < -end_line)
        return 1;
    return -1;
}

void score_point(score *sc, int w)
{
    int l = 1 - w;
    int8_t *p = sc->points;
    if (p[w] < 3) {
        p[w]++;
    } else if (p[w] == 3 && p[l] < 3) {
        p[w] = p[l] = 0;
        sc->games[w]++;
    } else if (p[w] == 3 && p[l] == 3) {
        p[w] = 4; // advantage
    } else if (p[w] == 3) {
        p[l] = 3; // the other loses the advantage: deuce again
    } else {
        p[w] = p[l] = 0; // the advantage converted
        sc->games[w]++;
    }

    if (sc->games[w] > 5 && sc->games[w] - sc->games[l] > 1) {
        sc->games[0] = sc->games[1] = 0;
        sc->sets[w]++;
    }
}

int score_line(char *out, size_t size, const score &sc)
{
    return snprintf(out, size, "%s - %s\t%d - %d\t%d - %d\n", score_names[sc.points[0]],
                    score_names[sc.points[1]], sc.games[0], sc.games[1], sc.sets[0], sc.sets[1]);
}

void point_step(game *g, uint32_t now, frame_events *ev)
{
    if (g->point_end_ticks != 0)
        return; // the pause: the dead ball changes nothing
    int w = point_winner(g->ball.z);
    if (w < 0)
        return;
    if (rule_broken(rule_point_to_loser))
        w = 1 - w;

    score_point(&g->sc, w);
    g->point_end_ticks = now;
    if (ev)
        ev->point_to = static_cast<int8_t>(w);
}
