// dim.h -- the picture at half brightness, shown while the game is paused.
#pragma once

#include <cstdint>

// Writes into dimmed the RGB565 pixels of frame, each of its red, green and
// blue halved (rounded down): the picture the window shows while the game
// stands paused, drawn by the game itself.  frame is left as it is.  Called
// by the window's frame when the game pauses.
void dim_frame(const uint16_t *frame, uint16_t *dimmed, int pixels);
