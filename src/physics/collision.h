// collision.h -- the ball against one player's box: strokes and bounces.
#pragma once

#include "physics/world.h"

// The ball is a point; every face of a box is pushed out by its radius, and
// a stroke leaves the ball that far in front of the striker's face.
constexpr int32_t ball_radius = 64;

// Strikes the ball if its path this frame crossed the box's net-side face,
// or bounces it off the face it entered by.  Called by the frame for box 1,
// then box 2, after both boxes have moved.
void col_detection(box b, ball *bl);

// The same, noting a stroke in ev (struck_by, the box's id).  Called by the
// frame.
void col_detection(box b, ball *bl, frame_events *ev);
