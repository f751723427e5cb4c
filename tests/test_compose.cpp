// One whole frame: the background's place, the score board, the shadows' order, the ball's turn.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "physics/world.h"
#include "render/box_draw.h"
#include "render/compose.h"
#include "render/raster.h"
#include "render/screen.h"
#include "support/balls.h"

namespace
{

using pixel = std::pair<int, int>;
constexpr uint16_t marker = 0x1234;

uint16_t at(const std::vector<uint16_t> &screen, int x, int y)
{
    return screen[y * screen_w + x];
}

// Pictures held in memory: a plain background, point masks 10 by 7 with
// their one lit pixel at column i of row 0, digit masks 5 by 7 with theirs at
// (d % 5, d / 5), and a ball of any size in one opaque colour.
struct test_pictures {
    std::vector<uint32_t> background;
    std::vector<uint8_t> points[5], digits[10];
    std::vector<uint32_t> ball;
    pictures pics{};

    test_pictures(uint16_t ground, int ball_w, int ball_h, uint16_t ball_colour)
        : background(screen_w * screen_h, static_cast<uint32_t>(ground) << 16),
          ball(static_cast<size_t>(ball_w) * ball_h,
               static_cast<uint32_t>(ball_colour) << 16 | 0xff00)
    {
        pics.background = {background.data(), screen_w, screen_h};
        for (int i = 0; i < 5; i++) {
            points[i].assign(10 * 7, 0);
            points[i][i] = 1;
            pics.point_pics[i] = {points[i].data(), 10, 7};
        }
        for (int d = 0; d < 10; d++) {
            digits[d].assign(5 * 7, 0);
            digits[d][d / 5 * 5 + d % 5] = 255;
            pics.digit_pics[d] = {digits[d].data(), 5, 7};
        }
        pics.ball = {ball.data(), static_cast<uint16_t>(ball_w), static_cast<uint16_t>(ball_h)};
    }
};

box coloured(box b, uint16_t base)
{
    for (int i = 0; i < 3; i++)
        b.colours[i] = static_cast<uint16_t>(base + i);
    return b;
}

int count_faces(const std::vector<uint16_t> &screen, uint16_t base)
{
    int n = 0;
    for (uint16_t p : screen)
        n += p >= base && p < base + 3;
    return n;
}

} // namespace

// The picture's middle pixel lands on (75, 60): a smaller picture leaves the
// rest of the screen as it was, a larger one is cropped evenly.
TEST(Compose, BackgroundPlacement)
{
    struct {
        int width, height, left, top;
    } cases[] = {
        {150, 120, 0, 0}, {100, 80, 25, 20}, {200, 150, -25, -15},
        {151, 121, 0, 0}, {1, 1, 75, 60},    {149, 119, 1, 1},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " by " << c.height);
        std::vector<uint32_t> pic;
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++)
                pic.push_back(static_cast<uint32_t>(1 + x + 256 * y) << 16 | 0xab);
        image bg{pic.data(), static_cast<uint16_t>(c.width), static_cast<uint16_t>(c.height)};
        std::vector<uint16_t> screen(screen_w * screen_h, marker);
        draw_background(screen.data(), &bg);
        for (int y = 0; y < screen_h; y++) {
            for (int x = 0; x < screen_w; x++) {
                int px = x - c.left, py = y - c.top;
                bool covered = px >= 0 && px < c.width && py >= 0 && py < c.height;
                ASSERT_EQ(at(screen, x, y), covered ? 1 + px + 256 * py : marker) << x << "," << y;
            }
        }
    }
}

// Six stamps: the point names at column 23, the games' last digit at 33, the
// sets' at 38, box 2's row 7 below box 1's.
TEST(Compose, ScoreBoard)
{
    struct {
        score sc;
        std::set<pixel> lit;
    } cases[] = {
        {{.points = {0, 0}, .games = {0, 0}, .sets = {0, 0}},
         {{23, 18}, {23, 25}, {33, 16}, {33, 23}, {38, 13}, {38, 20}}},
        // 40 to 0; 12 games show 2; 128 sets show 8
        {{.points = {3, 0}, .games = {12, 0}, .sets = {128, 9}},
         {{26, 18}, {23, 25}, {35, 16}, {33, 23}, {41, 14}, {42, 21}}},
        {{.points = {4, 3}, .games = {7, 10}, .sets = {1, 5}},
         {{27, 18}, {26, 25}, {35, 17}, {33, 23}, {39, 13}, {38, 21}}},
    };
    test_pictures t(black, 1, 1, 0x0001);
    for (const auto &c : cases) {
        std::vector<uint16_t> screen(screen_w * screen_h, marker);
        compose_frame(screen.data(), &t.pics, &c.sc, box_start(1, 0), box_start(2, 0),
                      ball_at(-1920, 640, 2688));
        std::set<pixel> lit;
        for (int y = 0; y < 40; y++) // the board; the players stand below it
            for (int x = 0; x < screen_w; x++)
                if (at(screen, x, y) == white)
                    lit.insert({x, y});
        EXPECT_EQ(lit, c.lit) << "points " << int(c.sc.points[0]) << "-" << int(c.sc.points[1]);
    }
}

// The ball goes before box 1, between the boxes or after both, as it is past
// neither, box 1 only or both: beyond a box's highest x, y or z.  A ball
// picture larger than the screen shows which boxes it covers.
TEST(Compose, BallBeforeBetweenOrAfterThePlayers)
{
    struct {
        int32_t x, y, z;
        bool box1_shows, box2_shows;
    } cases[] = {
        {0, 0, -4000, true, true},     // behind box 1, low: first
        {416, 320, -2816, true, true}, // on box 1's highest corner is not past it
        {0, 0, -2815, false, true},    // just past box 1's face, short of box 2: between
        {0, 0, 0, false, true},        // mid-court, low
        {0, 321, -4000, false, false}, // above both tops: last
        {417, 0, -4000, false, false}, // beyond both in x
        {0, 0, 3137, false, false},    // beyond box 2's back
        {0, 0, 3136, false, true},     // on box 2's back: still between
    };
    test_pictures t(0x4208, 301, 241, 0xf00f);
    box b1 = coloured(box_start(1, 0), 0x1000), b2 = coloured(box_start(2, 0), 0x2000);
    score sc{};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "ball at " << c.x << "," << c.y << "," << c.z);
        std::vector<uint16_t> screen(screen_w * screen_h, marker);
        compose_frame(screen.data(), &t.pics, &sc, b1, b2, ball_at(c.x, c.y, c.z));
        EXPECT_EQ(count_faces(screen, 0x1000) > 0, c.box1_shows);
        EXPECT_EQ(count_faces(screen, 0x2000) > 0, c.box2_shows);
        EXPECT_GT(count_faces(screen, 0xf00f), 0);
    }
}

// The ball at its start is centred on (146, 78) and drawn after both boxes;
// its shadow lies on row 88, columns 145 and 146.
TEST(Compose, BallAtItsStart)
{
    test_pictures t(0xffff, 1, 1, 0x0f0f);
    score sc{};
    std::vector<uint16_t> screen(screen_w * screen_h, marker);
    compose_frame(screen.data(), &t.pics, &sc, box_start(1, 0), box_start(2, 0),
                  ball_at(-1920, 640, 2688));
    EXPECT_EQ(at(screen, 146, 78), 0x0f0f);
    std::vector<pixel> shadow;
    for (int y = 70; y < 100; y++)
        for (int x = 135; x < screen_w; x++) // clear of both boxes' shadows
            if (at(screen, x, y) == 0xa534)
                shadow.push_back({x, y});
    EXPECT_EQ(shadow, (std::vector<pixel>{{145, 88}, {146, 88}}));
}

// Shadows go on after the background and before the players: two box
// shadows darken twice where they overlap, and the ball's shadow shows the
// background's single tone even there.
TEST(Compose, ShadowsOverlapAndTheBallShadowWins)
{
    const uint16_t ground = 0x8410;
    test_pictures t(ground, 1, 1, 0x0f0f);
    box a = box_start(1, 0), b = box_start(1, 0);
    a.y_min = b.y_min = 1280; // flying high, so their shadows lie clear of them
    a.y_max = b.y_max = 1600;
    b.z_min += 64, b.z_max += 64;
    ball bl = ball_at(700, 2000, -2950);
    t.pics.ball.pixels = nullptr; // the shadow alone
    score sc{};

    // Where each shadow falls, and where the ball's does.
    std::vector<uint16_t> only_a(screen_w * screen_h, white), only_b(screen_w * screen_h, white);
    box_shadow(only_a.data(), a);
    box_shadow(only_b.data(), b);
    int c = coord_convX(700, 0, -2950), r = coord_convY(700, 0, -2950);

    std::vector<uint16_t> screen(screen_w * screen_h, marker);
    compose_frame(screen.data(), &t.pics, &sc, a, b, bl);
    int both = 0, one = 0;
    for (int y = 50; y < screen_h; y++) { // below the flying boxes and the board
        for (int x = 0; x < screen_w; x++) {
            bool in_a = at(only_a, x, y) != white, in_b = at(only_b, x, y) != white;
            bool ball_spot = y == r && (x == c || x == c - 1);
            uint16_t expect = ball_spot      ? shadow_tone(ground)
                              : in_a && in_b ? shadow_tone(shadow_tone(ground))
                              : in_a || in_b ? shadow_tone(ground)
                                             : ground;
            ASSERT_EQ(at(screen, x, y), expect) << x << "," << y;
            both += in_a && in_b && !ball_spot;
            one += in_a != in_b;
            if (ball_spot) {
                EXPECT_TRUE(in_a && in_b) << "the ball's shadow lies where both overlap";
            }
        }
    }
    EXPECT_GT(both, 0);
    EXPECT_GT(one, 0);
}
