// Collision detection: strokes through the net-side face, their aim and sounds, and bounces off the
// other faces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "audio/mixer.h"
#include "physics/ballistics.h"
#include "physics/collision.h"
#include "support/balls.h"
#include "support/lut_fixture.h"

namespace
{

// A ball that moved from p to c during the frame, with speed v.
struct path {
    int32_t px, py, pz, x, y, z;
};

ball ball_on(path p, int32_t vx = 100, int32_t vy = 200, int32_t vz = 300)
{
    ball b = ball_at({p.x, p.y, p.z, vx, vy, vz});
    b.px = p.px;
    b.py = p.py;
    b.pz = p.pz;
    return b;
}

void silence_all()
{
    for (sound *s : {&hit_sound, &fast_sound, &bounce_sound}) {
        s->length = 1000;
        s->cursor = 1000;
        s->volume = -1;
    }
}

// Box 1 and box 2 at their start: x -480..480, y -64..384 with the margins;
// box 1's net-side face at z -2752, box 2's at 2752.
box standing(uint8_t id)
{
    return box_start(id, 0);
}

// A path straight along the court through a box's net-side face at (x, y).
path through_face(uint8_t id, int32_t x, int32_t y)
{
    if (id == 1)
        return {x, y, -2700, x, y, -2800};
    return {x, y, 2700, x, y, 2800};
}

} // namespace

TEST(Collision, AimFollowsWhereTheFaceWasMet)
{
    struct {
        int32_t hx, target;
    } cases[] = {{0, 0},    {416, 892}, {-416, -893}, {1, 41},
                 {-1, -49}, {480, 959}, {-480, -960}, {208, 631}};
    use_tagged_table(0, 12000);
    for (uint8_t id : {1, 2})
        for (auto c : cases) {
            silence_all();
            ball b = ball_on(through_face(id, c.hx, 160));
            col_detection(standing(id), &b);
            EXPECT_EQ(tgt_x, c.target) << "box " << int(id) << " at " << c.hx;
            EXPECT_EQ(b.x, c.hx);
            EXPECT_EQ(hitting_box, id);
        }
}

TEST(Collision, ContactHeightSetsTheLowestStep)
{
    // min_angle 5 everywhere: a lower bound below it leaves 5.  Met at x 0,
    // the stroke goes straight and tells its table entry.
    struct {
        uint8_t id;
        int32_t hy, step;
    } cases[] = {
        {1, 384, 5}, {1, -64, 145}, {1, 160, 72}, {1, 0, 124},
        {2, 384, 5}, {2, -64, 103}, {2, 160, 31}, {2, 0, 82},
    };
    for (auto c : cases) {
        use_tagged_table(5, 12000);
        mark_cell(34 - (c.hy >> 6), 2); // from the contact height, 5568 to the far line
        service = 0;
        ball b = ball_on(through_face(c.id, 0, c.hy));
        col_detection(standing(c.id), &b);
        tagged_stroke e = tagged_stroke_of(b.vy, b.vz);
        EXPECT_TRUE(e.marked) << "box " << int(c.id) << " at height " << c.hy;
        EXPECT_EQ(e.step, c.step) << "box " << int(c.id) << " at height " << c.hy;
        EXPECT_EQ(b.vz > 0, c.id == 1) << "each box plays towards the other";
    }
}

TEST(Collision, StrikeSoundsAndState)
{
    // Met at the top of the face, a straight stroke with step 18 (o = 0,
    // u = 362): the speed sets vz, and vz the loudness of the fast sound.
    struct {
        uint8_t id;
        int32_t speed, vz, fast_volume;
    } cases[] = {
        {1, 11313, 8000, 27000},     {2, 11313, -8000, 27000}, {1, 28282, 20000, 6859000},
        {2, 28282, -20000, 6859000}, {1, 1000, 707, 0},
    };
    for (auto c : cases) {
        use_tagged_table(18, 12000);
        for (int k = 0; k < lut_steps; k++)
            lut[28][2][k].speed = c.speed;
        silence_all();
        service = 1;
        hitting_box = 0;
        ball b = ball_on(through_face(c.id, 0, 384));
        col_detection(standing(c.id), &b);
        EXPECT_EQ(b.vz, c.vz);
        EXPECT_EQ(b.vy, 0);
        EXPECT_EQ(hit_sound.cursor, 0);
        EXPECT_EQ(hit_sound.volume, 65535);
        EXPECT_EQ(fast_sound.cursor, 0);
        EXPECT_EQ(fast_sound.volume, c.fast_volume) << c.vz;
        EXPECT_EQ(bounce_sound.cursor, 1000);
        EXPECT_EQ(service, 0) << "the serve is returned";
        EXPECT_EQ(hitting_box, c.id);
        EXPECT_EQ(b.y, 384);
        EXPECT_EQ(b.z, c.id == 1 ? -2752 : 2752) << "the ball is put on the face";
    }
}

// A player can walk far off the court and strike the ball there: the stroke
// still heads back towards the target across the court, no faster than the
// table allows, and the fast sound's loudness is the cube of a pace that
// stays small, never a product wrapped round.
TEST(Collision, StrikeFarOffTheCourt)
{
    use_generated_table();
    for (uint8_t id : {1, 2}) {
        for (int32_t x : {50000, 200000, -1000000}) {
            box b = standing(id);
            b.x_min += x;
            b.x_max += x;
            silence_all();
            service = 0;
            ball bl = ball_on(through_face(id, x, 200));
            col_detection(b, &bl);
            SCOPED_TRACE(std::to_string(id) + " at " + std::to_string(x));
            EXPECT_EQ(hitting_box, id);
            EXPECT_EQ(bl.vx<0, x> 0) << "back across the court, towards tgt_x " << tgt_x;
            EXPECT_EQ(bl.vz > 0, id == 1) << "and towards the other end";
            // The fastest stroke in the table: 36480 * 256 / dir_norm(-72).
            EXPECT_LE(std::abs(bl.vx), 36480 * 256 / 345);
            EXPECT_LE(std::abs(bl.vz), 36480 * 256 / 345);
            int64_t pace = (int64_t{bl.vz} * bl.vz) >> 21;
            EXPECT_EQ(fast_sound.volume, pace * pace * pace);
        }
    }
}

TEST(Collision, StrikeWhereThePathCrossesTheFace)
{
    // Halfway along the frame's path, wherever it goes across and up.
    use_tagged_table(0, 12000);
    struct {
        uint8_t id;
        path p;
        int32_t hx, hy;
    } cases[] = {
        {1, {100, 300, -2702, 300, 100, -2802}, 200, 200},
        {1, {-100, 0, -2702, -301, 101, -2802}, -201, 50},
        {2, {100, 300, 2702, 300, 100, 2802}, 200, 200},
        {1, {0, 100, -2700, 0, 100, -2752}, 0, 100}, // ends on the face
        {2, {0, 100, 2700, 0, 100, 2752}, 0, 100},
    };
    for (auto c : cases) {
        ball b = ball_on(c.p);
        hitting_box = 0;
        col_detection(standing(c.id), &b);
        EXPECT_EQ(hitting_box, c.id);
        EXPECT_EQ(b.x, c.hx);
        EXPECT_EQ(b.y, c.hy);
        EXPECT_EQ(b.z, c.id == 1 ? -2752 : 2752);
    }
}

TEST(Collision, RisingPlayerReturningAServeLobs)
{
    use_tagged_table(0, 12000);
    mark_cell(54, 2);
    box jumper = standing(2);
    jumper.state = st_jump;
    jumper.vy = 900;
    service = 1;
    ball_jump = 0;
    ball b = ball_on(through_face(2, 0, 160));
    col_detection(jumper, &b);
    EXPECT_EQ(service, 0);
    EXPECT_EQ(ball_jump, 1);
    tagged_stroke e = tagged_stroke_of(b.vy, b.vz);
    EXPECT_TRUE(e.marked) << "the lob's row";
    EXPECT_EQ(e.step, 80);
}

TEST(Collision, Bounces)
{
    box in_air = standing(2); // y 436..884 with the margins
    in_air.y_min = 500;
    in_air.y_max = 820;
    struct state {
        int32_t x, y, z, vx, vy, vz;
    };
    struct {
        const char *what;
        box b;
        path p;
        state after; // the speed was (100, 200, 300)
    } cases[] = {
        {"dropping onto the top",
         standing(1),
         {0, 500, -3000, 0, 300, -3000},
         {0, 384, -3000, 100, -200, 300}},
        {"rising into the bottom of a box in the air",
         in_air,
         {0, 400, 3000, 0, 450, 3000},
         {0, 436, 3000, 100, -200, 300}},
        {"into box 1's back",
         standing(1),
         {0, 100, -3250, 0, 100, -3150},
         {0, 100, -3200, 100, 200, -300}},
        {"into box 2's back",
         standing(2),
         {0, 100, 3250, 0, 100, 3150},
         {0, 100, 3200, 100, 200, -300}},
        {"into the low-x side",
         standing(1),
         {-500, 100, -3000, -450, 100, -3000},
         {-480, 100, -3000, -100, 200, 300}},
        {"into the high-x side",
         standing(2),
         {500, 100, 3000, 450, 100, 3000},
         {480, 100, 3000, -100, 200, 300}},
        {"onto a back edge",
         standing(1),
         {-520, 100, -3240, -480, 100, -3200},
         {-480, 100, -3200, -100, 200, -300}},
        {"onto a back corner",
         standing(1),
         {-520, 424, -3240, -480, 384, -3200},
         {-480, 384, -3200, -100, -200, -300}},
        {"across the top of the back, crossing the top last",
         standing(1),
         {0, 500, -3300, 0, 300, -3100},
         {0, 384, -3100, 100, -200, 300}},
        {"past the face's edge into the side",
         standing(1),
         {502, 100, -2702, 460, 100, -2802},
         {480, 100, -2802, -100, 200, 300}},
        {"leaving through the face",
         standing(1),
         {0, 100, -2800, 0, 100, -2700},
         {0, 100, -2700, 100, 200, 300}},
        {"from on the face plane inwards",
         standing(1),
         {0, 100, -2752, 0, 100, -2800},
         {0, 100, -2800, 100, 200, 300}},
        {"inside all along",
         standing(1),
         {0, 100, -3000, 10, 110, -2990},
         {10, 110, -2990, 100, 200, 300}},
        {"passing beside",
         standing(1),
         {600, 100, -2700, 500, 100, -2800},
         {500, 100, -2800, 100, 200, 300}},
    };
    use_tagged_table(0, 12000);
    for (auto c : cases) {
        silence_all();
        hitting_box = 0;
        tgt_x = 12345;
        ball b = ball_on(c.p);
        col_detection(c.b, &b);
        EXPECT_EQ(b.x, c.after.x) << c.what;
        EXPECT_EQ(b.y, c.after.y) << c.what;
        EXPECT_EQ(b.z, c.after.z) << c.what;
        EXPECT_EQ(b.vx, c.after.vx) << c.what;
        EXPECT_EQ(b.vy, c.after.vy) << c.what;
        EXPECT_EQ(b.vz, c.after.vz) << c.what;
        EXPECT_EQ(hitting_box, 0) << c.what << ": not struck";
        EXPECT_EQ(tgt_x, 12345) << c.what;
        EXPECT_EQ(hit_sound.cursor, 1000) << c.what;
        EXPECT_EQ(fast_sound.cursor, 1000) << c.what;
    }
}
