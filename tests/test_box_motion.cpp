// A player's box: the crawl, the take-off, the flight, the landing and the
// volume law that holds through all of them.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "physics/box_motion.h"

namespace
{

// Box 2 at its start place, reshaped and set moving as a case needs.
box shaped(int32_t x_min, int32_t x_max, int32_t y_min, int32_t y_max, uint8_t state = st_ground)
{
    box b = box_start(2, 0);
    b.x_min = x_min;
    b.x_max = x_max;
    b.y_min = y_min;
    b.y_max = y_max;
    b.state = state;
    return b;
}

int32_t width(const box &b)
{
    return b.x_max - b.x_min;
}
int32_t height(const box &b)
{
    return b.y_max - b.y_min;
}

} // namespace

TEST(BoxMotion, Crawl)
{
    struct {
        const char *what;
        int32_t x_min, x_max;
        uint8_t phase, plus, minus;
        int32_t V;
        int32_t want_min, want_max;
        uint8_t want_phase;
        int32_t want_y_max;
    } cases[] = {
        {"no keys: idle, height follows the width", -250, 250, 2, 0, 0, 1320, -250, 250, 0, 532},
        {"+x from idle: x_max leads", -250, 250, 0, 1, 0, 1320, -250, 327, 1, 461},
        {"+x, shortest frame", -250, 250, 0, 1, 0, 990, -250, 308, 1, 477},
        {"+x, longest frame", -250, 250, 0, 1, 0, 3300, -250, 443, 1, 384},
        {"+x from 832 wide: clamp, then x_min moves at once", -416, 416, 0, 1, 0, 1320, -339, 416,
         2, 352},
        {"+x reaching exactly 832 is no clamp", -416, 339, 1, 1, 0, 1320, -416, 416, 1, 320},
        {"+x below 320: the overshoot carries on", -100, 250, 2, 1, 0, 1320, -23, 297, 1, 832},
        {"-x from idle: x_min leads", -250, 250, 0, 0, 1, 1320, -327, 250, 2, 461},
        {"-x above 832: x_min back, x_max moves at once", -400, 400, 2, 0, 1, 1320, -432, 323, 1,
         352},
        {"-x below 320: x_min stays, overshoot dropped", -100, 250, 1, 0, 1, 1320, -100, 220, 2,
         832},
        {"-x reaching exactly 320 is no clamp", -100, 297, 1, 0, 1, 1320, -100, 220, 1, 832},
        {"both keys from idle cancel", -250, 250, 0, 1, 1, 1320, -250, 250, 1, 532},
        {"both keys in phase 2 cancel", -250, 250, 2, 1, 1, 1320, -250, 250, 2, 532},
    };
    for (auto c : cases) {
        box b = shaped(c.x_min, c.x_max, 0, 1); // y_max deliberately off the law
        b.crawl_phase = c.phase;
        b.mov_plus = c.plus;
        b.mov_minus = c.minus;
        box_mov(&b, c.V, 1000);
        EXPECT_EQ(b.x_min, c.want_min) << c.what;
        EXPECT_EQ(b.x_max, c.want_max) << c.what;
        EXPECT_EQ(b.crawl_phase, c.want_phase) << c.what;
        EXPECT_EQ(b.y_max, c.want_y_max) << c.what;
        EXPECT_EQ(b.y_min, 0) << c.what;
        EXPECT_EQ(b.state, st_ground) << c.what;
    }
}

TEST(BoxMotion, CrawlIsAnInchworm)
{
    // Held long enough, a crawl stretches the box to 832 and pulls it in to
    // 320 over and over; neither edge ever moves against the direction of
    // travel, and the box gets somewhere.
    for (int32_t V : {990, 1320, 3300}) {
        for (int dir : {1, -1}) {
            box b = box_start(2, 0);
            b.mov_plus = dir > 0;
            b.mov_minus = dir < 0;
            int stretched = 0, pulled_in = 0; // the leading edge changes
            for (int frame = 0; frame < 200; frame++) {
                box before = b;
                box_mov(&b, V, 1000 + frame * (V / step_units_per_ms));
                ASSERT_GE(dir * (b.x_min - before.x_min), 0) << V << " " << dir << " " << frame;
                ASSERT_GE(dir * (b.x_max - before.x_max), 0) << V << " " << dir << " " << frame;
                ASSERT_GE(width(b), 320);
                ASSERT_LE(width(b), 832);
                // Moving to +x, phase 1 (x_max leading) ends fully stretched
                // and phase 2 ends at 320 wide; the other way round to -x.
                uint8_t lead = dir > 0 ? 1 : 2;
                if (before.crawl_phase == lead && b.crawl_phase != lead)
                    stretched++;
                if (before.crawl_phase == 3 - lead && b.crawl_phase == lead) {
                    pulled_in++;
                    ASSERT_EQ(width(b), 320) << V << " " << dir << " " << frame;
                }
            }
            EXPECT_GE(stretched, 5) << V << " " << dir;
            EXPECT_GE(pulled_in, 5) << V << " " << dir;
            EXPECT_GT(dir * (b.x_min + 416), 2000) << V << " " << dir;
        }
    }
}

TEST(BoxMotion, TakeOff)
{
    // First frame of a jump from the court, at ticks 5000.
    struct {
        const char *what;
        int32_t x_min, x_max;
        uint8_t plus, minus;
        int32_t V;
        int32_t want_min, want_max, want_y_max, want_vy, want_vx;
        uint8_t want_state;
    } cases[] = {
        {"320 wide: already tall, flies at once", -160, 160, 0, 0, 1320, -160, 160, 832, 3993, 0,
         st_fly},
        {"832 wide narrows 30 a side", -416, 416, 0, 0, 1320, -386, 386, 344, 684, 0, st_jump},
        {"shortest frame narrows 23 a side", -416, 416, 0, 0, 990, -393, 393, 338, 660, 0, st_jump},
        {"longest frame narrows 77 a side", -416, 416, 0, 0, 3300, -339, 339, 392, 888, 0, st_jump},
        {"+x: x_min moves 61", -416, 416, 1, 0, 1320, -355, 416, 345, 687, 1536, st_jump},
        {"-x: x_max moves 61", -416, 416, 0, 1, 1320, -416, 355, 345, 687, -1536, st_jump},
        {"both: both edges move, -x wins vx", -416, 416, 1, 1, 1320, -355, 355, 374, 809, -1536,
         st_jump},
        {"+x below 320: the box slides to +x", 0, 350, 1, 0, 1320, 61, 381, 832, 3993, 1536,
         st_fly},
        {"-x below 320: x_min stays", 0, 350, 0, 1, 1320, 0, 320, 832, 3993, -1536, st_fly},
        {"no keys below 320: centred, rounded down", -171, 170, 0, 0, 1320, -161, 159, 832, 3993, 0,
         st_fly},
    };
    for (auto c : cases) {
        box b = shaped(c.x_min, c.x_max, 0, volume_law(c.x_max - c.x_min));
        b.jump_cmd = 1;
        b.mov_plus = c.plus;
        b.mov_minus = c.minus;
        box_mov(&b, c.V, 5000);
        EXPECT_EQ(b.jump_x, (c.x_min + c.x_max) >> 1) << c.what;
        EXPECT_EQ(b.jump_ticks, 5000u) << c.what;
        EXPECT_EQ(b.x_min, c.want_min) << c.what;
        EXPECT_EQ(b.x_max, c.want_max) << c.what;
        EXPECT_EQ(b.y_min, 0) << c.what;
        EXPECT_EQ(b.y_max, c.want_y_max) << c.what;
        EXPECT_EQ(b.vy, c.want_vy) << c.what;
        EXPECT_EQ(b.vx, c.want_vx) << c.what;
        EXPECT_EQ(b.squash_rate, 832) << c.what;
        EXPECT_EQ(b.state, c.want_state) << c.what;
    }
}

TEST(BoxMotion, TakeOffSidewaysSpeed)
{
    // Later frames of a take-off: vx is the centre's average speed since the
    // jump began, truncated towards zero and held within -1536..1536.  The
    // box is 600 wide at x 100..700 before the step.
    struct {
        const char *what;
        uint8_t plus, minus;
        int32_t jump_x;
        uint32_t jump_ticks, ticks;
        int32_t want_vx;
    } cases[] = {
        {"+x, centre 10 ahead in 20 ms", 1, 0, 420, 1000, 1020, 496},
        {"+x, centre 10 behind: truncated, not floored", 1, 0, 440, 1000, 1020, -496},
        {"+x, centre 10 ahead in 50 ms", 1, 0, 420, 1000, 1050, 198},
        {"+x, fast: clamped", 1, 0, 0, 1000, 1020, 1536},
        {"+x, fast backwards: clamped", 1, 0, 1000, 1000, 1020, -1536},
        {"+x, centre where it began", 1, 0, 430, 1000, 1020, 1536},
        {"-x, centre where it began", 0, 1, 369, 1000, 1020, -1536},
        {"no keys, centre where it began", 0, 0, 400, 1000, 1020, 0},
        {"no keys, centre 1 ahead", 0, 0, 399, 1000, 1020, 49},
        {"across the tick counter's wrap", 1, 0, 420, 0xfffffff6u, 10, 496},
    };
    for (auto c : cases) {
        box b = shaped(100, 700, 0, volume_law(600), st_jump);
        b.jump_cmd = 1;
        b.mov_plus = c.plus;
        b.mov_minus = c.minus;
        b.jump_x = c.jump_x;
        b.jump_ticks = c.jump_ticks;
        box_mov(&b, 1320, c.ticks);
        EXPECT_EQ(b.vx, c.want_vx) << c.what;
        EXPECT_EQ(b.jump_x, c.jump_x) << c.what;
        EXPECT_EQ(b.jump_ticks, c.jump_ticks) << c.what;
        EXPECT_EQ(b.state, st_jump) << c.what;
    }
}

TEST(BoxMotion, ReleaseAt600Wide)
{
    // The take-off step that leaves the box 600 wide gives it vy 1134; letting
    // go of the jump then flies in the same frame with what was gathered.
    box b = shaped(-330, 330, 0, volume_law(660), st_jump);
    b.jump_cmd = 1;
    b.jump_ticks = 1000;
    box_mov(&b, 1320, 1020);
    ASSERT_EQ(width(b), 600);
    ASSERT_EQ(b.y_max, 443);
    ASSERT_EQ(b.vy, 1134);
    ASSERT_EQ(b.state, st_jump);

    b.jump_cmd = 0;
    box_mov(&b, 1320, 1040);
    EXPECT_EQ(b.state, st_fly);
    EXPECT_EQ(b.vy, 1134 - 127);
    EXPECT_EQ(b.y_min, 28);
    EXPECT_EQ(b.y_max, 454);
    EXPECT_EQ(b.x_min, -312);
    EXPECT_EQ(b.x_max, 312);
}

TEST(BoxMotion, Flight)
{
    struct {
        const char *what;
        int32_t y_min, y_max, vx, vy, squash, V;
        int32_t want_y_min, want_y_max, want_x_min, want_x_max, want_vy, want_squash;
        uint8_t want_state;
    } cases[] = {
        {"shrinking 16 a frame", 1000, 1400, 0, 0, 832, 1320, 1005, 1389, -346, 346, -127, 832,
         st_fly},
        {"growing 18 a frame", 1000, 1400, 0, 0, -832, 1320, 988, 1406, -318, 318, -127, -832,
         st_fly},
        {"below 320: held at 320, starts growing", 1000, 1330, 0, 0, 832, 1320, 1002, 1322, -416,
         416, -127, -832, st_fly},
        {"above 832: held at 832, starts shrinking", 1000, 1826, 0, 0, -832, 1320, 994, 1826, -160,
         160, -127, 832, st_fly},
        {"drifting +x", 1000, 1400, 1536, 0, 832, 1320, 1005, 1389, -316, 376, -127, 832, st_fly},
        {"drifting -x: rounded down", 1000, 1400, -1536, 0, 832, 1320, 1005, 1389, -377, 315, -127,
         832, st_fly},
        {"longest frame", 1000, 1400, 0, 0, 832, 3300, 1004, 1364, -369, 369, -317, 832, st_fly},
        {"touch-down: bottom cut at the court", 10, 410, 0, -1000, 832, 1320, 0, 379, -346, 346,
         -1127, 832, st_land},
        {"bottom reaching exactly 0 lands", 15, 415, 0, -1000, 832, 1320, 0, 384, -346, 346, -1127,
         832, st_land},
        {"bottom at 1 still flies", 16, 416, 0, -1000, 832, 1320, 1, 385, -346, 346, -1127, 832,
         st_fly},
    };
    for (auto c : cases) {
        box b = shaped(-333, 333, c.y_min, c.y_max, st_fly);
        b.vx = c.vx;
        b.vy = c.vy;
        b.squash_rate = c.squash;
        b.jump_cmd = 1; // a jump command in the air does nothing
        box_mov(&b, c.V, 1000);
        EXPECT_EQ(b.y_min, c.want_y_min) << c.what;
        EXPECT_EQ(b.y_max, c.want_y_max) << c.what;
        EXPECT_EQ(b.x_min, c.want_x_min) << c.what;
        EXPECT_EQ(b.x_max, c.want_x_max) << c.what;
        EXPECT_EQ(b.vy, c.want_vy) << c.what;
        EXPECT_EQ(b.vx, c.vx) << c.what;
        EXPECT_EQ(b.squash_rate, c.want_squash) << c.what;
        EXPECT_EQ(b.state, c.want_state) << c.what;
    }
}

TEST(BoxMotion, Landing)
{
    struct {
        const char *what;
        int32_t x_min, x_max, V;
        int32_t want_min, want_max, want_y_max;
        uint8_t want_state;
    } cases[] = {
        {"widens 31 a side", -300, 300, 1320, -331, 331, 402, st_land},
        {"shortest frame widens 24 a side", -300, 300, 990, -324, 324, 410, st_land},
        {"reaching exactly 832 still lands", -385, 385, 1320, -416, 416, 320, st_land},
        {"past 832: stands, centred", -400, 400, 1320, -416, 416, 320, st_ground},
        {"past 832: centre rounded down", -401, 400, 1320, -417, 415, 320, st_ground},
    };
    for (auto c : cases) {
        box b = shaped(c.x_min, c.x_max, 0, 300, st_land);
        b.jump_cmd = 1; // a jump command while landing does nothing
        box_mov(&b, c.V, 1000);
        EXPECT_EQ(b.x_min, c.want_min) << c.what;
        EXPECT_EQ(b.x_max, c.want_max) << c.what;
        EXPECT_EQ(b.y_min, 0) << c.what;
        EXPECT_EQ(b.y_max, c.want_y_max) << c.what;
        EXPECT_EQ(b.state, c.want_state) << c.what;
    }
}

TEST(BoxMotion, StateChangesTakeEffectInTheSameFrame)
{
    // From each state, with and without the jump command: which step ran is
    // told by what it did to a box 600 wide and 443 tall.
    struct {
        const char *what;
        uint8_t state, jump_cmd;
        int32_t y_min;
        uint8_t want_state;
        int32_t want_x_min, want_y_min;
    } cases[] = {
        {"standing, no command: idle crawl", st_ground, 0, 0, st_ground, -300, 0},
        {"standing, command: the take-off runs", st_ground, 1, 0, st_jump, -270, 0},
        {"taking off, held: take-off goes on", st_jump, 1, 0, st_jump, -270, 0},
        {"taking off, let go: flies now", st_jump, 0, 0, st_fly, -312, 28},
        {"flying, command: just flies", st_fly, 1, 1000, st_fly, -312, 1028},
        {"landing, command: just lands", st_land, 1, 0, st_land, -331, 0},
    };
    for (auto c : cases) {
        box b = shaped(-300, 300, c.y_min, c.y_min + 443, c.state);
        b.vy = 1134;
        b.squash_rate = 832;
        b.jump_cmd = c.jump_cmd;
        b.jump_x = 0;
        b.jump_ticks = 900;
        box_mov(&b, 1320, 920);
        EXPECT_EQ(b.state, c.want_state) << c.what;
        EXPECT_EQ(b.x_min, c.want_x_min) << c.what;
        EXPECT_EQ(b.y_min, c.want_y_min) << c.what;
        // Only a jump started from the court records its beginning.
        uint32_t want_ticks = c.state == st_ground && c.jump_cmd ? 920u : 900u;
        EXPECT_EQ(b.jump_ticks, want_ticks) << c.what;
    }
}

TEST(BoxMotion, JumpFromTheCentreOfAnOddBox)
{
    box b = shaped(-417, 416, 0, volume_law(833));
    b.jump_cmd = 1;
    box_mov(&b, 1320, 77);
    EXPECT_EQ(b.jump_x, -1);
    EXPECT_EQ(b.jump_ticks, 77u);
}

TEST(BoxMotion, HeldJumpStartsAgainWhenTheLandingEnds)
{
    box b = shaped(-400, 400, 0, volume_law(800), st_land);
    b.jump_cmd = 1;
    box_mov(&b, 1320, 1000);
    ASSERT_EQ(b.state, st_ground);
    box_mov(&b, 1320, 1020);
    EXPECT_EQ(b.state, st_jump);
    EXPECT_EQ(b.jump_ticks, 1020u);
    EXPECT_EQ(width(b), 772);
}

TEST(BoxMotion, WholeJump)
{
    // Hold the jump until the box takes to the air, let go, and it comes back
    // down where it started, in the shape it started.
    for (int32_t V : {990, 1320, 3300}) {
        box b = box_start(2, 0);
        uint32_t ticks = 1000;
        std::vector<uint8_t> states{b.state};
        int32_t highest = 0;
        b.jump_cmd = 1;
        for (int frame = 0; frame < 1000 && !(frame > 0 && b.state == st_ground); frame++) {
            if (b.state == st_fly)
                b.jump_cmd = 0;
            ticks += V / step_units_per_ms;
            box_mov(&b, V, ticks);
            if (b.state != states.back())
                states.push_back(b.state);
            highest = std::max(highest, b.y_min);
        }
        std::vector<uint8_t> want{st_ground, st_jump, st_fly, st_land, st_ground};
        EXPECT_EQ(states, want) << V;
        EXPECT_GT(highest, 1000) << V;
        EXPECT_EQ(b.x_min, -416) << V;
        EXPECT_EQ(b.x_max, 416) << V;
        EXPECT_EQ(b.y_min, 0) << V;
        EXPECT_EQ(b.y_max, 320) << V;
        EXPECT_EQ(b.z_min, 2816) << V;
        EXPECT_EQ(b.z_max, 3136) << V;
    }
}

TEST(BoxMotion, VolumeLawHoldsUnderAnyCommands)
{
    // Random held commands and random frame lengths: whatever the player
    // does, the box keeps its area (up to the roundings of the divisions and
    // of halving the width in flight), its width within 320..832, its place
    // along z, and stays on or above the court.  The one frame of a
    // touch-down has its bottom cut off, so there the area may only shrink.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int32_t> frame_ms(15, 50);
    std::uniform_int_distribution<int> toss(0, 7);
    bool seen[5] = {};
    for (int sequence = 0; sequence < 300; sequence++) {
        box b = box_start(sequence % 2 ? 1 : 2, 0);
        const int32_t z_min = b.z_min, z_max = b.z_max;
        uint32_t ticks = 1000;
        for (int frame = 0; frame < 400; frame++) {
            // Each command flips now and then, so jumps are held for a while.
            if (toss(rng) == 0)
                b.mov_plus ^= 1;
            if (toss(rng) == 0)
                b.mov_minus ^= 1;
            if (toss(rng) == 0)
                b.jump_cmd ^= 1;
            int32_t V = frame_ms(rng) * step_units_per_ms;
            ticks += V / step_units_per_ms;
            uint8_t before = b.state;
            box_mov(&b, V, ticks);
            seen[b.state] = true;

            int32_t w = width(b), h = height(b);
            int32_t deficit = box_area - w * h;
            bool touch_down = b.state == st_land && before != st_land;
            ASSERT_GE(w, 320) << sequence << "/" << frame;
            ASSERT_LE(w, 832) << sequence << "/" << frame;
            ASSERT_GE(b.y_min, 0) << sequence << "/" << frame;
            ASSERT_GT(h, 0) << sequence << "/" << frame;
            ASSERT_GE(deficit, 0) << sequence << "/" << frame;
            if (!touch_down) {
                ASSERT_LT(deficit, 2 * std::max(w, h)) << sequence << "/" << frame;
            }
            ASSERT_EQ(b.z_min, z_min);
            ASSERT_EQ(b.z_max, z_max);
            ASSERT_GE(b.vx, -1536);
            ASSERT_LE(b.vx, 1536);
        }
    }
    // Every state was reached, so the law was checked in each of them.
    EXPECT_TRUE(seen[st_ground] && seen[st_jump] && seen[st_fly] && seen[st_land]);
}
