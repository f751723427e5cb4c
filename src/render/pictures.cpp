// pictures.cpp -- loading the game's pictures and refusing those it cannot draw safely.
#include "render/pictures.h"

#include <cstdio>
#include <cstdlib>

#include "assets/png_load.h"
#include "render/compose.h"
#include "render/screen.h"
#include "render/sprite.h"

// The largest background the game takes: four times the screen each way,
// the size of the window the screen is shown in.  Only the middle 150 by 120
// pixels are ever seen (a larger picture is cropped evenly round its middle),
// so a picture drawn at the window's own resolution is the largest anyone
// has a reason to make, and it costs 1.1 MiB as colour words.  Anything
// larger only costs memory and time: a header may declare 65535 by 65535
// pixels, 16 GiB as colour words.
constexpr uint16_t background_max_w = window_w;
constexpr uint16_t background_max_h = window_h;

// Loads one picture within its limits, which the loader checks as soon as it
// has read the header, before it decodes anything.  When it fails, makes
// sure that exactly one line on standard error names the file: the loader's
// own line does for most failures, but not for a file that is no PNG (its
// message goes to standard output) nor for a failed allocation (its message
// names the buffer).  A size outside the limits is left to the caller, who
// knows what the limits stand for: why says png_outside_limits, and width
// and height hold the header's size.
static void *load(const char *name, uint16_t *width, uint16_t *height, int mode, png_limits limits,
                  png_status *why)
{
    uint8_t stride_shift = 0;
    *why = png_ok;
    void *pixels = load_png_file(name, width, height, &stride_shift, mode, why, &limits);
    if (!pixels && *why == png_not_png)
        fprintf(stderr, "%s: not a PNG file\n", name);
    else if (!pixels && *why == png_no_memory)
        fprintf(stderr, "%s: not enough memory to load it\n", name);
    return pixels;
}

static uint16_t smaller(int32_t a, int32_t b)
{
    return static_cast<uint16_t>(a < b ? a : b);
}

// Loads a group of score-board masks, each no larger than the group's place
// on the board.
static bool load_board_group(image_mask *pics, const char *const *names, int n, png_limits limits)
{
    for (int i = 0; i < n; i++) {
        image_mask &pic = pics[i];
        png_status why;
        pic.pixels =
            static_cast<uint8_t *>(load(names[i], &pic.width, &pic.height, 2, limits, &why));
        if (!pic.pixels) {
            if (why == png_outside_limits)
                fprintf(stderr,
                        "%s: %d by %d pixels is too large for its place on the score board "
                        "(at most %d by %d)\n",
                        names[i], pic.width, pic.height, limits.max_width, limits.max_height);
            return false;
        }
    }
    return true;
}

// The pictures of a group share one size.  The size most of them have is the
// group's (the earliest among equally common sizes), so that when one picture
// alone is off the line names that one, whichever it is.
static bool one_size(const image_mask *pics, const char *const *names, int n, const char *group)
{
    int common = 0, most = 0;
    for (int i = 0; i < n; i++) {
        int same = 0;
        for (int k = 0; k < n; k++)
            same += pics[k].width == pics[i].width && pics[k].height == pics[i].height;
        if (same > most) {
            most = same;
            common = i;
        }
    }
    for (int i = 0; i < n; i++) {
        if (pics[i].width != pics[common].width || pics[i].height != pics[common].height) {
            fprintf(stderr,
                    "%s: %d by %d pixels, but %s is %d by %d: the %s must all be one size\n",
                    names[i], pics[i].width, pics[i].height, names[common], pics[common].width,
                    pics[common].height, group);
            return false;
        }
    }
    return true;
}

static bool load_all(pictures *p)
{
    png_status why;
    image &bg = p->background;
    png_limits bg_limits = {screen_w, screen_h, background_max_w, background_max_h};
    bg.pixels =
        static_cast<uint32_t *>(load("background.png", &bg.width, &bg.height, 5, bg_limits, &why));
    if (!bg.pixels) {
        if (why == png_outside_limits && (bg.width < screen_w || bg.height < screen_h))
            fprintf(stderr, "background.png: %d by %d pixels is smaller than the %d by %d screen\n",
                    bg.width, bg.height, screen_w, screen_h);
        else if (why == png_outside_limits)
            fprintf(stderr,
                    "background.png: %d by %d pixels is larger than the game can crop (at most "
                    "%d by %d)\n",
                    bg.width, bg.height, background_max_w, background_max_h);
        return false;
    }

    // The ball is drawn centred where it is and clipped to the screen: it
    // can be as large as the screen, no larger.  Its opacity must have its
    // size, which is known before the opacity picture is decoded.
    image &ball = p->ball;
    image_mask &alpha = p->ball_alpha;
    png_limits ball_limits = {1, 1, screen_w, screen_h};
    ball.pixels =
        static_cast<uint32_t *>(load("ball.png", &ball.width, &ball.height, 5, ball_limits, &why));
    if (!ball.pixels) {
        if (why == png_outside_limits)
            fprintf(stderr, "ball.png: %d by %d pixels is larger than the %d by %d screen\n",
                    ball.width, ball.height, screen_w, screen_h);
        return false;
    }
    png_limits alpha_limits = {ball.width, ball.height, ball.width, ball.height};
    alpha.pixels = static_cast<uint8_t *>(
        load("ball_alpha.png", &alpha.width, &alpha.height, 2, alpha_limits, &why));
    if (!alpha.pixels) {
        if (why == png_outside_limits)
            fprintf(stderr,
                    "ball.png is %d by %d pixels but ball_alpha.png %d by %d: the ball and its "
                    "opacity must be one size\n",
                    ball.width, ball.height, alpha.width, alpha.height);
        return false;
    }
    add_alpha(ball.pixels, alpha.pixels, ball.width, ball.height, 0, 1);

    // The point names stand left of the games column; box 2's row is below box 1's.
    static const char *const point_files[5] = {"board/00.png", "board/15.png", "board/30.png",
                                               "board/40.png", "board/a.png"};
    png_limits point_limits = {1, 1, smaller(board_point_w, screen_w - board_points[0].x),
                               smaller(board_row_h, screen_h - board_points[1].y)};
    if (!load_board_group(p->point_pics, point_files, 5, point_limits) ||
        !one_size(p->point_pics, point_files, 5, "point names"))
        return false;

    // The digits serve the games column and, right of it, the sets column.
    char digit_names[10][16];
    const char *digit_files[10];
    for (int d = 0; d < 10; d++) {
        snprintf(digit_names[d], sizeof digit_names[d], "board/%d.png", d);
        digit_files[d] = digit_names[d];
    }
    int32_t lowest_row = board_games[1].y > board_sets[1].y ? board_games[1].y : board_sets[1].y;
    png_limits digit_limits = {1, 1, smaller(board_digit_w, screen_w - board_sets[0].x),
                               smaller(board_row_h, screen_h - lowest_row)};
    return load_board_group(p->digit_pics, digit_files, 10, digit_limits) &&
           one_size(p->digit_pics, digit_files, 10, "digits");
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
