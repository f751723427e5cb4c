// The frame: its time step, when it may run, what it reports and where the score line goes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/ball_flight.h"
#include "game/game.h"
#include "game/keyboard.h"
#include "render/compose.h"
#include "render/screen.h"
#include "support/files.h"
#include "support/lut_fixture.h"

namespace
{

// A match in a rally with the ball high over the net, flying slowly across
// the court and away from both players, played by nobody: a frame only
// moves the ball.
game quiet_rally()
{
    use_generated_table();
    game g;
    game_setup(&g, 10000);
    g.box1.cpu = 0;
    g.ball.x = 0, g.ball.y = 20000, g.ball.z = 0;
    g.ball.vx = 1000, g.ball.vy = 0, g.ball.vz = 0;
    return g;
}

} // namespace

TEST(Frame, TimeStep)
{
    struct {
        uint32_t prev, now;
        int32_t V;
    } cases[] = {
        {1000, 1015, 990},   // 15 ms: the shortest frame
        {1000, 1014, 924},   // 14 ms: below the minimum, the loop waits
        {1000, 1050, 3300},  // 50 ms: the longest frame
        {1000, 3000, 66000}, // a 2 s stall, before the cap
        {0xfffffff0u, 0x0000000fu, 31 * step_units_per_ms}, // across the tick counter's wrap
        {5, 5 + 400000000u, 66000},                         // hours of stall do not overflow
    };
    for (auto c : cases)
        EXPECT_EQ(time_step(c.now, c.prev), c.V) << c.prev << " -> " << c.now;
}

// The frame advances the game by the time since the previous frame, but by
// 50 ms at most, however long the machine stalled; the ball then moves as
// in one frame of 50 ms.
TEST(Frame, StepCappedAtFiftyMilliseconds)
{
    struct {
        uint32_t after_ms;
        int32_t V;
    } cases[] = {{15, 990}, {20, 1320}, {50, 3300}, {51, 3300}, {2000, 3300}, {3600000, 3300}};
    for (auto c : cases) {
        game g = quiet_rally();
        uint32_t now = g.prev_ticks + c.after_ms;
        struct ball expected = g.ball;
        ball_flight(&expected, c.V);

        frame_report r;
        game_frame(&g, now, keys_commands(&g), {}, &r);
        EXPECT_EQ(r.V, c.V) << c.after_ms << " ms";
        EXPECT_EQ(g.ball.x, expected.x) << c.after_ms << " ms";
        EXPECT_EQ(g.ball.y, expected.y) << c.after_ms << " ms";
        EXPECT_EQ(g.ball.vy, expected.vy) << c.after_ms << " ms";
        EXPECT_EQ(g.prev_ticks, now) << c.after_ms << " ms";
    }
}

// Less than 15 ms after the previous frame nothing happens at all, and the
// loop is told how long to wait.
TEST(Frame, TooEarlyDoesNothing)
{
    struct {
        uint32_t after_ms, wait_ms;
    } cases[] = {{0, 15}, {1, 14}, {14, 1}, {15, 0}, {16, 0}, {5000, 0}};
    for (auto c : cases) {
        game g = quiet_rally();
        EXPECT_EQ(frame_wait_ms(g, g.prev_ticks + c.after_ms), c.wait_ms) << c.after_ms;
    }

    game g = quiet_rally();
    game before = g;
    frame_report r;
    game_frame(&g, g.prev_ticks + 14, keys_commands(&g), {}, &r);
    EXPECT_EQ(r.V, 0);
    EXPECT_EQ(memcmp(&g, &before, sizeof g), 0) << "the game changed";
}

TEST(Frame, RestAfterShowingIt)
{
    game g = quiet_rally();
    EXPECT_EQ(frame_rest_ms(g), 5u);
    g.slow_motion = 1;
    EXPECT_EQ(frame_rest_ms(g), 105u) << "100 ms more while D is held";
}

// After showing a frame the loop sleeps once: the rest, or until the next
// frame may run if that is later.
TEST(Frame, OneSleepAfterShowingIt)
{
    struct {
        uint32_t shown_after_ms; // since the frame's clock reading
        bool slow;
        uint32_t sleep_ms;
    } cases[] = {
        {0, false, 15}, {1, false, 14}, {9, false, 6},  {10, false, 5},  {11, false, 5},
        {14, false, 5}, {40, false, 5}, {0, true, 105}, {14, true, 105}, {200, true, 105},
    };
    for (auto c : cases) {
        game g = quiet_rally();
        g.slow_motion = c.slow;
        game_frame(&g, g.prev_ticks + 15, keys_commands(&g), {}, nullptr);
        EXPECT_EQ(frame_sleep_ms(g, g.prev_ticks + c.shown_after_ms), c.sleep_ms)
            << c.shown_after_ms << " ms" << (c.slow ? ", slow motion" : "");
    }
}

// The line after a point is made once, kept in the report and printed where
// the frame is told; frames without a point print nothing.
TEST(Frame, ScoreLineGoesWhereItIsAsked)
{
    for (bool printed : {true, false}) {
        game g = quiet_rally();
        g.ball.y = 500, g.ball.z = 2780, g.ball.vz = 5000;
        FILE *lines = tmpfile();
        ASSERT_NE(lines, nullptr);
        frame_target to = {nullptr, nullptr, printed ? lines : nullptr};

        frame_report r;
        game_frame(&g, g.prev_ticks + 15, keys_commands(&g), to,
                   &r); // the ball passes box 2's end line
        EXPECT_EQ(r.events.point_to, 0);
        EXPECT_STREQ(r.score_line, "15 - 0\t0 - 0\t0 - 0\n");
        for (int i = 0; i < 10; i++) {
            game_frame(&g, g.prev_ticks + 15, keys_commands(&g), to, &r);
            EXPECT_EQ(r.events.point_to, -1);
            EXPECT_STREQ(r.score_line, "");
        }
        EXPECT_EQ(contents(lines), printed ? "15 - 0\t0 - 0\t0 - 0\n" : "");
        fclose(lines);
    }
}

// Given a screen, the frame paints the world as it left it: the picture
// after the move, not before.
TEST(Frame, DrawsTheWorldAsItLeftIt)
{
    // Pictures in memory: a plain court, empty score-board stamps, no ball.
    std::vector<uint32_t> court(screen_w * screen_h, 0x4208u << 16);
    std::vector<uint8_t> stamp(5 * 7, 0);
    pictures pics{};
    pics.background = {court.data(), screen_w, screen_h};
    for (image_mask &m : pics.point_pics)
        m = {stamp.data(), 5, 7};
    for (image_mask &m : pics.digit_pics)
        m = {stamp.data(), 5, 7};

    game g = quiet_rally();
    g.box2.mov_plus = 1; // box 2 crawls, so every frame looks different
    std::vector<uint16_t> screen(screen_w * screen_h, 0), expected(screen_w * screen_h, 0);
    for (int i = 0; i < 5; i++)
        game_frame(&g, g.prev_ticks + 50, keys_commands(&g), {screen.data(), &pics, nullptr},
                   nullptr);
    compose_frame(expected.data(), &pics, &g.sc, g.box1, g.box2, g.ball);
    EXPECT_TRUE(screen == expected);
}
