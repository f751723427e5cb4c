// icon.cpp -- the game's icon: a moment of a rally, cut square, at any size.
#include "render/icon.h"

#include <cstddef>
#include <vector>

#include "physics/world.h"
#include "render/compose.h"
#include "render/screen.h"

// The square of the back buffer that makes the icon: box 1, the ball and the
// court's corner.
constexpr int crop_x = 13, crop_y = 38, crop_size = 32;

// A moment of a rally: box 1 has jumped at its end line (narrow and tall,
// its area kept) and the ball leaves its face towards the net, nearer the
// viewer than the box and so drawn over it.
static void compose_scene(const pictures *pics, uint16_t *screen)
{
    box b1 = box_start(1, 128);
    box b2 = box_start(2, 128);
    b1.x_min = -208;
    b1.x_max = 208;
    b1.y_min = 96;
    b1.y_max = 96 + 640; // 416 wide and 640 tall: the same area as at rest
    b1.state = st_fly;

    ball bl = ball_start();
    bl.x = 64;
    bl.y = 480;
    bl.z = -2624;

    score sc{}; // the board lies outside the icon
    compose_frame(screen, pics, &sc, b1, b2, bl);
}

// The RGB565 pixel as 8-bit channels, the low bits repeating the high ones.
static void channels(uint16_t p, int out[3])
{
    int r = p >> 11, g = (p >> 5) & 0x3f, b = p & 0x1f;
    out[0] = r << 3 | r >> 2;
    out[1] = g << 2 | g >> 4;
    out[2] = b << 3 | b >> 2;
}

// The colour of icon pixel (x, y), resampled by area: output pixel i covers
// source columns [i * crop / size, (i + 1) * crop / size), and each source
// pixel counts with the part of it that is covered.  Counted in units of
// 1 / size of a source pixel, the weights along one axis add up to
// crop_size.
static void resample(const uint16_t *screen, int size, int x, int y, uint8_t out[3])
{
    auto overlap = [size](int o, int src) {
        int a = o * crop_size, b = a + crop_size; // the output pixel
        int c = src * size, d = c + size;         // the source pixel
        int lo = a > c ? a : c, hi = b < d ? b : d;
        return hi > lo ? hi - lo : 0;
    };
    int total = crop_size * crop_size;
    int sum[3] = {0, 0, 0};
    for (int sy = y * crop_size / size; sy < crop_size && sy * size < (y + 1) * crop_size; sy++) {
        int wy = overlap(y, sy);
        for (int sx = x * crop_size / size; sx < crop_size && sx * size < (x + 1) * crop_size;
             sx++) {
            int w = wy * overlap(x, sx);
            int c[3];
            channels(screen[(crop_y + sy) * screen_w + crop_x + sx], c);
            for (int k = 0; k < 3; k++)
                sum[k] += w * c[k];
        }
    }
    for (int k = 0; k < 3; k++)
        out[k] = static_cast<uint8_t>((sum[k] + total / 2) / total);
}

// Opacity of a pixel of the rounded square: the corners are quarter circles
// of radius size / 8, measured on a 4 by 4 grid inside each pixel.
static uint8_t corner_alpha(int size, int x, int y)
{
    int r = size / 8;
    if (r == 0)
        return 255;
    int inside = 0;
    for (int sy = 0; sy < 4; sy++) {
        for (int sx = 0; sx < 4; sx++) {
            // The sample point in eighths of a pixel.
            int px = x * 8 + sx * 2 + 1, py = y * 8 + sy * 2 + 1;
            int cx = px < r * 8 ? r * 8 : px > (size - r) * 8 ? (size - r) * 8 : px;
            int cy = py < r * 8 ? r * 8 : py > (size - r) * 8 ? (size - r) * 8 : py;
            int dx = px - cx, dy = py - cy;
            if (dx * dx + dy * dy <= r * 8 * r * 8)
                inside++;
        }
    }
    return static_cast<uint8_t>((inside * 255 + 8) / 16);
}

void draw_icon(const pictures *pics, int size, uint8_t *rgba)
{
    std::vector<uint16_t> screen(screen_w * screen_h);
    compose_scene(pics, screen.data());
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            uint8_t *p = rgba + (static_cast<size_t>(y) * size + x) * 4;
            resample(screen.data(), size, x, y, p);
            p[3] = corner_alpha(size, x, y);
        }
}
