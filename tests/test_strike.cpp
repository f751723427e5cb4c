// Striking: which table entry a stroke uses, the lob, the clearance walk and the velocities.
#include <gtest/gtest.h>

#include "physics/ballistics.h"
#include "physics/strike.h"
#include "support/balls.h"
#include "support/lut_fixture.h"

namespace
{

box player(uint8_t state, int32_t vy)
{
    box b = box_start(2, 0);
    b.state = state;
    b.vy = vy;
    return b;
}

} // namespace

TEST(Strike, DirectionDivisor)
{
    // 256 * sqrt(1 + 2^(o / 256)), truncated: not the length of (256, o).
    struct {
        int32_t o, u;
    } cases[] = {{-72, 345}, {0, 362}, {56, 376}, {72, 381}, {248, 440}, {256, 443}, {508, 569}};
    for (auto c : cases)
        EXPECT_EQ(dir_norm(c.o), c.u) << c.o;
}

TEST(Strike, FirstBallOfTheMatch)
{
    use_generated_table();
    ball b = ball_start();
    tgt_x = 0;
    service = 0;
    ball_jump = 1;
    ball_throw(&b, box_start(2, 0), 32);
    EXPECT_EQ(b.vx, 2682);
    EXPECT_EQ(b.vy, 1781);
    EXPECT_EQ(b.vz, -7689);
    EXPECT_EQ(ball_jump, 0);
    EXPECT_EQ(b.x, -1920) << "a stroke does not move the ball";
    EXPECT_EQ(b.y, 640);
    EXPECT_EQ(b.z, 2688);
}

TEST(Strike, AimsAtTheTargetAcrossTheCourt)
{
    use_generated_table();
    service = 0;
    struct {
        int32_t x, z, target;
    } cases[] = {{-1920, 2688, 0},
                 {0, 2688, 0},
                 {500, -2700, 500},
                 {700, 2000, -900},
                 {-300, -1000, 400},
                 {2000, 2752, -2000},
                 // Struck or served by a box walked far off the court.
                 {46341, 2688, 0},
                 {100000, 2688, -512},
                 {-1000000, -2752, 900}};
    for (auto c : cases) {
        tgt_x = c.target;
        ball b = ball_at(c.x, 300, c.z);
        ball_throw(&b, box_start(2, 0), 0);
        EXPECT_LT(b.vz, 0) << c.x << " " << c.z;
        EXPECT_GT(b.vy, 0) << c.x << " " << c.z;
        EXPECT_EQ(b.vx > 0, c.target > c.x) << c.x << " " << c.z;
        EXPECT_EQ(b.vx < 0, c.target < c.x) << c.x << " " << c.z;
        // Across and along the court in the proportion of the way to the
        // target point on the far line (within 1%, and the truncation of
        // each speed to a whole unit).
        double across = c.target - c.x, along = std::abs(c.z) + 2816;
        EXPECT_NEAR(static_cast<double>(b.vx) * along, -b.vz * across,
                    0.01 * std::abs(b.vz) * along + std::abs(across) + along)
            << c.x << " " << c.z;
    }
}

TEST(Strike, TableEntryOfAStroke)
{
    // Straight strokes (x on tgt_x) from the made-up table, whose speeds tell
    // the step used and whether it came from the expected cell.  min_angle
    // is 10 everywhere and every stroke clears mid-court.
    struct {
        const char *what;
        int32_t y, z;
        uint8_t state;
        int32_t box_vy, serving, min_k;
        int32_t row, column, step;
        uint8_t lob;
    } cases[] = {
        {"a serve from 192", 192, -2688, st_ground, 0, 1, 32, 31, 0, 32, 0},
        {"from the court", 0, 2688, st_ground, 0, 0, 32, 34, 0, 32, 0},
        {"from 2200, high: the flattest stroke", 2200, 2688, st_ground, 0, 0, 32, 0, 0, 10, 0},
        {"from far above", 9000, 2688, st_ground, 0, 0, 32, 0, 0, 10, 0},
        {"from 832, not above it", 832, 2688, st_ground, 0, 0, 32, 21, 0, 32, 0},
        {"from 833, above it", 833, 2688, st_ground, 0, 0, 32, 21, 0, 10, 0},
        {"from -1856", -1856, 2688, st_ground, 0, 0, 32, 63, 0, 32, 0},
        {"from far below", -9000, 2688, st_ground, 0, 0, 32, 63, 0, 32, 0},
        {"the table's own lowest step", 300, 2688, st_ground, 0, 0, 4, 30, 0, 10, 0},
        {"a negative lowest step", 300, 2688, st_ground, 0, 0, -41, 30, 0, 10, 0},
        {"a lowest step beyond the table", 300, 2688, st_ground, 0, 0, 500, 30, 0, 145, 0},
        {"just beyond the nearest column", 300, 2696, st_ground, 0, 0, 0, 30, 0, 10, 0},
        {"the second column", 300, 2720, st_ground, 0, 0, 0, 30, 1, 10, 0},
        {"near the net", 300, 0, st_ground, 0, 0, 0, 30, 0, 10, 0},
        {"the farthest column", 300, -3680, st_ground, 0, 0, 0, 30, 31, 10, 0},
        {"beyond the farthest column", 300, 5000, st_ground, 0, 0, 0, 30, 31, 10, 0},
        {"a lob, jumping", 320, 2688, st_jump, 100, 0, 32, 54, 0, 80, 1},
        {"a lob, flying", 0, 2688, st_fly, 1, 0, 32, 54, 0, 80, 1},
        {"a lob keeps a steeper lowest step", 100, 2688, st_jump, 100, 0, 100, 54, 0, 100, 1},
        {"no lob while serving", 100, 2688, st_jump, 100, 1, 32, 33, 0, 32, 0},
        {"no lob standing", 100, 2688, st_ground, 100, 0, 32, 33, 0, 32, 0},
        {"no lob landing", 100, 2688, st_land, 100, 0, 32, 33, 0, 32, 0},
        {"no lob falling", 100, 2688, st_fly, 0, 0, 32, 33, 0, 32, 0},
        {"no lob for a ball above 320", 321, 2688, st_jump, 100, 0, 32, 29, 0, 32, 0},
    };
    for (auto c : cases) {
        use_tagged_table(10, 12000);
        mark_cell(c.row, c.column);
        ball b = ball_at(-700, c.y, c.z);
        tgt_x = -700;
        service = c.serving;
        ball_jump = 1 - c.lob;
        ball_throw(&b, player(c.state, c.box_vy), c.min_k);
        tagged_stroke e = tagged_stroke_of(b.vy, b.vz);
        EXPECT_TRUE(e.marked) << c.what << ": not row " << c.row << ", column " << c.column;
        EXPECT_EQ(e.step, c.step) << c.what;
        EXPECT_EQ(b.vx, 0) << c.what;
        EXPECT_LT(b.vz, 0) << c.what;
        EXPECT_EQ(ball_jump, c.lob) << c.what;
        EXPECT_EQ(service, c.serving) << c.what << ": striking leaves the serve alone";
    }
}

TEST(Strike, ClearanceWalk)
{
    // From height 192 (row 31, column 0) the stroke must pass mid-distance
    // at 640 or higher: a mid_height of 448 or more.
    struct {
        const char *what;
        int16_t mid_39, mid_40;
        int32_t step;
    } cases[] = {
        {"first clearing step", 447, 448, 40},
        {"one short, then clear", 447, 449, 40},
        {"the one below clears first", 448, 448, 39},
        {"none clears", 447, 447, 145},
    };
    for (auto c : cases) {
        use_tagged_table(10, 447);
        lut[31][0][39].mid_height = c.mid_39;
        lut[31][0][40].mid_height = c.mid_40;
        lut[31][0][20].mid_height = 2000; // below the lowest step: never looked at
        ball b = ball_at(0, 192, -2688);
        tgt_x = 0;
        service = 1;
        ball_throw(&b, player(st_ground, 0), 32);
        EXPECT_EQ(tagged_stroke_of(b.vy, b.vz).step, c.step) << c.what;
    }
}

TEST(Strike, TruncatingDivisions)
{
    // One made-up entry and a ball off the target: each division truncates
    // towards zero, negative results included.
    use_tagged_table(0, 1000);
    lut[34][10][0] = {10001, 1000};   // o = -72, u = 345
    ball b = ball_at(1000, 0, -3008); // az 5824; dx 1000 - 999 = 1: dist 5824
    tgt_x = 999;
    service = 0;
    ball_throw(&b, player(st_ground, 0), 0);
    EXPECT_EQ(b.vy, -2087); // -720072 / 345 = -2087.2
    EXPECT_EQ(b.vx, -1);    // 1 * -7421 / 5824 = -1.27
    EXPECT_EQ(b.vz, -7421); // -(2560256 / 345) = -(7421.03)

    tgt_x = 1001; // dx -1
    b = ball_at(1000, 0, -3008);
    ball_throw(&b, player(st_ground, 0), 0);
    EXPECT_EQ(b.vx, 1); // -1 * -7421 / 5824 = 1.27
}
