// strike.cpp -- choosing a stroke's slope and speed from the ballistics table.
#include "physics/strike.h"

// Not built yet.
int32_t dir_norm(int32_t) { return 256; }
void ball_throw(ball *, box, int32_t) {}
