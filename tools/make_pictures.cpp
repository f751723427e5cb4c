// make_pictures.cpp -- draws every picture in data/ (the court, the ball, the score board's
// letters) and renders a preview of a whole frame made from them.
//
//   make_pictures DIR                      writes the pictures into DIR and DIR/board
//   make_pictures --preview DATA OUT.png   composes one frame from the pictures in DATA
//                                          and writes it four times enlarged to OUT.png
//
// The court is drawn with the game's own projection and line walk, so its
// lines lie exactly where the physics puts the end walls, the net and the
// ball's aim.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "game/game.h"
#include "physics/world.h"
#include "png_write.h"
#include "render/compose.h"
#include "render/pictures.h"
#include "render/raster.h"
#include "render/screen.h"

namespace
{

// An RGB565 picture as 8-bit RGB; the low bits repeat the high ones, so
// loading it back gives the same RGB565 values.
std::vector<uint8_t> rgb_samples(const uint16_t *pixels, int count)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < count; i++) {
        uint16_t p = pixels[i];
        int r = p >> 11, g = (p >> 5) & 0x3f, b = p & 0x1f;
        out.push_back(static_cast<uint8_t>(r << 3 | r >> 2));
        out.push_back(static_cast<uint8_t>(g << 2 | g >> 4));
        out.push_back(static_cast<uint8_t>(b << 3 | b >> 2));
    }
    return out;
}

constexpr uint16_t rgb(int r, int g, int b)
{
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// ---- The court -----------------------------------------------------------

// The score board's figures, 3 pixels wide and 5 high: a point name holds
// two of them and a gap.
constexpr int glyph_w = 3, glyph_h = 5;
constexpr int point_w = 2 * glyph_w + 1;
constexpr int digit_w = glyph_w;

// Where the game plays: the players' faces stand on the end lines, the ball
// is aimed within about 900 of the middle, so the side lines lie just
// outside that.
constexpr int32_t end_z = 2816;
constexpr int32_t side_x = 1024;
constexpr int32_t service_z = 1536; // service lines, about as far from the net as on a real court
constexpr int32_t net_x = 1152;     // net posts, a little outside the side lines
constexpr int32_t net_h = 256;      // net height (the strokes clear 640 at mid-court)
constexpr int32_t apron_x = 1600;   // run-off area around the lines
constexpr int32_t apron_z = 3520;

constexpr uint16_t court_colour = rgb(48, 104, 168);
constexpr uint16_t apron_colour = rgb(56, 128, 96);
constexpr uint16_t grass_light = rgb(72, 140, 64);
constexpr uint16_t grass_dark = rgb(60, 124, 56);
constexpr uint16_t line_colour = rgb(240, 240, 240);
constexpr uint16_t net_tape = rgb(248, 248, 248);
constexpr uint16_t net_post = rgb(40, 40, 48);
constexpr uint16_t board_colour = rgb(24, 28, 40);
constexpr uint16_t board_frame = rgb(120, 124, 136);

// The ground point (x, z) under the middle of a screen pixel: the projection
// turned round for y = 0.
void ground_at(int sx, int sy, double *x, double *z)
{
    double d = sx * 64.0 + 32 - center_x;         // z - x
    double s = 2.0 * (sy * 64.0 + 32 - center_y); // x + z
    *x = (s - d) / 2;
    *z = (s + d) / 2;
}

uint16_t darker(uint16_t p, int num, int den)
{
    int r = (p >> 11) * num / den, g = ((p >> 5) & 0x3f) * num / den, b = (p & 0x1f) * num / den;
    return static_cast<uint16_t>(r << 11 | g << 5 | b);
}

void ground_line(uint16_t *screen, int32_t xa, int32_t za, int32_t xb, int32_t zb, uint16_t c)
{
    int32_t sxa, sya, sxb, syb;
    coord_conv(xa, 0, za, &sxa, &sya);
    coord_conv(xb, 0, zb, &sxb, &syb);
    draw_line(screen, sxa, sya, sxb, syb, c);
}

void draw_court(uint16_t *screen)
{
    // Grass mown in stripes across the court, the run-off area, the court.
    for (int sy = 0; sy < screen_h; sy++) {
        for (int sx = 0; sx < screen_w; sx++) {
            double x, z;
            ground_at(sx, sy, &x, &z);
            uint16_t c = (static_cast<int>(std::floor(z / 448)) & 1) ? grass_dark : grass_light;
            if (std::fabs(x) <= apron_x && std::fabs(z) <= apron_z)
                c = apron_colour;
            if (std::fabs(x) <= side_x && std::fabs(z) <= end_z)
                c = court_colour;
            screen[sy * screen_w + sx] = c;
        }
    }

    // The lines, through the game's own projection and line walk.
    for (int32_t s : {-1, 1}) {
        ground_line(screen, -side_x, s * end_z, side_x, s * end_z, line_colour); // end line
        ground_line(screen, s * side_x, -end_z, s * side_x, end_z, line_colour); // side line
        ground_line(screen, -side_x, s * service_z, side_x, s * service_z, line_colour);
        ground_line(screen, 0, s * end_z, 0, s * (end_z - 128), line_colour); // centre mark
    }
    ground_line(screen, 0, -service_z, 0, service_z, line_colour);

    // The net across z 0: a mesh that lets the court show through, a white
    // tape along the top and a post at each end.
    for (int sy = 0; sy < screen_h; sy++) {
        for (int sx = 0; sx < screen_w; sx++) {
            // The point of the plane z = 0 seen at this pixel.
            double x = center_x - (sx * 64.0 + 32);
            double y = x / 2 + center_y - (sy * 64.0 + 32);
            if (std::fabs(x) > net_x || y < 0 || y > net_h)
                continue;
            uint16_t &p = screen[sy * screen_w + sx];
            if (y > net_h - 48)
                p = net_tape;
            else if ((sx + sy) & 1)
                p = darker(p, 1, 2);
            else
                p = darker(p, 4, 5);
        }
    }
    for (int32_t s : {-1, 1}) {
        int32_t x0, y0, x1, y1;
        coord_conv(s * net_x, 0, 0, &x0, &y0);
        coord_conv(s * net_x, net_h + 32, 0, &x1, &y1);
        draw_line(screen, x0, y0, x1, y1, net_post);
    }
}

// The score board behind the far end: a dark panel on two posts, under the
// positions where the game stamps the points, games and sets in white, with
// a frame two pixels clear of the stamps all round.
void draw_board(uint16_t *screen)
{
    int left = board_points[0].x - 3;
    int right = board_sets[0].x + digit_w + 2;
    int top = board_sets[0].y - 3;
    int bottom = board_points[1].y + glyph_h + 2;
    for (int post : {left + 4, right - 5}) {
        for (int y = bottom + 1; y <= bottom + 5; y++) {
            screen[y * screen_w + post] = net_post;
            screen[y * screen_w + post + 1] = darker(net_post, 1, 2);
        }
    }
    for (int y = top; y <= bottom; y++) {
        for (int x = left; x <= right; x++) {
            bool edge = x == left || x == right || y == top || y == bottom;
            screen[y * screen_w + x] = edge ? board_frame : board_colour;
        }
    }
}

// ---- The ball --------------------------------------------------------------

constexpr int ball_size = 7;

// A yellow-green ball lit from the upper left; its opacity falls off over
// the last pixel of its radius, which the game's blend draws as a dark rim.
void make_ball(std::vector<uint16_t> *colour, std::vector<uint8_t> *alpha)
{
    double mid = (ball_size - 1) / 2.0, radius = 3.4;
    for (int y = 0; y < ball_size; y++) {
        for (int x = 0; x < ball_size; x++) {
            double dx = x - mid, dy = y - mid, d = std::sqrt(dx * dx + dy * dy);
            double a = std::clamp((radius - d) / 1.2, 0.0, 1.0);
            double light = std::clamp(1.15 - 0.12 * std::hypot(dx + 1.2, dy + 1.2), 0.6, 1.0);
            colour->push_back(rgb(static_cast<int>(216 * light), static_cast<int>(240 * light),
                                  static_cast<int>(72 * light)));
            alpha->push_back(static_cast<uint8_t>(std::lround(a * 255)));
        }
    }
}

// ---- The score board's letters ----------------------------------------------

// Figures 3 pixels wide and 5 high, '#' marking a lit pixel.  Narrow enough
// to leave clear gaps between the board's columns and rows.
const char *const glyphs[11][glyph_h] = {
    {"###", "#.#", "#.#", "#.#", "###"}, // 0
    {".#.", "##.", ".#.", ".#.", "###"}, // 1
    {"###", "..#", "###", "#..", "###"}, // 2
    {"###", "..#", ".##", "..#", "###"}, // 3
    {"#.#", "#.#", "###", "..#", "..#"}, // 4
    {"###", "#..", "###", "..#", "###"}, // 5
    {"###", "#..", "###", "#.#", "###"}, // 6
    {"###", "..#", ".#.", ".#.", ".#."}, // 7
    {"###", "#.#", "###", "#.#", "###"}, // 8
    {"###", "#.#", "###", "..#", "###"}, // 9
    {".#.", "#.#", "###", "#.#", "#.#"}, // A
};

// A mask of width pixels holding the given figures (indexes into glyphs),
// right-aligned so that single figures line up under the last of two.
std::vector<uint8_t> text_mask(int width, std::initializer_list<int> figures)
{
    std::vector<uint8_t> mask(static_cast<size_t>(width) * glyph_h, 0);
    int x = width - static_cast<int>(figures.size()) * (glyph_w + 1) + 1;
    for (int f : figures) {
        for (int y = 0; y < glyph_h; y++)
            for (int c = 0; c < glyph_w; c++)
                if (glyphs[f][y][c] == '#')
                    mask[y * width + x + c] = 1;
        x += glyph_w + 1;
    }
    return mask;
}

bool make_pictures(const std::string &dir)
{
    mkdir(dir.c_str(), 0777);
    mkdir((dir + "/board").c_str(), 0777);

    std::vector<uint16_t> screen(screen_w * screen_h);
    draw_court(screen.data());
    draw_board(screen.data());
    bool ok = write_png(dir + "/background.png", screen_w, screen_h, PNG_COLOR_TYPE_RGB, 8,
                        rgb_samples(screen.data(), screen_w * screen_h));

    std::vector<uint16_t> ball;
    std::vector<uint8_t> alpha;
    make_ball(&ball, &alpha);
    ok = ok && write_png(dir + "/ball.png", ball_size, ball_size, PNG_COLOR_TYPE_RGB, 8,
                         rgb_samples(ball.data(), ball_size * ball_size));
    ok = ok &&
         write_png(dir + "/ball_alpha.png", ball_size, ball_size, PNG_COLOR_TYPE_GRAY, 8, alpha);

    struct {
        const char *file;
        std::initializer_list<int> figures;
    } names[] = {
        {"00", {0}}, {"15", {1, 5}}, {"30", {3, 0}}, {"40", {4, 0}}, {"a", {10}},
    };
    for (auto &n : names)
        ok = ok && write_png(dir + "/board/" + n.file + ".png", point_w, glyph_h,
                             PNG_COLOR_TYPE_GRAY, 1, text_mask(point_w, n.figures));
    for (int d = 0; d < 10; d++)
        ok = ok && write_png(dir + "/board/" + std::to_string(d) + ".png", digit_w, glyph_h,
                             PNG_COLOR_TYPE_GRAY, 1, text_mask(digit_w, {d}));
    return ok;
}

// ---- The preview -----------------------------------------------------------

// One frame as a player sees it: both players at their start, the ball in
// flight over the far half, the score 30-15, games 2-1, sets 1-0.
bool preview(const std::string &data_dir, const std::string &out)
{
    std::string out_path = std::filesystem::absolute(out).string();
    if (chdir(data_dir.c_str()) != 0) {
        perror(data_dir.c_str());
        return false;
    }
    pictures pics;
    if (!load_pictures(&pics))
        return false;

    box b1 = box_start(1, 128), b2 = box_start(2, 128);
    ball bl = ball_start();
    bl.x = 320;
    bl.y = 960;
    bl.z = -896;
    score sc{.points = {2, 1}, .games = {2, 1}, .sets = {1, 0}};

    std::vector<uint16_t> screen(screen_w * screen_h), scaled(window_w * window_h);
    compose_frame(screen.data(), &pics, &sc, b1, b2, bl);
    scale(screen.data(), scaled.data(), screen_h, screen_w, screen_scale);
    free_pictures(&pics);

    // The window's own conversion: each channel's bits at the top of its byte.
    std::vector<uint8_t> samples;
    for (uint16_t p : scaled) {
        samples.push_back(static_cast<uint8_t>((p & 0xf800) >> 8));
        samples.push_back(static_cast<uint8_t>((p & 0x07e0) >> 3));
        samples.push_back(static_cast<uint8_t>(p << 3));
    }
    return write_png(out_path, window_w, window_h, PNG_COLOR_TYPE_RGB, 8, samples);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && argv[1][0] != '-')
        return make_pictures(argv[1]) ? 0 : 1;
    if (argc == 4 && strcmp(argv[1], "--preview") == 0)
        return preview(argv[2], argv[3]) ? 0 : 1;
    fprintf(stderr, "usage: make_pictures DIR\n       make_pictures --preview DATA OUT.png\n");
    return 2;
}
