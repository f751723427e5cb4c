// raster.h -- projection of the court onto the back buffer, clipped lines and filled
// quadrilaterals.
#pragma once

#include <cstdint>

#include "render/screen.h"

// The court origin (0, 0, 0) lands on pixel (74, 82).
constexpr int32_t center_x = 4768;
constexpr int32_t center_y = 5280;

// Column and row of a world point: a step of 64 in z moves one pixel right
// and half down, 64 in x one pixel left and half down, 64 in y one pixel up.
void coord_conv(int32_t x, int32_t y, int32_t z, int32_t *sx, int32_t *sy);
int32_t coord_convX(int32_t x, int32_t y, int32_t z);
int32_t coord_convY(int32_t x, int32_t y, int32_t z);

// Span table of the polygon being built: [0] first row, [1] end row (one
// past the last, at most 120), [2] unused, [3 + 2r] and [4 + 2r] the leftmost
// and rightmost column recorded on row r (150 and -1 when none).
constexpr int fa_size = 243;
extern int32_t fa[fa_size];

// Line from (x0, y0) to (x1, y1), both ends included, only on-screen pixels written.
void draw_line(uint16_t *screen, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);

// Walks the same pixels as draw_line and widens the spans of fa instead.
void draw_line_array(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Records the spans of the convex quadrilateral with corners 0..3 in outline
// order into fa: first and end row, the rows between them reset (those on
// the screen), then the edges 0->1, 2->1, 2->3 and 0->3.  fill_polygon and
// the box shadow scan what it leaves, with paint_spans.
void polygon_spans(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   int32_t x3, int32_t y3);

// Gives every pixel of the spans in fa, clipped to the screen, to paint (a
// uint16_t & it may change): a row with no span recorded (150 and -1) has none.
template <typename Paint> inline void paint_spans(uint16_t *screen, Paint paint)
{
    for (int32_t r = fa[0] < 0 ? 0 : fa[0]; r < fa[1]; r++) {
        int32_t left = fa[3 + 2 * r], right = fa[4 + 2 * r];
        if (left < 0)
            left = 0;
        if (right >= screen_w)
            right = screen_w - 1;
        uint16_t *row = screen + r * screen_w;
        for (int32_t c = left; c <= right; c++)
            paint(row[c]);
    }
}

// Fills the convex quadrilateral with corners 0..3 in outline order, clipped
// to the screen.  Called by draw_box.
void fill_polygon(uint16_t *screen, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                  int32_t y2, int32_t x3, int32_t y3, uint16_t colour);
