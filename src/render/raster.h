// raster.h -- projection of the court onto the back buffer, clipped lines and filled
// quadrilaterals.
#pragma once

#include <cstdint>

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
// the box shadow scan what it leaves.
void polygon_spans(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   int32_t x3, int32_t y3);

// Fills the convex quadrilateral with corners 0..3 in outline order, clipped
// to the screen.  Called by draw_box.
void fill_polygon(uint16_t *screen, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                  int32_t y2, int32_t x3, int32_t y3, uint16_t colour);
