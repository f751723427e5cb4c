// dim.h -- the picture at half brightness, shown while the game is paused or a network match hears
// nothing from the other side.
#pragma once

#include <cstdint>

// Writes into dimmed the RGB565 pixels of frame, each of its red, green and
// blue halved (rounded down): the picture the window shows while the game
// stands paused, or while a network match has heard nothing from the other
// side for a while, drawn by the game itself.  frame is left as it is.
// Called by the window's frame when the game pauses, and by the window's
// frame of a network match.
void dim_frame(const uint16_t *frame, uint16_t *dimmed, int pixels);
