// compose.h -- painting one whole frame into the back buffer.
#pragma once

#include <cstdint>

#include "assets/pictures.h"
#include "game/game.h"

// Background, score board, shadows, then the two players and the ball in the
// order that where the ball is decides.  Called once per frame before present.
void compose_frame(uint16_t *screen, const pictures *pics, const score *sc, box b1, box b2,
                   ball bl);
