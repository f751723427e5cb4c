// The computer player: its parameter draws, the chase, ai_arrived, jumps and the walk back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/cpu_player.h"
#include "physics/world.h"

namespace
{

// The rand() values that follow srand(seed).
struct draws {
    int v[8];
    explicit draws(unsigned seed)
    {
        srand(seed);
        for (int &x : v)
            x = rand();
    }
};

// A standing box at its start place, parameters as if drawn for the stroke
// in flight, so that nothing is drawn anew (prev_hb == hitting_box).
box standing(uint8_t id)
{
    box b = box_start(id, 0);
    b.ai_frac = 128;
    b.ai_react = 1024;
    b.ai_reach = 1920;
    return b;
}

// A ball d in front of the box's face, flying towards it at speed 3000.
ball coming_at(const box &b, int32_t d)
{
    ball bl = ball_start();
    bl.x = 0;
    bl.y = 500;
    bl.z = b.id == 1 ? b.z_max + d : b.z_min - d;
    bl.vz = b.id == 1 ? -3000 : 3000;
    return bl;
}

// The globals as they stand in the middle of a rally towards box `to`.
void rally_towards(uint8_t to, int32_t target, uint8_t lob)
{
    hitting_box = to == 1 ? 2 : 1;
    prev_hb = hitting_box;
    tgt_x = target;
    ball_jump = lob;
}

} // namespace

TEST(CpuPlayer, AimPointAndCrawlStep)
{
    box b = box_start(1, 64);
    EXPECT_EQ(aim_point(b), -208);
    b.ai_frac = 0;
    EXPECT_EQ(aim_point(b), -416);
    b.ai_frac = 255;
    EXPECT_EQ(aim_point(b), 412);
    b.x_min = -1001, b.x_max = -681; // 320 wide
    b.ai_frac = 3;
    EXPECT_EQ(aim_point(b), -998);

    struct {
        int32_t V, step;
    } steps[] = {{990, 58}, {3300, 193}, {1980, 116}};
    for (auto s : steps)
        EXPECT_EQ(crawl_step(s.V), s.step) << s.V;
}

// New parameters come after every change of hitting_box and at the first
// frame after a serve (hitting_box 0): three rand() calls, then the side of
// the target and the ball's direction.
TEST(CpuPlayer, ParameterDraws)
{
    struct {
        const char *what;
        uint8_t id;
        uint8_t prev, hb; // prev_hb and hitting_box before the step
        int32_t vz;
        int32_t x_min, x_max, target;
        bool draws;
        uint8_t hb_after, tgt_side;
    } cases[] = {
        {"after a serve, ball towards box 1", 1, 0, 0, -5000, -416, 416, 100, true, 2, 0},
        {"after a serve, ball towards box 2", 2, 0, 0, 5000, -416, 416, -100, true, 1, 1},
        {"ball at rest along z: hitting_box kept", 1, 0, 0, 0, -416, 416, 0, true, 0, 0},
        {"box 2 struck", 1, 1, 2, -5000, 100, 932, 515, true, 2, 1},
        {"box 2 struck; centre on the target", 1, 1, 2, -5000, 100, 932, 516, true, 2, 0},
        {"box 1 struck, seen by box 1", 1, 2, 1, 5000, -416, 416, 0, true, 1, 0},
        {"box 1 struck, the same stroke next frame", 1, 1, 1, 5000, -416, 416, 0, false, 1, 9},
        {"second stroke in a row by box 2", 2, 2, 2, -5000, -416, 416, 0, false, 2, 9},
        {"hitting_box out of step with the ball", 2, 1, 2, 5000, -416, 416, 0, true, 1, 0},
    };
    for (unsigned seed = 1; seed <= 3; seed++) {
        for (auto c : cases) {
            draws d(seed);
            box b = box_start(c.id, 7);
            b.x_min = c.x_min, b.x_max = c.x_max;
            b.ai_reach = 40, b.ai_react = 22, b.ai_arrived = 1, b.ai_tgt_side = 9;
            ball bl = ball_start();
            bl.z = 0;
            bl.vz = c.vz;
            prev_hb = c.prev, hitting_box = c.hb, tgt_x = c.target, ball_jump = 0;

            srand(seed);
            cpu_player(&b, bl, 990, 50000, 0);
            std::string what = std::string(c.what) + ", seed " + std::to_string(seed);
            EXPECT_EQ(hitting_box, c.hb_after) << what;
            if (c.draws) {
                EXPECT_EQ(b.ai_frac, d.v[0] % 256) << what;
                EXPECT_EQ(b.ai_reach, ((d.v[1] % 32) + 30) << 6) << what;
                EXPECT_EQ(b.ai_react, ((d.v[2] % 12) + 16) << 6) << what;
                EXPECT_EQ(b.ai_tgt_side, c.tgt_side) << what;
                EXPECT_EQ(rand(), d.v[3]) << what << ": three rand() calls";
            } else {
                EXPECT_EQ(b.ai_frac, 7) << what;
                EXPECT_EQ(b.ai_reach, 40) << what;
                EXPECT_EQ(b.ai_react, 22) << what;
                EXPECT_EQ(b.ai_tgt_side, 9) << what;
                EXPECT_EQ(rand(), d.v[0]) << what << ": no rand() call";
            }
        }
    }
}

TEST(CpuPlayer, DrawnParametersStayInTheirRanges)
{
    srand(99);
    box b = box_start(2, 0);
    ball bl = ball_start();
    bl.vz = 4000;
    for (int i = 0; i < 2000; i++) {
        prev_hb = hitting_box = 0;
        cpu_player(&b, bl, 990, 1, 0);
        ASSERT_GE(b.ai_frac, 0);
        ASSERT_LE(b.ai_frac, 255);
        ASSERT_GE(b.ai_reach, 1920);
        ASSERT_LE(b.ai_reach, 3904);
        ASSERT_EQ(b.ai_reach % 64, 0);
        ASSERT_GE(b.ai_react, 1024);
        ASSERT_LE(b.ai_react, 1728);
        ASSERT_EQ(b.ai_react % 64, 0);
    }
}

// Two computer players in one control step: box 1 first; when it changes
// hitting_box, box 2 compares prev_hb with the new value and draws as well.
TEST(CpuPlayer, BothBoxesDrawInTheSameFrame)
{
    draws d(11);
    box b1 = box_start(1, 0), b2 = box_start(2, 0);
    ball bl = ball_start();
    bl.vz = -7689; // the opening ball, towards box 1
    prev_hb = hitting_box = 0, tgt_x = 0, ball_jump = 0;

    srand(11);
    cpu_player(&b1, bl, 990, 1000, 0);
    EXPECT_EQ(hitting_box, 2);
    cpu_player(&b2, bl, 990, 1000, 0);
    prev_hb = hitting_box;
    EXPECT_EQ(b1.ai_frac, d.v[0] % 256);
    EXPECT_EQ(b2.ai_frac, d.v[3] % 256);
    EXPECT_EQ(b2.ai_react, ((d.v[5] % 12) + 16) << 6);
    EXPECT_EQ(rand(), d.v[6]);

    // The next frame brings no draw for either.
    srand(12);
    int first = rand();
    srand(12);
    cpu_player(&b1, bl, 990, 1015, 0);
    cpu_player(&b2, bl, 990, 1015, 0);
    EXPECT_EQ(rand(), first);
    EXPECT_EQ(b1.ai_frac, d.v[0] % 256);

    // Box 1 strikes (collision detection sets hitting_box): both draw again.
    draws e(13);
    hitting_box = 1;
    bl.vz = 6000;
    srand(13);
    cpu_player(&b1, bl, 990, 1030, 0);
    cpu_player(&b2, bl, 990, 1030, 0);
    EXPECT_EQ(b1.ai_frac, e.v[0] % 256);
    EXPECT_EQ(b2.ai_frac, e.v[3] % 256);
    EXPECT_EQ(hitting_box, 1);
}

// When a box starts to move: within ai_react of its face, or for a lob within
// ai_react + ai_reach; a lob also makes it jump within ai_reach.
TEST(CpuPlayer, ReactionAndReach)
{
    struct {
        uint8_t id;
        uint8_t lob;
        int32_t d;
        bool moves, jumps;
    } cases[] = {
        {1, 0, 1100, false, false}, {1, 0, 1024, false, false}, {1, 0, 1023, true, false},
        {1, 0, 1000, true, false},  {1, 1, 2944, false, false}, {1, 1, 2943, true, false},
        {1, 1, 1920, true, false},  {1, 1, 1919, true, true},   {1, 1, 500, true, true},
        {2, 0, 1100, false, false}, {2, 0, 1000, true, false},  {2, 1, 2943, true, false},
        {2, 1, 2944, false, false}, {2, 1, 1919, true, true},
    };
    for (auto c : cases) {
        box b = standing(c.id); // aim point 0
        rally_towards(c.id, 500, c.lob);
        b.jump_cmd = 1; // left over from the keys: overwritten
        cpu_player(&b, coming_at(b, c.d), 990, 3000, 0);
        std::string what = "box " + std::to_string(c.id) + ", lob " + std::to_string(c.lob) +
                           ", d " + std::to_string(c.d);
        EXPECT_EQ(b.mov_plus, c.moves ? 1 : 0) << what; // the target is towards +x
        EXPECT_EQ(b.mov_minus, 0) << what;
        EXPECT_EQ(b.jump_cmd, c.jumps ? 1 : 0) << what;
    }
}

// The chase: towards tgt_x until the aim point is there, not beyond; the
// ball flying away stops the box; a ball at rest along z leaves its keys.
TEST(CpuPlayer, ChaseDirection)
{
    struct {
        const char *what;
        uint8_t tgt_side;
        int32_t x_min, target; // box 832 wide, ai_frac 128: aim point x_min + 416
        bool towards;          // hitting_box says the ball comes to this box
        uint8_t plus, minus;
    } cases[] = {
        {"target towards +x", 0, -416, 300, true, 1, 0},
        {"aim point on the target", 0, -416, 0, true, 0, 0},
        {"aim point past the target", 0, -416, -1, true, 0, 0},
        {"target towards -x", 1, -416, -300, true, 0, 1},
        {"aim point on the target, -x", 1, -416, 0, true, 0, 0},
        {"aim point short of the target, -x", 1, -416, 1, true, 0, 0},
        {"ball flying away", 0, -416, 300, false, 0, 0},
    };
    for (auto c : cases) {
        box b = standing(1);
        b.x_min = c.x_min, b.x_max = c.x_min + 832;
        b.ai_tgt_side = c.tgt_side;
        b.mov_plus = b.mov_minus = b.jump_cmd = 1;
        rally_towards(c.towards ? 1 : 2, c.target, 0);
        ball bl = coming_at(b, 300);
        if (!c.towards)
            bl.vz = -bl.vz;
        cpu_player(&b, bl, 990, 3000, 0);
        EXPECT_EQ(b.mov_plus, c.plus) << c.what;
        EXPECT_EQ(b.mov_minus, c.minus) << c.what;
        EXPECT_EQ(b.jump_cmd, 0) << c.what;
    }

    // hitting_box 0 (drawn with the ball still along z): no command written.
    box b = standing(2);
    b.mov_plus = 1, b.mov_minus = 0, b.jump_cmd = 0;
    prev_hb = hitting_box = 0;
    ball bl = coming_at(b, 300);
    bl.vz = 0;
    srand(5);
    cpu_player(&b, bl, 990, 3000, 0);
    EXPECT_EQ(hitting_box, 0);
    EXPECT_EQ(b.mov_plus, 1);
}

// ai_arrived: the box stops a little short of the target when the rest of
// its crawl carries it there; from then on until the next draw it holds.
TEST(CpuPlayer, Arrived)
{
    struct {
        const char *what;
        uint8_t tgt_side, phase;
        int32_t frac, aim; // ai_frac and the aim point wanted
        int32_t V;
        bool arrived;
    } cases[] = {
        {"+x, -50 within 58 of 0", 0, 2, 100, -50, 990, true},
        {"+x, -60 not within 58", 0, 2, 100, -60, 990, false},
        {"+x, -58 is not beyond -58", 0, 2, 100, -58, 990, false},
        {"+x, -57", 0, 2, 100, -57, 990, true},
        {"+x, wrong crawl phase", 0, 1, 100, -50, 990, false},
        {"+x, aim point in the trailing half", 0, 2, 128, -50, 990, false},
        {"+x, ai_frac 127", 0, 2, 127, -50, 990, true},
        {"+x, -150 within a long step", 0, 2, 100, -150, 3300, true},
        {"-x, 50 within 58 of 0", 1, 1, 200, 50, 990, true},
        {"-x, 58", 1, 1, 200, 58, 990, false},
        {"-x, wrong crawl phase", 1, 2, 200, 50, 990, false},
        {"-x, ai_frac 128", 1, 1, 128, 50, 990, false},
        {"-x, ai_frac 129", 1, 1, 129, 50, 990, true},
    };
    for (auto c : cases) {
        box b = standing(1);
        b.ai_frac = c.frac;
        b.ai_tgt_side = c.tgt_side;
        b.crawl_phase = c.phase;
        b.x_min = 0, b.x_max = 832;
        b.x_min = c.aim - aim_point(b), b.x_max = b.x_min + 832;
        ASSERT_EQ(aim_point(b), c.aim) << c.what;
        rally_towards(1, 0, 0);
        cpu_player(&b, coming_at(b, 500), c.V, 3000, 0);
        EXPECT_EQ(b.ai_arrived, c.arrived ? 1 : 0) << c.what;
        EXPECT_EQ(b.mov_plus, !c.arrived && c.tgt_side == 0) << c.what;
        EXPECT_EQ(b.mov_minus, !c.arrived && c.tgt_side == 1) << c.what;

        // Once arrived, the box stays put for the rest of the stroke, however
        // the chase would go on.
        if (c.arrived) {
            b.crawl_phase = 0;
            cpu_player(&b, coming_at(b, 400), c.V, 3015, 0);
            EXPECT_EQ(b.mov_plus + b.mov_minus, 0) << c.what;
        }
    }
}

// At its face the computer tries its luck, one rand() each frame: 42 chances
// in 256 of a jump.  The seeds are searched so that both sides of the
// threshold are met exactly.
TEST(CpuPlayer, JumpChanceAtTheFace)
{
    auto seed_for = [](int wanted) {
        for (unsigned s = 1;; s++) {
            srand(s);
            if (rand() % 256 == wanted)
                return s;
        }
    };
    struct {
        uint8_t id;
        int32_t z, vz;
        int draw; // rand() % 256 of the frame, or -1: not at the face
        bool jumps;
    } cases[] = {
        {1, -2700, -8000, 41, true}, // predicted -2821
        {1, -2700, -8000, 42, false}, {1, -2700, -8000, 0, true},
        {1, -2690, -8000, -1, false},                            // predicted -2811: not yet
        {1, -2815, 0, -1, false},                                // predicted -2815 is not beyond
        {1, -2816, 0, 5, true},       {1, -3000, 3000, 5, true}, // behind the face already
        {2, 2700, 8000, 41, true},    {2, 2700, 8000, 255, false},
        {2, 2690, 8000, -1, false},   {2, 2816, 0, 10, true},
    };
    for (auto c : cases) {
        box b = standing(c.id);
        rally_towards(c.id, 0, 0); // aim point on the target: no sideways move
        ball bl = ball_start();
        bl.z = c.z;
        bl.vz = c.vz;
        unsigned seed = seed_for(c.draw < 0 ? 0 : c.draw);
        draws d(seed);
        srand(seed);
        cpu_player(&b, bl, 990, 3000, 0);
        std::string what = "box " + std::to_string(c.id) + " z " + std::to_string(c.z);
        EXPECT_EQ(b.jump_cmd, c.jumps ? 1 : 0) << what;
        EXPECT_EQ(rand(), d.v[c.draw < 0 ? 0 : 1]) << what << ": rand() calls";
    }
}

// After a point: the chase goes on for 250 ms, then the box walks back
// towards x 0 from the side it stood on, and gives no jump command.
TEST(CpuPlayer, WalkBackAfterAPoint)
{
    struct {
        const char *what;
        uint32_t since_point;
        uint8_t pos_side;
        int32_t x_min; // box 832 wide: centre sum 2 * x_min + 832
        uint8_t plus, minus;
    } cases[] = {
        {"250 ms: still chasing", 250, 1, 200, 1, 0},
        {"251 ms: back from +x", 251, 1, 200, 0, 1},
        {"from +x, centre sum 2", 251, 1, -415, 0, 1},
        {"from +x, centre sum 0", 251, 1, -416, 0, 0},
        {"from +x, past the middle", 251, 1, -500, 0, 0},
        {"back from -x", 251, 0, -900, 1, 0},
        {"from -x, centre sum -2", 251, 0, -417, 1, 0},
        {"from -x, centre sum 0", 251, 0, -416, 0, 0},
        {"from -x, past the middle", 251, 0, -300, 0, 0},
    };
    for (auto c : cases) {
        box b = standing(2);
        b.x_min = c.x_min, b.x_max = c.x_min + 832;
        b.ai_pos_side = c.pos_side;
        b.ai_tgt_side = 0;
        b.ai_arrived = 0;
        b.ai_frac = 0; // aim point x_min: short of the target
        rally_towards(2, 2000, 1);
        // The dead ball right at the face, with a lob in play: no jump, no rand().
        ball bl = coming_at(b, -10);
        srand(3);
        int first = rand();
        srand(3);
        cpu_player(&b, bl, 990, 10000 + c.since_point, 10000);
        EXPECT_EQ(b.mov_plus, c.plus) << c.what;
        EXPECT_EQ(b.mov_minus, c.minus) << c.what;
        EXPECT_EQ(b.jump_cmd, 0) << c.what;
        EXPECT_EQ(b.ai_pos_side, c.pos_side) << c.what << ": kept from the rally";
        EXPECT_EQ(rand(), first) << c.what;
    }

    // The walk back clears ai_arrived; in the rally ai_pos_side follows the box.
    box b = standing(1);
    b.ai_arrived = 1;
    rally_towards(1, 0, 0);
    cpu_player(&b, coming_at(b, 2000), 990, 20000, 19000);
    EXPECT_EQ(b.ai_arrived, 0);
    struct {
        int32_t x_min, x_max;
        uint8_t side;
    } sides[] = {
        {-416, 418, 1}, {-416, 417, 0}, {-416, 416, 0}, {-500, 300, 0}, {0, 832, 1},
    };
    for (auto s : sides) {
        b = standing(1);
        b.x_min = s.x_min, b.x_max = s.x_max;
        b.ai_pos_side = 9;
        rally_towards(1, 0, 0);
        cpu_player(&b, coming_at(b, 2000), 990, 20000, 0);
        EXPECT_EQ(b.ai_pos_side, s.side) << s.x_min << ".." << s.x_max;
    }
}
