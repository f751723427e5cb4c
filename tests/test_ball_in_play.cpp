// The ball in play in whole frames: the opening stroke, box 1's return aimed by where it met the
// ball, the bounce.
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/mixer.h"
#include "game/game.h"
#include "game/keyboard.h"
#include "support/lut_fixture.h"

namespace
{

// One frame of the game, V after the one before.
frame_report frame(game *g, int32_t V)
{
    frame_report r;
    game_frame(g, g->prev_ticks + static_cast<uint32_t>(V / step_units_per_ms), keys_commands(g),
               {}, &r);
    return r;
}

} // namespace

TEST(BallInPlay, OpeningStrokeReturnedByBox1)
{
    use_generated_table();
    struct {
        int32_t V;     // the frames' time step
        int32_t shift; // box 1 stands this far along x from its start
    } cases[] = {{990, 0}, {1320, 0}, {3300, 0}, {990, 300}, {990, -300}, {3300, 300}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "V " << c.V << ", box 1 shifted by " << c.shift);
        static game g;
        game_setup(&g, 1000);
        g.box1.cpu = 0; // both boxes stand still
        g.box2.cpu = 0;
        g.box1.x_min += c.shift;
        g.box1.x_max += c.shift;
        EXPECT_EQ(g.ball.vx, 2682);
        EXPECT_EQ(g.ball.vy, 1781);
        EXPECT_EQ(g.ball.vz, -7689);
        for (sound *s : {&hit_sound, &fast_sound, &bounce_sound})
            *s = sound{};

        // From box 2's end towards box 1, until box 1 meets it.
        int frames = 0;
        int32_t z = g.ball.z;
        frame_report r{};
        while (r.events.struck_by == 0 && frames < 200) {
            r = frame(&g, c.V);
            frames++;
            if (r.events.struck_by == 0) {
                ASSERT_LT(g.ball.z, z) << "frame " << frames;
                ASSERT_GT(g.ball.z, -2752) << "frame " << frames << ": past box 1's face";
                z = g.ball.z;
            }
        }
        ASSERT_EQ(r.events.struck_by, 1) << "box 1 never met the ball";
        EXPECT_EQ(hitting_box, 1);
        EXPECT_EQ(hit_sound.cursor, 0) << "the hit sound starts";
        EXPECT_EQ(hit_sound.volume, 65535);
        EXPECT_EQ(fast_sound.cursor, 0) << "the fast sound starts";
        EXPECT_EQ(g.ball.z, -2752) << "met on box 1's net-side face";
        EXPECT_GE(g.ball.x, g.box1.x_min - 64);
        EXPECT_LE(g.ball.x, g.box1.x_max + 64);
        EXPECT_GT(g.ball.vz, 0) << "sent back";

        // Aimed by where it was met: beside the middle of the face it goes
        // out to that side, the farther out the wider.
        int32_t offset = g.ball.x - (g.box1.x_min + g.box1.x_max) / 2;
        EXPECT_EQ(tgt_x > 0, offset > 0) << tgt_x;
        EXPECT_EQ(tgt_x < 0, offset < 0) << tgt_x;
        EXPECT_GE(std::abs(tgt_x), std::abs(offset)) << tgt_x;
        int32_t target = tgt_x;

        // Across the net to the far end, arriving near the aim (box 2 may
        // meet it there and send it back).
        while (g.ball.z < 2752 && frames < 400) {
            frame(&g, c.V);
            frames++;
            if (hitting_box == 1) {
                ASSERT_GT(g.ball.vz, 0) << "frame " << frames;
            }
        }
        ASSERT_GE(g.ball.z, 2752) << "the return never crossed the court";
        int64_t across = g.ball.px + static_cast<int64_t>(g.ball.x - g.ball.px) *
                                         (2752 - g.ball.pz) / (g.ball.z - g.ball.pz);
        EXPECT_NEAR(static_cast<double>(across), target, 100.0);

        // Sooner or later it comes down on the court, with its sound.
        bounce_sound = sound{};
        r = {};
        while (!r.events.bounced && frames < 800) {
            r = frame(&g, c.V);
            frames++;
        }
        ASSERT_TRUE(r.events.bounced) << "no bounce";
        EXPECT_EQ(bounce_sound.cursor, 0) << "the bounce sound starts";
        EXPECT_GT(bounce_sound.volume, 0);
        EXPECT_GE(g.ball.y, 64);
        EXPECT_GT(g.ball.vy, 0);
    }
}
