// box_motion.h -- how a player's box crawls, jumps, flies and lands, keeping its area.
#pragma once

#include <cstdint>

#include "physics/world.h"

// The box's extremes of shape: 832 wide and 320 tall standing at rest, 320
// wide and 832 tall at its narrowest, so width and height alike stay within
// box_side_min..box_side_max.  Width times height stays box_area.
constexpr int32_t box_side_max = 832;
constexpr int32_t box_side_min = 320;

// Units/s of the moving edge of a crawl: the box's middle moves half as fast.
constexpr int32_t box_crawl_speed = 3840;

// One frame of motion of one box.  Called by the frame after the control
// step, box 1 then box 2, with the frame's V and millisecond tick count.
void box_mov(box *b, int32_t V, uint32_t ticks);

// The four state steps, called only by box_mov.
void box_ground_mov(box *b, int32_t V);
void box_jump(box *b, int32_t V, uint32_t ticks);
void box_fly(box *b, int32_t V);
void box_land(box *b, int32_t V);
