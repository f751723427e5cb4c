// court_view.h -- where the window shows each box: the tops of the two players found in a picture
// of the court read back from the screen.
#pragma once

#include <algorithm>

#include "physics/world.h"
#include "render/raster.h"
#include "render/screen.h"
#include "support/game_window.h"

// The projection puts a point at height y over z on the pixels where
// 32 c + 64 r is about z + 7664 - y (a step of 64 along x moves one column
// left and half a row down).  A box's top is 320 to about 2200 high, so the
// top of box 1 (z -3136..-2816) and that of box 2 (z 2816..3136) each lie in
// their own band of the screen.
inline int band_of(int c, int r)
{
    constexpr int o = center_x / 2 + center_y; // 7664
    int s = 32 * c + 64 * r;
    if (s >= -3136 + o - 2200 - 128 && s <= -2816 + o - 320 + 128)
        return 1;
    if (s >= 2816 + o - 2200 - 128 && s <= 3136 + o - 320 + 128)
        return 2;
    return 0;
}

// Where a box's top face is seen: its pixels of the top colour that the
// court does not have there.  The middle column is where the box stands
// across the court, whatever its shape: the top spans the columns of
// z - x over the box's x and z, so its middle is that of the box's centre.
// The rows depend on its height as well.
struct top_face {
    int count = 0;
    double col = 0, row = 0; // the middle
    int highest_row = screen_h;
    int leftmost_col = screen_w;
};

// A box at rest shows 16 (320 wide, 832 tall) to 56 (832 wide) pixels of its
// top when the whole of it is on the screen; the ball may hide a few.
constexpr int whole_top = 12;

inline top_face top_of(const picture &p, const picture &court, int which, int *stray = nullptr)
{
    const uint16_t top = box_start(1, 0).colours[2];
    top_face t;
    for (int r = 0; r < screen_h; r++)
        for (int c = 0; c < screen_w; c++) {
            int i = r * screen_w + c;
            if (p[i] != top || court[i] == top)
                continue;
            int b = band_of(c, r);
            if (b == 0 && stray)
                (*stray)++;
            if (b != which)
                continue;
            t.count++;
            t.col += c;
            t.row += r;
            t.highest_row = std::min(t.highest_row, r);
            t.leftmost_col = std::min(t.leftmost_col, c);
        }
    if (t.count) {
        t.col /= t.count;
        t.row /= t.count;
    }
    return t;
}
