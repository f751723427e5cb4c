// balls.h -- the ball of the start, placed and set moving for a test.
#pragma once

#include <cstdint>

#include "physics/world.h"

// Where a ball is and how fast it goes: world units, units/s.
struct ball_motion {
    int32_t x, y, z, vx, vy, vz;
};

// The ball of the start (no picture) at a place, with a speed.
inline ball ball_at(ball_motion m)
{
    ball b = ball_start();
    b.x = m.x;
    b.y = m.y;
    b.z = m.z;
    b.vx = m.vx;
    b.vy = m.vy;
    b.vz = m.vz;
    return b;
}

// The same at rest.
inline ball ball_at(int32_t x, int32_t y, int32_t z)
{
    return ball_at({x, y, z, 0, 0, 0});
}
