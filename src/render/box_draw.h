// box_draw.h -- players as shaded solids, their shadows and the ball's shadow.
#pragma once

#include <cstdint>

#include "physics/world.h"

// An RGB565 colour in shadow: each channel times 85/128, about two thirds.
// White becomes 0xa534.
uint16_t shadow_tone(uint16_t colour);

// Draws the box as a solid: its side at x_max, its side at z_max and its top,
// filled with colours[0..2], the three edges at the nearest top corner in
// white, the silhouette in black.  Called by compose_frame.
void draw_box(uint16_t *screen, box b);

// Darkens the ground the box shades: the light slants along +x, so the
// shadow reaches half the height further along x.  Uses fa.
void box_shadow(uint16_t *screen, box b);

// Two pixels of shadow on the ground under the ball, in the shadow tone of
// the background picture there.  background must hold at least 150 by 120
// pixels; it is read as 150 to a row.
void ball_shadow(uint16_t *screen, const uint32_t *background, ball bl);
