// cpu_player.cpp -- chase, reaction, jumps and the walk back of a computer player.
#include "game/cpu_player.h"

// The computer does not follow the ball across the court: it knows where the
// stroke in flight is aimed (tgt_x) and crawls until its aim point is there,
// starting only once the ball is within its reaction distance.  A lob gives
// it more warning and a jump.  At its face it jumps by chance.

// After a point the computer goes on chasing this long, then walks back.
constexpr int32_t walk_back_after = 250;

// Chance in 256 of a jump in each frame in which the ball is at the face.
constexpr int jump_chance = 42;

static void stop(box *b)
{
    b->mov_plus = 0;
    b->mov_minus = 0;
    b->jump_cmd = 0;
}

static void crawl(box *b, bool plus)
{
    b->mov_plus = plus;
    b->mov_minus = !plus;
    b->jump_cmd = 0;
}

// New parameters for the stroke now in flight: where on its face the box will
// meet the ball, and how early it reacts.
static void draw_parameters(box *b, ball bl, match_dice *dice)
{
    b->ai_frac = dice_draw(dice) % 256;
    b->ai_reach = ((dice_draw(dice) % 32) + 30) << 6;
    b->ai_react = ((dice_draw(dice) % 12) + 16) << 6;
    b->ai_arrived = 0;
    b->ai_tgt_side = ((b->x_min + b->x_max) >> 1) > tgt_x;
    // The ball's direction says who played it, even when no stroke did
    // (the serve, the opening ball).
    if (bl.vz < 0)
        hitting_box = 2;
    else if (bl.vz > 0)
        hitting_box = 1;
}

// Crawls towards tgt_x while the ball is near enough; stops once the aim
// point is there.  A box that reaches the target in mid-crawl, with the
// trailing edge moving and the aim point in the leading half, stops early
// (ai_arrived): the rest of the crawl will carry it there.
static void chase(box *b, int32_t d, int32_t V)
{
    int32_t aim = aim_point(*b);
    int32_t step = crawl_step(V);
    bool near = d < b->ai_react || (ball_jump == 1 && d < b->ai_react + b->ai_reach);
    if (b->ai_tgt_side == 0) { // the target lies towards +x
        if (aim >= tgt_x || !near) {
            stop(b);
            return;
        }
        crawl(b, true);
        if (b->crawl_phase == 2 && b->ai_frac <= 127 && aim > tgt_x - step)
            b->ai_arrived = 1;
    } else { // towards -x
        if (aim <= tgt_x || !near) {
            stop(b);
            return;
        }
        crawl(b, false);
        if (b->crawl_phase == 1 && b->ai_frac >= 129 && aim < tgt_x + step)
            b->ai_arrived = 1;
    }
}

void cpu_player(box *b, ball bl, int32_t V, uint32_t now, uint32_t point_end_ticks,
                match_dice *dice)
{
    // The two ends differ only by side.
    bool near_end = b->id == 1;
    uint8_t ball_coming = near_end ? 2 : 1; // hitting_box while the ball comes here
    uint8_t ball_going = near_end ? 1 : 2;  // and while it flies away
    int32_t d = near_end ? bl.z - b->z_max : b->z_min - bl.z; // ball to face, along z
    int32_t next_z = bl.z + ((bl.vz * V) >> 16);
    bool at_face = near_end ? next_z < -2815 : next_z > 2815;

    if (prev_hb != hitting_box || hitting_box == 0)
        draw_parameters(b, bl, dice);

    if (hitting_box == ball_going)
        stop(b);
    else if (hitting_box == ball_coming)
        chase(b, d, V);

    if (point_end_ticks == 0) {
        b->ai_pos_side = b->x_min + b->x_max - 1 > 0;
        if (ball_jump == 1 && d < b->ai_reach)
            b->jump_cmd = 1; // a lob: jump to meet it
        if (at_face && dice_draw(dice) % 256 < jump_chance)
            b->jump_cmd = 1;
    } else if (static_cast<int32_t>(now - point_end_ticks) > walk_back_after) {
        // Back towards the middle, from the side the box stood on when the
        // point ended; stop once the centre has reached or crossed x 0.
        b->ai_arrived = 0;
        int32_t centre2 = b->x_min + b->x_max;
        if (b->ai_pos_side == 1 && centre2 - 1 > 0)
            crawl(b, false);
        else if (b->ai_pos_side == 0 && centre2 < 0)
            crawl(b, true);
        else
            stop(b);
    }

    if (b->ai_arrived == 1) {
        b->mov_plus = 0;
        b->mov_minus = 0;
    }
}
