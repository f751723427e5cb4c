// opening_picture.cpp -- the picture the game opens with, drawn and presented by the game's own
// code: what the browser test compares the web page's canvas with.
//
//   web_opening_picture DATA OUT
//
// In a web page the game shows its opening picture, still, until the
// player's first key: the match as start-up sets it up (both boxes and the
// ball at their start places, love all), composed into the back buffer and
// presented into the window's 600 by 480 pixels.  This draws the same with
// the pictures in DATA and writes, in folder OUT:
//  - opening.ppm: that picture, as the desktop's window would show it
//    (binary PPM, 600 by 480, red, green and blue bytes);
//  - court.ppm: the background picture alone, drawn and presented the same
//    way: what shows where no player, shadow, ball or score is;
//  - facts.json: what the test looks for in play: the colour of each box's
//    top, the colours of the ball's opaque pixels that nothing else of the
//    players has, and the back-buffer pixel the ball's middle is on at the
//    start.  Colours are as the window shows them, [red, green, blue].
// The stroke-speed table, which the opening stroke uses, is built in memory:
// nothing is written into DATA.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/game.h"
#include "physics/lut_file.h"
#include "render/compose.h"
#include "render/pictures.h"
#include "render/raster.h"
#include "render/screen.h"

namespace
{

// The window's 32-bit pixels, as presentation leaves them: blue, green and
// red in bytes 0, 1 and 2.
struct window_pixels {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(window_w * window_h * 4, 0);
};

// Enlarges and converts the back buffer as the platform's presentation does.
window_pixels presented(const std::vector<uint16_t> &screen16)
{
    std::vector<uint16_t> scaled(window_w * window_h);
    scale(screen16.data(), scaled.data(), screen_h, screen_w, screen_scale);
    window_pixels w;
    surf_array_o({w.bytes.data(), window_w * 4}, scaled.data(), window_w, window_h);
    return w;
}

// One back-buffer colour as the window shows it.
std::string rgb_of(uint16_t colour)
{
    alignas(4) uint8_t word[4] = {};
    surf_array_o({word, 4}, &colour, 1, 1);
    return "[" + std::to_string(word[2]) + ", " + std::to_string(word[1]) + ", " +
           std::to_string(word[0]) + "]";
}

bool write_ppm(const std::filesystem::path &path, const window_pixels &w)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        return false;
    }
    fprintf(f, "P6\n%d %d\n255\n", window_w, window_h);
    std::vector<uint8_t> rgb(window_w * window_h * 3);
    for (size_t i = 0; i < rgb.size() / 3; i++) {
        rgb[3 * i] = w.bytes[4 * i + 2];
        rgb[3 * i + 1] = w.bytes[4 * i + 1];
        rgb[3 * i + 2] = w.bytes[4 * i];
    }
    bool ok = fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    ok = fclose(f) == 0 && ok;
    if (!ok)
        fprintf(stderr, "%s: could not be written\n", path.c_str());
    return ok;
}

bool draw(const char *data, const char *out_dir)
{
    std::filesystem::path out = std::filesystem::absolute(out_dir);
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (chdir(data) != 0) {
        perror(data);
        return false;
    }
    pictures pics;
    if (!load_pictures(&pics))
        return false;
    lut_allocate();
    lut_generate();

    // The match as game_setup opens it: the page must show it before the table is in.
    game g;
    game_setup(&g, 1000);

    std::vector<uint16_t> screen16(screen_w * screen_h, 0);
    compose_frame(screen16.data(), &pics, &g.sc, g.box1, g.box2, g.ball);
    bool ok = write_ppm(out / "opening.ppm", presented(screen16));

    std::vector<uint16_t> court(screen_w * screen_h, 0);
    draw_background(court.data(), &pics.background);
    ok = write_ppm(out / "court.ppm", presented(court)) && ok;

    // The ball's colours, less those the boxes are drawn in.
    std::vector<uint16_t> box_colours = {white, black};
    for (const box &b : {g.box1, g.box2})
        box_colours.insert(box_colours.end(), b.colours, b.colours + 3);
    std::vector<uint16_t> ball;
    for (int i = 0; i < pics.ball.width * pics.ball.height; i++) {
        uint16_t colour = static_cast<uint16_t>(pics.ball.pixels[i] >> 16);
        if (pics.ball_alpha.pixels[i] == 255 &&
            std::find(box_colours.begin(), box_colours.end(), colour) == box_colours.end() &&
            std::find(ball.begin(), ball.end(), colour) == ball.end())
            ball.push_back(colour);
    }
    std::string facts = "{\n  \"box_top\": [" + rgb_of(g.box1.colours[2]) + ", " +
                        rgb_of(g.box2.colours[2]) + "],\n  \"ball_colours\": [";
    for (size_t i = 0; i < ball.size(); i++)
        facts += (i ? ", " : "") + rgb_of(ball[i]);
    facts += "],\n  \"ball_at\": [" + std::to_string(coord_convX(g.ball.x, g.ball.y, g.ball.z)) +
             ", " + std::to_string(coord_convY(g.ball.x, g.ball.y, g.ball.z)) + "]\n}\n";
    FILE *f = fopen((out / "facts.json").c_str(), "w");
    ok = f && fputs(facts.c_str(), f) >= 0 && ok;
    ok = f && fclose(f) == 0 && ok;
    if (!ok)
        fprintf(stderr, "%s: could not write the pictures\n", out.c_str());
    free_pictures(&pics);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && argv[1][0] != '-')
        return draw(argv[1], argv[2]) ? 0 : 1;
    fprintf(stderr, "usage: web_opening_picture DATA OUT\n");
    return 2;
}
