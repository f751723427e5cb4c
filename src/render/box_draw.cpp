// box_draw.cpp -- drawing a player's box, its shadow, and the ball's shadow.
#include "render/box_draw.h"

// Not built yet.
void draw_box(uint16_t *, box) {}
void box_shadow(uint16_t *, box) {}
void ball_shadow(uint16_t *, const uint32_t *, ball) {}
