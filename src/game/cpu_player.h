// cpu_player.h -- the computer playing one box.
#pragma once

#include <cstdint>

#include "game/dice.h"
#include "physics/world.h"

// How far box motion moves a crawling box's edge in a step V (units).
inline int32_t crawl_step(int32_t V)
{
    return (3840 * V) >> 16;
}

// The point across the box's width that the computer brings to tgt_x:
// ai_frac 256ths of the width from x_min.
inline int32_t aim_point(const box &b)
{
    return b.x_min + (((b.x_max - b.x_min) * b.ai_frac) >> 8);
}

// Sets the box's command flags for this frame, as a player at the keys would.
// Called by the control step, box 1 first, for each box under the computer,
// with a copy of the ball, the frame's step V and clock, and the time the
// last point ended (0 in a rally).  Draws new parameters (three draws of the
// match's dice, rand() when dice is null) after every change of hitting_box,
// which it may set itself from the ball's direction, and one draw in each
// rally frame in which the ball is at its face.
void cpu_player(box *b, ball bl, int32_t V, uint32_t now, uint32_t point_end_ticks,
                match_dice *dice = nullptr);
