// box_draw.h -- players as shaded solids, their shadows and the ball's shadow.
#pragma once

#include <cstdint>

#include "physics/world.h"

void draw_box(uint16_t *screen, box b);
void box_shadow(uint16_t *screen, box b);
void ball_shadow(uint16_t *screen, const uint32_t *background, ball bl);
