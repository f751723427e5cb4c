// ball_flight.h -- the ball under gravity and drag, its bounce, and the end walls.
#pragma once

#include <cstdint>

#include "physics/world.h"

// The end walls behind box 1 and box 2, along z: the ball never passes them.
constexpr int32_t end_wall_1 = -3840;
constexpr int32_t end_wall_2 = 5760;

// Moves the ball by one step V, remembering where it was (collision
// detection follows its path from there); bounces it on the court with the
// bounce sound, noted in ev (if given).  Called by the frame right after the
// serve.
void ball_flight(ball *bl, int32_t V, frame_events *ev = nullptr);

// Holds the ball between the end walls behind the players, taking most of
// its speed.  Called by the frame after collision detection, before the
// point is decided.
void court_limits(ball *bl);
