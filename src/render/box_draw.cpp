// box_draw.cpp -- drawing a player's box, its shadow, and the ball's shadow.
#include "render/box_draw.h"

#include <initializer_list>

#include "render/raster.h"
#include "render/screen.h"

uint16_t shadow_tone(uint16_t p)
{
    uint32_t r = ((p >> 11) * 85) >> 7;
    uint32_t g = (((p >> 5) & 0x3f) * 85) >> 7;
    uint32_t b = ((p & 0x1f) * 85) >> 7;
    return static_cast<uint16_t>(r << 11 | g << 5 | b);
}

void draw_box(uint16_t *screen, box b)
{
    int32_t X0 = b.x_min, X1 = b.x_max, Y0 = b.y_min, Y1 = b.y_max, Z0 = b.z_min, Z1 = b.z_max;

    // The eight corners on the screen; the one at (X0, Y0, Z0) stays hidden.
    struct point {
        int32_t x, y;
    };
    auto at = [](int32_t x, int32_t y, int32_t z) {
        return point{coord_convX(x, y, z), coord_convY(x, y, z)};
    };
    point p100 = at(X1, Y0, Z0), p101 = at(X1, Y0, Z1), p001 = at(X0, Y0, Z1);
    point p110 = at(X1, Y1, Z0), p111 = at(X1, Y1, Z1), p011 = at(X0, Y1, Z1);
    point p010 = at(X0, Y1, Z0);

    // The three visible faces, darkest first: the side at X1, the side at Z1, the top.
    fill_polygon(screen, p101.x, p101.y, p100.x, p100.y, p110.x, p110.y, p111.x, p111.y,
                 b.colours[0]);
    fill_polygon(screen, p101.x, p101.y, p001.x, p001.y, p011.x, p011.y, p111.x, p111.y,
                 b.colours[1]);
    fill_polygon(screen, p111.x, p111.y, p011.x, p011.y, p010.x, p010.y, p110.x, p110.y,
                 b.colours[2]);

    // The nearest top corner catches the light; the silhouette is outlined.
    draw_line(screen, p101.x, p101.y, p111.x, p111.y, white);
    draw_line(screen, p110.x, p110.y, p111.x, p111.y, white);
    draw_line(screen, p011.x, p011.y, p111.x, p111.y, white);
    draw_line(screen, p101.x, p101.y, p100.x, p100.y, black);
    draw_line(screen, p110.x, p110.y, p100.x, p100.y, black);
    draw_line(screen, p110.x, p110.y, p010.x, p010.y, black);
    draw_line(screen, p011.x, p011.y, p010.x, p010.y, black);
    draw_line(screen, p011.x, p011.y, p001.x, p001.y, black);
    draw_line(screen, p101.x, p101.y, p001.x, p001.y, black);
}

void box_shadow(uint16_t *screen, box b)
{
    // The light falls slanting along +x: a point at height h casts its
    // shadow h / 2 further along x.
    int32_t X0s = b.x_min + (b.y_min >> 1);
    int32_t X1s = b.x_max + (b.y_max >> 1);
    int32_t ax = coord_convX(X1s, 0, b.z_max), ay = coord_convY(X1s, 0, b.z_max);
    int32_t bx = coord_convX(X1s, 0, b.z_min), by = coord_convY(X1s, 0, b.z_min);
    int32_t cx = coord_convX(X0s, 0, b.z_min), cy = coord_convY(X0s, 0, b.z_min);
    int32_t dx = coord_convX(X0s, 0, b.z_max), dy = coord_convY(X0s, 0, b.z_max);
    polygon_spans(ax, ay, bx, by, cx, cy, dx, dy);
    paint_spans(screen, [](uint16_t &p) { p = shadow_tone(p); });
}

void ball_shadow(uint16_t *screen, const uint32_t *background, ball bl)
{
    // Straight under the ball, whatever its height.
    int32_t c = coord_convX(bl.x, 0, bl.z);
    int32_t r = coord_convY(bl.x, 0, bl.z);
    if (r < 0 || r >= screen_h)
        return;
    // The tone comes from the bare court, so the spot looks the same over a
    // player's shadow as over open ground.
    for (int32_t col : {c - 1, c}) {
        if (col >= 0 && col < screen_w)
            screen[r * screen_w + col] =
                shadow_tone(static_cast<uint16_t>(background[r * screen_w + col] >> 16));
    }
}
