// compose.cpp -- the order in which a frame is painted.
#include "render/compose.h"

#include <cstddef>

#include "render/box_draw.h"
#include "render/raster.h"
#include "render/screen.h"
#include "render/sprite.h"

// The colours of n picture words (RGB565 in the upper half) into n screen
// pixels.  Blocks of a fixed count let the compiler use vector instructions.
static void copy_colours(uint16_t *dst, const uint32_t *src, size_t n)
{
    constexpr size_t block = 16;
    size_t i = 0;
    for (; i + block <= n; i += block)
        for (size_t k = 0; k < block; k++)
            dst[i + k] = static_cast<uint16_t>(src[i + k] >> 16);
    for (; i < n; i++)
        dst[i] = static_cast<uint16_t>(src[i] >> 16);
}

void draw_background(uint16_t *screen, const image *background)
{
    int32_t dx = screen_w / 2 - (background->width >> 1); // screen column of picture column 0
    int32_t dy = screen_h / 2 - (background->height >> 1);
    int32_t c0 = dx < 0 ? 0 : dx;
    int32_t c1 = dx + background->width < screen_w ? dx + background->width : screen_w;
    int32_t r0 = dy < 0 ? 0 : dy;
    int32_t r1 = dy + background->height < screen_h ? dy + background->height : screen_h;
    if (c0 >= c1)
        return;
    for (int32_t r = r0; r < r1; r++) {
        const uint32_t *src = background->pixels + (r - dy) * background->width + (c0 - dx);
        copy_colours(screen + r * screen_w + c0, src, static_cast<size_t>(c1 - c0));
    }
}

// Games and sets show their last decimal digit.  The counters only grow; read
// as unsigned, no count can pick a negative index.
static inline uint32_t last_digit(int32_t count)
{
    return static_cast<uint32_t>(count) % 10;
}

void compose_frame(uint16_t *screen, const pictures *pics, const score *sc, box b1, box b2, ball bl)
{
    draw_background(screen, &pics->background);

    for (int i = 0; i < 2; i++) {
        const image_mask &name = pics->point_pics[sc->points[i]];
        score_blit(screen, name.pixels, name.width, name.height, board_points[i].x,
                   board_points[i].y);
    }
    for (int i = 0; i < 2; i++) {
        const image_mask &digit = pics->digit_pics[last_digit(sc->games[i])];
        score_blit(screen, digit.pixels, digit.width, digit.height, board_games[i].x,
                   board_games[i].y);
    }
    for (int i = 0; i < 2; i++) {
        const image_mask &digit = pics->digit_pics[last_digit(sc->sets[i])];
        score_blit(screen, digit.pixels, digit.width, digit.height, board_sets[i].x,
                   board_sets[i].y);
    }

    // Shadows lie on the ground and the board, under everything else.
    box_shadow(screen, b1);
    box_shadow(screen, b2);
    ball_shadow(screen, pics->background.pixels, bl);

    // No depth buffer: the ball goes before, between or after the players.
    // It is past a box when it is beyond the box's highest value on any axis,
    // that is nearer the viewer or above the top.
    auto past = [&bl](const box &b) { return bl.x > b.x_max || bl.y > b.y_max || bl.z > b.z_max; };
    bool past1 = past(b1), past2 = past(b2);
    const image &sprite = pics->ball;
    auto draw_ball = [screen, &bl, &sprite] {
        if (!sprite.pixels)
            return;
        blit_center(screen, sprite.pixels, sprite.width, sprite.height,
                    static_cast<int16_t>(coord_convX(bl.x, bl.y, bl.z)),
                    static_cast<int16_t>(coord_convY(bl.x, bl.y, bl.z)), 1);
    };
    if (!past1)
        draw_ball();
    draw_box(screen, b1);
    if (past1 && !past2)
        draw_ball();
    draw_box(screen, b2);
    if (past1 && past2)
        draw_ball();
}
