// The ball in play in whole frames: the opening stroke, box 1's return aimed by where it met the
// ball, the bounce.
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/mixer.h"
#include "game/game.h"
#include "support/lut_fixture.h"

namespace
{

void silence(sound *s)
{
    s->length = 1000;
    s->cursor = 1000;
    s->volume = -1;
}

bool started(const sound &s)
{
    return s.cursor == 0;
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
            silence(s);

        // From box 2's end towards box 1, until box 1 meets it.
        uint32_t now = 1000;
        int frames = 0;
        int32_t z = g.ball.z;
        while (hitting_box != 1 && frames < 200) {
            now += static_cast<uint32_t>(c.V / 66);
            frame_simulate(&g, now, c.V);
            frames++;
            if (hitting_box != 1) {
                ASSERT_LT(g.ball.z, z) << "frame " << frames;
                ASSERT_GT(g.ball.z, -2752) << "frame " << frames << ": past box 1's face";
                z = g.ball.z;
            }
        }
        ASSERT_EQ(hitting_box, 1) << "box 1 never met the ball";
        EXPECT_TRUE(started(hit_sound));
        EXPECT_EQ(hit_sound.volume, 65535);
        EXPECT_TRUE(started(fast_sound));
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
            now += static_cast<uint32_t>(c.V / 66);
            frame_simulate(&g, now, c.V);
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
        silence(&bounce_sound);
        while (!started(bounce_sound) && frames < 800) {
            now += static_cast<uint32_t>(c.V / 66);
            frame_simulate(&g, now, c.V);
            frames++;
        }
        ASSERT_TRUE(started(bounce_sound)) << "no bounce";
        EXPECT_GT(bounce_sound.volume, 0);
        EXPECT_GE(g.ball.y, 64);
        EXPECT_GT(g.ball.vy, 0);
    }
}
