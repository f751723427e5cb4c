// match.h -- the serve, the end of a point, and tennis scoring.
#pragma once

#include <cstdint>

#include "game/game.h"

// Serves when a point has ended and its pause is over.  Called by the frame
// before the ball flies.
void serve_step(game *g, uint32_t now);

// Decides a point once the ball has passed an end line, updates the score and
// prints it.  Called by the frame after the court limits.
void point_step(game *g, uint32_t now);
