// game.h -- the state of a match and the simulation half of a frame.
#pragma once

#include <cstdint>

#include "physics/world.h"

// The tennis score; index 0 is box 1, index 1 box 2.
struct score {
    int8_t points[2];  // 0, 1, 2, 3 for "0", "15", "30", "40"; 4 for advantage
    int32_t games[2];  // games in the current set
    int32_t sets[2];   // sets won since the start; only grow, so wider than a byte
};

extern const char *const score_names[5];  // "0", "15", "30", "40", "A"

// Everything the frame loop keeps from one frame to the next, apart from the
// pictures and the pixel buffers.
struct game {
    box box1;                  // negative z, the computer's at start-up
    box box2;                  // positive z, the keyboard's at start-up
    struct ball ball;
    score sc;
    uint32_t point_end_ticks;  // now of the frame that decided the last point; 0 in a rally
    uint32_t prev_ticks;       // now of the previous frame
    uint8_t quit;              // Escape or a close request: leave after this frame
    uint8_t slow_motion;       // D is held
    uint8_t cpu_toggle_1;      // U pressed: hand box 1 between keyboard and computer
    uint8_t cpu_toggle_2;      // I pressed: the same for box 2
};

// Smallest and largest time step of a frame (15 and 50 ms).
constexpr int32_t step_min = 990;
constexpr int32_t step_max = 3300;

// The time step of a frame whose clock reads now, from the previous frame's:
// 66 units a millisecond.  Below step_min the frame must wait.
inline int32_t time_step(uint32_t now, uint32_t prev_ticks)
{
    uint32_t ms = now - prev_ticks;
    if (ms > 1000)  // a long stall is capped anyway; keep the product in range
        ms = 1000;
    return static_cast<int32_t>(ms) * 66;
}

// Sets up a new match: score, the two boxes (two rand() draws), the ball and
// its opening stroke from box 2, with the clock at ticks.  The ballistics
// table must be loaded.
void game_setup(game *g, uint32_t ticks);

// The simulation of one frame, from the serve to the score (no window, no
// sound device needed): serve, ball flight, control, box motion, collisions,
// court limits, point decision.
void frame_simulate(game *g, uint32_t now, int32_t V);
