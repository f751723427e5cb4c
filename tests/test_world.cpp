// Records' start values, the integer rules and the shared helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/world.h"

TEST(World, ArithmeticRules)
{
    // The physics depends on these; the build must make them hold.
    volatile int32_t minus_five = -5;
    EXPECT_EQ(minus_five >> 1, -3);
    EXPECT_EQ(minus_five / 2, -2);
    EXPECT_EQ(minus_five % 2, -1);
}

// Signed overflow wraps round in the game's builds (-fwrapv).  The test
// command's sanitizer build leaves -fwrapv out, so that any overflow in play
// is reported; this test, which overflows on purpose, is not built there.
#if SOFTCOURT_WRAPS
TEST(World, SignedOverflowWraps)
{
    volatile int32_t big = 0x7fffffff;
    EXPECT_EQ(big + 1, INT32_MIN); // wraps, never traps
}
#endif

TEST(World, SqrtqTable)
{
    struct {
        int32_t a, root;
    } cases[] = {
        {0, 0},
        {1, 8},
        {16, 32},
        {-16, 32},
        {896, 239},
        {1000000, 8000},
        {2147483647, 370727},
        {INT32_MIN, 370727},
        {2, 11},
        {3, 13},
        {99, 79},
    };
    for (auto c : cases)
        EXPECT_EQ(sqrtq(c.a), c.root) << "sqrtq(" << c.a << ")";
}

TEST(World, SqrtqIsFloorOfEightRoots)
{
    // Exhaustive over a range and sampled beyond: the bit-pair method must
    // agree with floor(sqrt(|a| * 64)) everywhere.
    auto exact = [](int64_t a) {
        int64_t n = (a < 0 ? -a : a) * 64;
        int64_t r = static_cast<int64_t>(__builtin_sqrt(static_cast<double>(n)));
        while (r * r > n)
            r--;
        while ((r + 1) * (r + 1) <= n)
            r++;
        return r;
    };
    for (int32_t a = -70000; a <= 70000; a++)
        ASSERT_EQ(sqrtq(a), exact(a)) << a;
    for (int64_t a = 70000; a < 2147483647; a = a * 3 / 2 + 7)
        ASSERT_EQ(sqrtq(static_cast<int32_t>(a)), exact(a)) << a;
}

TEST(World, Distance)
{
    EXPECT_EQ(distance(0, 0, 3000, 4000), 5000);
    EXPECT_EQ(distance(3000, 4000, 0, 0), 5000);
    EXPECT_EQ(distance(-700, 123, -700, 123), 0);
    // The low six bits of each square are dropped: 63^2 >> 6 is 62.
    EXPECT_EQ(distance(0, 0, 63, 0), sqrtq(62));
}

// A player far off the court puts the squares beyond 2^31: the distance is
// still floor(sqrt(64 * ((dx^2 >> 6) + (dy^2 >> 6)))), and wherever 32 bits
// did not overflow it is what 32 bits give.
TEST(World, DistanceFarOffTheCourt)
{
    auto exact = [](int64_t dx, int64_t dy) {
        long double n = 64.0L * (((dx * dx) >> 6) + ((dy * dy) >> 6));
        int64_t r = static_cast<int64_t>(sqrtl(n));
        while (static_cast<long double>(r) * r > n)
            r--;
        while (static_cast<long double>(r + 1) * (r + 1) <= n)
            r++;
        return r;
    };
    struct {
        int32_t ax, ay, bx, by;
    } cases[] = {
        {0, 0, 46341, 0},         // the first square past 2^31
        {-512, 0, 100000, 2816},  // a serve from a box walked 100000 out
        {900, 0, -1000000, 8576}, // and a million the other way
        {0, 0, 40000, 40000},     // each square fits, their sum does not
        {0, 0, 300000000, 300000000},
        {-1000000000, 0, 1000000000, 0}, // 2e9: still below INT32_MAX
    };
    for (auto c : cases) {
        int64_t want = exact(int64_t{c.bx} - c.ax, int64_t{c.by} - c.ay);
        EXPECT_EQ(distance(c.ax, c.ay, c.bx, c.by), want) << c.bx;
        EXPECT_EQ(distance(c.bx, c.by, c.ax, c.ay), want) << c.bx;
    }
    // Beyond what 32 bits can hold the answer stops at INT32_MAX.
    EXPECT_EQ(distance(-2000000000, 0, 2000000000, 0), INT32_MAX);
    EXPECT_EQ(distance(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), INT32_MAX);

    // Where the 32-bit sum did not overflow, nothing changed.
    auto thirty_two_bits = [](int32_t dx, int32_t dy) -> int64_t {
        int64_t sum = ((int64_t{dx} * dx) >> 6) + ((int64_t{dy} * dy) >> 6);
        if (sum > INT32_MAX)
            return -1; // overflowed
        return sqrtq(static_cast<int32_t>(sum));
    };
    for (int32_t dx = -46340; dx <= 46340; dx += 97) {
        for (int32_t dy = 0; dy <= 46340; dy += 1013) {
            int64_t old = thirty_two_bits(dx, dy);
            if (old >= 0) {
                ASSERT_EQ(distance(0, 0, dx, dy), old) << dx << " " << dy;
            }
        }
    }
}

TEST(World, SignAndUpperpower)
{
    EXPECT_EQ(sign(-7), -1);
    EXPECT_EQ(sign(0), 0);
    EXPECT_EQ(sign(INT32_MAX), 1);
    EXPECT_EQ(sign(INT32_MIN), -1);

    struct {
        int32_t a, bits;
    } cases[] = {
        {0, 0},  {1, 1},   {2, 2},   {15, 4},  {16, 5},
        {17, 5}, {150, 8}, {255, 8}, {256, 9}, {INT32_MAX, 31},
    };
    for (auto c : cases)
        EXPECT_EQ(upperpower(c.a), c.bits) << "upperpower(" << c.a << ")";
}

TEST(World, DragTerm)
{
    struct {
        int32_t v, r;
    } cases[] = {
        {0, 0}, {1023, 0}, {-1023, 0}, {1024, 1}, {-1024, 1}, {4096, 16}, {36480, 1301},
    };
    for (auto c : cases)
        EXPECT_EQ(drag_term(c.v), c.r) << "drag_term(" << c.v << ")";
}

TEST(World, DragRoundsTowardsMinusInfinity)
{
    // 5000 loses 5 while -5000 gains 6 at V 990; slow speeds feel nothing.
    EXPECT_EQ(drag_step(5000, 990), 4995);
    EXPECT_EQ(drag_step(-5000, 990), -4994);
    EXPECT_EQ(drag_step(1000, 990), 1000);
    EXPECT_EQ(drag_step(0, 3300), 0);
    // With V 1320 a positive speed loses (165 * r) >> 9.
    for (int32_t v = 1024; v < 46000; v += 997)
        EXPECT_EQ(v - drag_step(v, 1320), (165 * drag_term(v)) >> 9) << v;
}

TEST(World, FlightStep)
{
    // From rest with V 1320: gravity takes exactly 127, the height drops 3.
    int32_t vel[2] = {0, 0};
    int32_t pos[2] = {0, 0};
    flight_step(1320, 2, vel, pos);
    EXPECT_EQ(vel[0], -127);
    EXPECT_EQ(pos[0], -3);
    EXPECT_EQ(vel[1], 0);
    EXPECT_EQ(pos[1], 0);

    // Gravity, then drag on the new vertical speed, then the move.
    int32_t v3[3] = {-2000, 0, 0};
    int32_t p3[3] = {100, 0, 0};
    flight_step(990, 3, v3, p3);
    EXPECT_EQ(v3[0], -2094);
    EXPECT_EQ(p3[0], 68);
}

TEST(World, VolumeLaw)
{
    struct {
        int32_t width, height;
    } cases[] = {
        {320, 832}, {416, 640}, {832, 320}, {321, 829}, {600, 443},
    };
    for (auto c : cases)
        EXPECT_EQ(volume_law(c.width), c.height) << "width " << c.width;
}

TEST(World, StartValues)
{
    box b1 = box_start(1, 17);
    box b2 = box_start(2, 200);
    EXPECT_EQ(b1.id, 1);
    EXPECT_EQ(b2.id, 2);
    for (const box &b : {b1, b2}) {
        EXPECT_EQ(b.x_min, -416);
        EXPECT_EQ(b.x_max, 416);
        EXPECT_EQ(b.y_min, 0);
        EXPECT_EQ(b.y_max, 320);
        EXPECT_EQ(b.z_max - b.z_min, 320);
        EXPECT_EQ(b.colours[0], 0x8460);
        EXPECT_EQ(b.colours[1], 0xb5e1);
        EXPECT_EQ(b.colours[2], 0xefa2);
        EXPECT_EQ(b.state, st_ground);
        EXPECT_EQ(b.crawl_phase, 0);
        EXPECT_EQ(b.ai_reach, 40);
        EXPECT_EQ(b.ai_react, 22);
        EXPECT_EQ((b.x_max - b.x_min) * (b.y_max - b.y_min), box_area);
    }
    EXPECT_EQ(b1.z_min, -3136);
    EXPECT_EQ(b1.z_max, -2816);
    EXPECT_EQ(b2.z_min, 2816);
    EXPECT_EQ(b2.z_max, 3136);
    EXPECT_EQ(b1.cpu, 1);
    EXPECT_EQ(b2.cpu, 0);
    EXPECT_EQ(b1.ai_frac, 17);
    EXPECT_EQ(b2.ai_frac, 200);

    ball bl = ball_start();
    EXPECT_EQ(bl.x, -1920);
    EXPECT_EQ(bl.y, 640);
    EXPECT_EQ(bl.z, 2688);
    EXPECT_EQ(bl.vx | bl.vy | bl.vz, 0);
}
