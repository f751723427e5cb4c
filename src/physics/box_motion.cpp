// box_motion.cpp -- the crawl, the take-off, the flight and the landing of a player's box.
#include "physics/box_motion.h"

#include "physics/broken_rules.h"

constexpr int32_t narrow_speed = 3072; // units/s of the edges in the take-off and the landing
constexpr int32_t jump_vx_max = 1536;  // units/s of sideways speed in a jump
constexpr int32_t jump_lift = 1536;    // take-off speed scale: vy = lift * height / width
constexpr int32_t squash_speed = 832;  // units/s of the pulsing of the height in flight

static int32_t width_of(const box *b)
{
    return b->x_max - b->x_min;
}
static int32_t height_of(const box *b)
{
    return b->y_max - b->y_min;
}

void box_mov(box *b, int32_t V, uint32_t ticks)
{
    if (b->jump_cmd == 1 && b->state == st_ground) {
        b->state = st_jump;
        b->jump_x = (b->x_min + b->x_max) >> 1;
        b->jump_ticks = ticks;
    } else if (b->jump_cmd == 0 && b->state == st_jump) {
        // Let go before the take-off finished: fly with what was gathered.
        b->state = st_fly;
    }

    switch (b->state) {
    case st_ground:
        box_ground_mov(b, V);
        break;
    case st_jump:
        box_jump(b, V, ticks);
        break;
    case st_fly:
        box_fly(b, V);
        break;
    case st_land:
        box_land(b, V);
        break;
    default:
        break;
    }
}

// The inchworm: the leading edge stretches the box out to its full width, then
// the trailing edge follows until the box is at its narrowest, and again.
void box_ground_mov(box *b, int32_t V)
{
    int32_t step = (box_crawl_speed * V) >> 16;

    if (b->mov_plus != 1 && b->mov_minus != 1)
        b->crawl_phase = 0;

    if (b->mov_plus == 1) {
        if (b->crawl_phase == 0)
            b->crawl_phase = 1;
        if (b->crawl_phase == 1) {
            b->x_max += step;
            if (width_of(b) > box_side_max) {
                // Fully stretched: the rest of this frame pulls in x_min.
                b->x_max = b->x_min + box_side_max;
                b->crawl_phase = 2;
            }
        }
        if (b->crawl_phase == 2) {
            b->x_min += step;
            if (width_of(b) < box_side_min) {
                // The overshoot carries the box on towards +x.
                b->x_max = b->x_min + box_side_min;
                b->crawl_phase = 1;
            }
        }
    }

    if (b->mov_minus == 1) {
        if (b->crawl_phase == 0)
            b->crawl_phase = 2;
        if (b->crawl_phase == 2) {
            b->x_min -= step;
            if (width_of(b) > box_side_max) {
                b->x_min = b->x_max - box_side_max;
                b->crawl_phase = 1;
            }
        }
        if (b->crawl_phase == 1) {
            b->x_max -= step;
            if (width_of(b) < box_side_min) {
                // Towards -x the overshoot is dropped: x_min stays.
                b->x_max = b->x_min + box_side_min;
                b->crawl_phase = 2;
            }
        }
    }

    b->y_max = volume_law(width_of(b));
    if (rule_broken(rule_area_lost) && b->crawl_phase != 0)
        b->y_max -= 16;
}

// The take-off: the box narrows and grows tall on the court; the taller it is
// when it lets go, the faster it rises.
void box_jump(box *b, int32_t V, uint32_t ticks)
{
    int32_t c0 = (b->x_min + b->x_max) >> 1;
    b->squash_rate = squash_speed;

    if (b->mov_plus != 1 && b->mov_minus != 1) {
        int32_t s = (narrow_speed * V) >> 17;
        b->x_max -= s;
        b->x_min += s;
        if (width_of(b) < box_side_min) {
            b->x_min = c0 - box_side_min / 2;
            b->x_max = c0 + box_side_min / 2;
        }
    }
    if (b->mov_plus == 1) {
        b->x_min += (narrow_speed * V) >> 16;
        if (width_of(b) < box_side_min)
            b->x_max = b->x_min + box_side_min;
    }
    if (b->mov_minus == 1) {
        b->x_max -= (narrow_speed * V) >> 16;
        if (width_of(b) < box_side_min)
            b->x_max = b->x_min + box_side_min;
    }

    int32_t w = width_of(b);
    int32_t h = volume_law(w);
    b->y_max = h;
    b->vy = (jump_lift * h) / w;
    if (h == box_side_max)
        b->state = st_fly; // as tall as it gets: the flight starts next frame

    int32_t m = (b->x_min + b->x_max) >> 1;
    if (ticks == b->jump_ticks) {
        b->vx = b->mov_plus == 1 ? jump_vx_max : 0;
        if (b->mov_minus == 1)
            b->vx = -jump_vx_max;
    } else {
        // The centre's average speed since the jump began: a crawl under way
        // carries into the flight.
        int32_t elapsed = static_cast<int32_t>(ticks - b->jump_ticks) * step_units_per_ms;
        b->vx = ((m - b->jump_x) << 16) / elapsed;
        if (m == b->jump_x) {
            if (b->mov_plus == 1)
                b->vx = jump_vx_max;
            if (b->mov_minus == 1)
                b->vx = -jump_vx_max;
        }
        if (b->vx > jump_vx_max)
            b->vx = jump_vx_max;
        if (b->vx < -jump_vx_max)
            b->vx = -jump_vx_max;
    }
}

// The flight: the centre follows a parabola under gravity while the height
// pulses between 320 and 832 and the width follows it.
void box_fly(box *b, int32_t V)
{
    int32_t h0 = height_of(b);

    b->vy = gravity_step(b->vy, V);
    int32_t cy = move_step((b->y_max + b->y_min) >> 1, b->vy, V);
    int32_t cx = move_step((b->x_max + b->x_min) >> 1, b->vx, V);

    int32_t d = (V * b->squash_rate) >> 17;
    b->y_max = cy + (h0 >> 1) - d;
    b->y_min = cy - (h0 >> 1) + d;
    int32_t h = height_of(b);
    if (h < box_side_min) {
        b->y_min = cy - box_side_min / 2;
        b->y_max = cy + box_side_min / 2;
        b->squash_rate = -squash_speed;
        h = box_side_min;
    }
    if (h > box_side_max) {
        b->y_min = cy - box_side_max / 2;
        b->y_max = cy + box_side_max / 2;
        b->squash_rate = squash_speed;
        h = box_side_max;
    }

    int32_t w = volume_law(h);
    b->x_max = cx + (w >> 1);
    b->x_min = cx - (w >> 1);

    if (b->y_min <= 0) {
        // Touch-down: the bottom is cut off at the court for this one frame.
        b->y_min = 0;
        b->state = st_land;
    }
}

// The landing: the box spreads out on both sides until it is back to its
// full width, then stands.
void box_land(box *b, int32_t V)
{
    int32_t m = (b->x_min + b->x_max) >> 1;
    int32_t e = (-narrow_speed * V) >> 17; // 0 or negative

    b->x_max -= e;
    b->x_min += e;
    if (width_of(b) > box_side_max) {
        b->x_min = m - box_side_max / 2;
        b->x_max = m + box_side_max / 2;
        b->state = st_ground;
    }
    b->y_max = volume_law(width_of(b));
    b->y_min = 0;
}
