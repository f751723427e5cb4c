// box_motion.h -- how a player's box crawls, jumps, flies and lands, keeping its area.
#pragma once

#include <cstdint>

#include "physics/world.h"

// One frame of motion of one box.  Called by the frame after the control
// step, box 1 then box 2, with the frame's V and millisecond tick count.
void box_mov(box *b, int32_t V, uint32_t ticks);

// The four state steps, called only by box_mov.
void box_ground_mov(box *b, int32_t V);
void box_jump(box *b, int32_t V, uint32_t ticks);
void box_fly(box *b, int32_t V);
void box_land(box *b, int32_t V);
