// ball_flight.h -- the ball under gravity and drag, its bounce, and the end walls.
#pragma once

#include <cstdint>

#include "physics/world.h"

// Moves the ball by one step V, remembering where it was; bounces it on the court.
void ball_flight(ball *bl, int32_t V);

// Holds the ball between the end walls; run after collision detection.
void court_limits(ball *bl);
