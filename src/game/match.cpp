// match.cpp -- serving, deciding points and keeping the score.
#include "game/match.h"

// Not built yet.
void serve_step(game *, uint32_t) {}
void point_step(game *, uint32_t) {}
