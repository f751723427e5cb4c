// icon.h -- the game's icon, painted by the game itself: the desktop's icons and the window's.
#pragma once

#include <cstdint>

#include "render/pictures.h"

// The sizes the icon is made at for the desktop (hicolor's usual application
// sizes); the window's is icon_window_size, a crop of the picture at one
// screen pixel each.
constexpr int icon_sizes[] = {16, 24, 32, 48, 64, 128, 256};
constexpr int icon_window_size = 32;

// Paints the icon, size by size pixels of 8-bit R, G, B and A (opacity), rows
// from the top, into rgba: a moment of a rally composed from the game's
// pictures, box 1 in the air with the ball leaving its face, resampled by
// area from a square of the back buffer, its corners rounded off with
// opacity.  Integer arithmetic only: the same pictures always give the same
// bytes.  Called by the icon generator for the desktop's icons and by
// SDL_main for the window's.
void draw_icon(const pictures *pics, int size, uint8_t *rgba);
