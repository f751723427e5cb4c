// ball_flight.cpp -- the ball's free flight and the court's end walls.
#include "game/ball_flight.h"

// Not built yet.
void ball_flight(ball *, int32_t) {}
void court_limits(ball *) {}
