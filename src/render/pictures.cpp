// pictures.cpp -- loading the game's pictures and refusing those it cannot draw safely.
#include "render/pictures.h"

#include <cstdio>
#include <cstdlib>

#include "assets/png_load.h"
#include "render/compose.h"
#include "render/screen.h"
#include "render/sprite.h"

// Loads one picture.  When it fails, makes sure that exactly one line on
// standard error names the file: the loader's own line does for most
// failures, but not for a file that is no PNG (its message goes to standard
// output) nor for a failed allocation (its message names the buffer).
static void *load(const char *name, uint16_t *width, uint16_t *height, int mode)
{
    uint8_t stride_shift = 0;
    png_status why = png_ok;
    void *pixels = load_png_file(name, width, height, &stride_shift, mode, &why);
    if (!pixels && why == png_not_png)
        fprintf(stderr, "%s: not a PNG file\n", name);
    else if (!pixels && why == png_no_memory)
        fprintf(stderr, "%s: not enough memory to load it\n", name);
    return pixels;
}

// A score-board picture must have its group's size and fit its place on the
// board: up to the next column and the other player's row, and on the screen.
static bool board_picture_fits(const char *name, const image_mask &pic, const char *first_name,
                               const image_mask &first, int32_t max_w, int32_t max_h,
                               const char *group)
{
    if (pic.width != first.width || pic.height != first.height) {
        fprintf(stderr, "%s: %d by %d pixels, but %s is %d by %d: the %s must all be one size\n",
                name, pic.width, pic.height, first_name, first.width, first.height, group);
        return false;
    }
    if (pic.width > max_w || pic.height > max_h) {
        fprintf(stderr,
                "%s: %d by %d pixels is too large for its place on the score board "
                "(at most %d by %d)\n",
                name, pic.width, pic.height, max_w, max_h);
        return false;
    }
    return true;
}

static int32_t smaller(int32_t a, int32_t b)
{
    return a < b ? a : b;
}

static bool load_all(pictures *p)
{
    image &bg = p->background;
    bg.pixels = static_cast<uint32_t *>(load("background.png", &bg.width, &bg.height, 5));
    if (!bg.pixels)
        return false;
    if (bg.width < screen_w || bg.height < screen_h) {
        fprintf(stderr, "background.png: %d by %d pixels is smaller than the %d by %d screen\n",
                bg.width, bg.height, screen_w, screen_h);
        return false;
    }

    image &ball = p->ball;
    image_mask &alpha = p->ball_alpha;
    ball.pixels = static_cast<uint32_t *>(load("ball.png", &ball.width, &ball.height, 5));
    if (!ball.pixels)
        return false;
    alpha.pixels = static_cast<uint8_t *>(load("ball_alpha.png", &alpha.width, &alpha.height, 2));
    if (!alpha.pixels)
        return false;
    if (alpha.width != ball.width || alpha.height != ball.height) {
        fprintf(stderr,
                "ball_alpha.png: %d by %d pixels, but ball.png is %d by %d: "
                "the two must be one size\n",
                alpha.width, alpha.height, ball.width, ball.height);
        return false;
    }
    add_alpha(ball.pixels, alpha.pixels, ball.width, ball.height, 0, 1);

    // The point names stand left of the games column; box 2's row is below box 1's.
    static const char *const point_files[5] = {"board/00.png", "board/15.png", "board/30.png",
                                               "board/40.png", "board/a.png"};
    int32_t point_max_w = smaller(board_point_w, screen_w - board_points[0].x);
    int32_t point_max_h = smaller(board_row_h, screen_h - board_points[1].y);
    for (int i = 0; i < 5; i++) {
        image_mask &pic = p->point_pics[i];
        pic.pixels = static_cast<uint8_t *>(load(point_files[i], &pic.width, &pic.height, 2));
        if (!pic.pixels)
            return false;
        if (!board_picture_fits(point_files[i], pic, point_files[0], p->point_pics[0], point_max_w,
                                point_max_h, "point names"))
            return false;
    }

    // The digits serve the games column and, right of it, the sets column.
    int32_t digit_max_w = smaller(board_digit_w, screen_w - board_sets[0].x);
    int32_t digit_max_h =
        smaller(board_row_h, screen_h - (board_games[1].y > board_sets[1].y ? board_games[1].y
                                                                            : board_sets[1].y));
    for (int d = 0; d < 10; d++) {
        char name[32];
        snprintf(name, sizeof name, "board/%d.png", d);
        image_mask &pic = p->digit_pics[d];
        pic.pixels = static_cast<uint8_t *>(load(name, &pic.width, &pic.height, 2));
        if (!pic.pixels)
            return false;
        if (!board_picture_fits(name, pic, "board/0.png", p->digit_pics[0], digit_max_w,
                                digit_max_h, "digits"))
            return false;
    }
    return true;
}

bool load_pictures(pictures *p)
{
    *p = pictures{};
    if (load_all(p))
        return true;
    free_pictures(p);
    return false;
}

void free_pictures(pictures *p)
{
    free(p->background.pixels);
    free(p->ball.pixels);
    free(p->ball_alpha.pixels);
    for (image_mask &m : p->point_pics)
        free(m.pixels);
    for (image_mask &m : p->digit_pics)
        free(m.pixels);
    *p = pictures{};
}
