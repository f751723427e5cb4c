// collision.cpp -- strike face, aim, and bounces off a player's other faces.
#include "physics/collision.h"

// Not built yet.
void col_detection(box, ball *) {}
