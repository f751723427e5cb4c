// strike.h -- a stroke: the ball's new velocity, aimed at tgt_x on the far end line.
#pragma once

#include <cstdint>

#include "physics/world.h"

// Divisor of the launch direction for slope term o: trunc(256 * sqrt(1 + 2^(o / 256))).
int32_t dir_norm(int32_t o);

// Gives the ball the velocity of a stroke by the box towards negative z, with
// an angle step of at least min_k, aimed at tgt_x on the far line; sets
// ball_jump when the stroke is a lob.  The ballistics table must be loaded.
// Called at start-up, by the serve and by collision detection; callers for
// box 1 negate vz afterwards.
void ball_throw(ball *bl, box b, int32_t min_k);
