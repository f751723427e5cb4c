// The ball's flight step, its bounce on the court with its sound, and the end walls.
#include <gtest/gtest.h>

#include "audio/mixer.h"
#include "game/ball_flight.h"
#include "support/balls.h"

namespace
{

// Compares exact integers, so a one-unit change in rounding fails. The checks don't stop at the
// first mismatch, and `what` names the table row in each message.
void expect_motion(const ball &b, ball_motion m, const char *what)
{
    EXPECT_EQ(b.x, m.x) << what;
    EXPECT_EQ(b.y, m.y) << what;
    EXPECT_EQ(b.z, m.z) << what;
    EXPECT_EQ(b.vx, m.vx) << what;
    EXPECT_EQ(b.vy, m.vy) << what;
    EXPECT_EQ(b.vz, m.vz) << what;
}

// A sound that is not playing: its cursor at its end.
void silence(sound *s)
{
    // With the cursor parked at the end, a later cursor of 0 shows that the sound was started.
    s->length = 1000;
    s->cursor = 1000;
    s->volume = -1;
}

} // namespace

// The rows fix the order: gravity, drag, then the move by the new velocity, v * V / 65536 rounded
// down. In the longest step vy 10000 ends at 9610, and 9610 * 3300 / 65536 gives 483, so y goes
// from 3000 to 3483. In the bounce row y falls 62 from 80 to 18, and reflecting about 64 gives 128
// - 18 = 110.
TEST(BallFlight, Steps)
{
    struct {
        const char *what;
        ball_motion from;
        // Scales both gravity and distance: at 990 a ball at rest gains -95 of vy.
        int32_t V;
        ball_motion to;
        int32_t bounce_volume; // -1: no bounce
    } cases[] = {
        {"at rest, gravity only", {0, 640, 2688, 0, 0, 0}, 990, {0, 638, 2688, 0, -95, 0}, -1},
        {"falling, gravity then drag", {0, 100, 0, 0, -2000, 0}, 990, {0, 68, 0, 0, -2094, 0}, -1},
        {"bounce, reflected about 64",
         {0, 80, 0, 3000, -4000, -5000},
         990,
         {45, 110, -76, 2999, 3100, -4994},
         255},
        {"drag rounds towards minus infinity",
         {0, 1000, 0, 5000, 0, -5000},
         990,
         {75, 998, -76, 4995, -95, -4994},
         -1},
        {"below 1024 no drag",
         {0, 1000, 0, 1023, 0, -1023},
         990,
         {15, 998, -16, 1023, -95, -1023},
         -1},
        {"landing exactly on 64 bounces", {0, 66, 0, 0, -37, 0}, 990, {0, 64, 0, 0, 100, 0}, 0},
        {"one above 64 does not", {0, 67, 0, 0, -37, 0}, 990, {0, 65, 0, 0, -132, 0}, -1},
        {"longest step",
         {-100, 3000, 100, -20000, 10000, 30000},
         3300,
         {-1092, 3483, 1574, -19684, 9610, 29292},
         -1},
    };
    for (auto c : cases) {
        // `bounce_sound` is shared by all rows, so without this reset an earlier bounce would
        // leave its cursor at 0.
        silence(&bounce_sound);
        ball b = ball_at(c.from);
        ball_flight(&b, c.V);
        expect_motion(b, c.to, c.what);
        // The step must save the position it started from, even when the ball bounces.
        EXPECT_EQ(b.px, c.from.x) << c.what;
        EXPECT_EQ(b.py, c.from.y) << c.what;
        EXPECT_EQ(b.pz, c.from.z) << c.what;
        if (c.bounce_volume >= 0) {
            EXPECT_EQ(bounce_sound.cursor, 0) << c.what;
            EXPECT_EQ(bounce_sound.volume, c.bounce_volume) << c.what;
        } else {
            EXPECT_EQ(bounce_sound.cursor, 1000) << c.what << ": no bounce, no sound";
        }
    }
}

TEST(BallFlight, BounceLoudnessFollowsTheLandingSpeed)
{
    // Dropped from the same height, a ball thrown down harder bounces louder
    // and higher; a bounce always sends it up and keeps it above the court.
    int32_t last_volume = -1, last_vy = 0;
    // Even the slowest throw covers about 60 units at this V, well over the 6 down to 64, so each
    // one bounces within the single step.
    for (int32_t down : {-3000, -6000, -12000, -24000}) {
        silence(&bounce_sound);
        ball b = ball_at({0, 70, 0, 0, down, 0});
        ball_flight(&b, 1320);
        // Stops here without a bounce, as the volume would still be the -1 from `silence`.
        ASSERT_EQ(bounce_sound.cursor, 0) << down;
        EXPECT_GT(bounce_sound.volume, last_volume) << down;
        EXPECT_GT(b.vy, last_vy) << down;
        EXPECT_GE(b.y, 64) << down;
        last_volume = bounce_sound.volume;
        last_vy = b.vy;
    }
}

// Only a ball strictly past -3840 or 5760 changes. Its z is set to the wall, not reflected (9000
// becomes 5760), while x and y stay. The velocities fit a factor of 102/256 rounded down, with vz
// negated first: 5000 becomes -1993, but -5000 becomes 1992.
TEST(BallFlight, EndWalls)
{
    struct {
        const char *what;
        ball_motion from, to;
    } cases[] = {
        {"beyond the wall behind box 1",
         {5, 300, -3841, 1000, -1000, -5000},
         {5, 300, -3840, 398, -399, 1992}},
        {"beyond the wall behind box 2",
         {5, 300, 5761, 1000, -1000, 5000},
         {5, 300, 5760, 398, -399, -1993}},
        {"far beyond box 2's wall", {0, 0, 9000, -256, 256, 256}, {0, 0, 5760, -102, 102, -102}},
        {"on the wall behind box 1",
         {5, 300, -3840, 1000, -1000, -5000},
         {5, 300, -3840, 1000, -1000, -5000}},
        {"on the wall behind box 2",
         {5, 300, 5760, 1000, -1000, 5000},
         {5, 300, 5760, 1000, -1000, 5000}},
        {"in court", {5, 300, 0, 1000, -1000, 5000}, {5, 300, 0, 1000, -1000, 5000}},
    };
    for (auto c : cases) {
        ball b = ball_at(c.from);
        court_limits(&b);
        expect_motion(b, c.to, c.what);
    }
}
