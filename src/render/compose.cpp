// compose.cpp -- the order in which a frame is painted.
#include "render/compose.h"

// Not built yet.
void compose_frame(uint16_t *, const pictures *, const score *, box, box, ball) {}
