// raster.cpp -- projection, the line walk, spans and polygon fills.
#include "render/raster.h"

#include <initializer_list>

#include "render/screen.h"

int32_t fa[fa_size];

void coord_conv(int32_t x, int32_t y, int32_t z, int32_t *sx, int32_t *sy)
{
    *sx = coord_convX(x, y, z);
    *sy = coord_convY(x, y, z);
}

int32_t coord_convX(int32_t x, int32_t, int32_t z)
{
    return (z - x + center_x) >> 6;
}

int32_t coord_convY(int32_t x, int32_t y, int32_t z)
{
    return ((x >> 1) - y + (z >> 1) + center_y) >> 6;
}

// The walk from (x0, y0) to (x1, y1) that lines and span edges share; visit
// is called on every point, the start first and the end last.  The error
// terms start unevenly, so the walk from one end is not the mirror of the
// walk from the other: every caller keeps the direction of its edges fixed.
template <typename Visit>
static inline void line_walk(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Visit visit)
{
    int32_t x = x0, y = y0;
    visit(x, y);
    if (x0 == x1) {
        int32_t step = y1 > y0 ? 1 : -1;
        while (y != y1) {
            y += step;
            visit(x, y);
        }
        return;
    }
    if (y0 == y1) {
        int32_t step = x1 > x0 ? 1 : -1;
        while (x != x1) {
            x += step;
            visit(x, y);
        }
        return;
    }
    int32_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
    int32_t dy = y1 > y0 ? y1 - y0 : y0 - y1;
    int32_t step_x = x1 > x0 ? 1 : -1;
    int32_t step_y = y1 > y0 ? 1 : -1;
    int32_t n = dx >= dy ? dx : dy;
    int32_t err_x = dx >= dy ? 0 : dy >> 1;
    int32_t err_y = dx >= dy ? dx >> 1 : 0;
    for (int32_t i = 0; i < n; i++) {
        err_y += dy;
        if (err_y >= n) {
            err_y -= n;
            y += step_y;
        }
        err_x += dx;
        if (err_x >= n) {
            err_x -= n;
            x += step_x;
        }
        visit(x, y);
    }
}

void draw_line(uint16_t *screen, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour)
{
    line_walk(x0, y0, x1, y1, [screen, colour](int32_t x, int32_t y) {
        if (x >= 0 && x < screen_w && y >= 0 && y < screen_h)
            screen[y * screen_w + x] = colour;
    });
}

void draw_line_array(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    line_walk(x0, y0, x1, y1, [](int32_t x, int32_t y) {
        if (y < 0 || y >= screen_h)
            return;
        int32_t *span = &fa[3 + 2 * y];
        if (x < span[0])
            span[0] = x;
        if (x > span[1])
            span[1] = x;
    });
}

void polygon_spans(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   int32_t x3, int32_t y3)
{
    int32_t first = y0, last = y0;
    for (int32_t y : {y1, y2, y3}) {
        if (y < first)
            first = y;
        if (y > last)
            last = y;
    }
    int32_t end = last + 1 > screen_h ? screen_h : last + 1;
    fa[0] = first;
    fa[1] = end;
    for (int32_t r = first < 0 ? 0 : first; r < end; r++) {
        fa[3 + 2 * r] = screen_w;
        fa[4 + 2 * r] = -1;
    }
    // Edge order and directions fix the exact outline.
    draw_line_array(x0, y0, x1, y1);
    draw_line_array(x2, y2, x1, y1);
    draw_line_array(x2, y2, x3, y3);
    draw_line_array(x0, y0, x3, y3);
}

void fill_polygon(uint16_t *screen, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                  int32_t y2, int32_t x3, int32_t y3, uint16_t colour)
{
    polygon_spans(x0, y0, x1, y1, x2, y2, x3, y3);
    paint_spans(screen, [colour](uint16_t &p) { p = colour; });
}
