// collision.cpp -- strike face, aim, and bounces off a player's other faces.
#include "physics/collision.h"

#include "audio/mixer.h"
#include "physics/broken_rules.h"
#include "physics/strike.h"

// A box grown by the ball's radius on every side.
struct bounds {
    int32_t x0, x1, y0, y1, z0, z1;
};

static bool within(int32_t v, int32_t lo, int32_t hi)
{
    return lo <= v && v <= hi;
}

// Where the frame's path, from p to c along one coordinate, meets the plane
// at f: a 16.16 fraction of the path.  Callers know that p and c lie on
// different sides of the plane (c possibly on it), so c != p.
static int32_t crossing(int32_t f, int32_t p, int32_t c)
{
    return ((f - p) << 16) / (c - p);
}

// Another coordinate at that fraction of the path, from p to c.
static int32_t at_crossing(int32_t p, int32_t c, int32_t t)
{
    return p + (((c - p) * t) >> 16);
}

// Where across its face the ball was met decides the aim: the target across
// the court follows the square root of the offset from the middle, so a ball
// met near the middle goes nearly straight and one met near an edge goes wide.
static int32_t aim(box b, int32_t hx)
{
    int32_t a = ((hx - b.x_min) * 1792) / (b.x_max - b.x_min) - 896;
    return (sign(a) * sqrtq(a) * sqrtq(896)) >> 6;
}

// The lower on its face a player meets the ball, the steeper its stroke.
// The two players' rules differ: box 1 counts from the expanded top, box 2
// from 64 below its real top.
static int32_t lowest_step(box b, bounds e, int32_t hy)
{
    if (b.id == 1)
        return (145 * (e.y1 - hy)) / (e.y1 - e.y0);
    return (145 * (b.y_max - 64 - hy)) / (e.y1 - e.y0);
}

// The ball's path crossed the strike face plane at z f: strikes it if it
// met the face.  Returns whether it did.
static bool strike(box b, bounds e, ball *bl, int32_t f)
{
    int32_t t = crossing(f, bl->pz, bl->z);
    int32_t hx = at_crossing(bl->px, bl->x, t);
    int32_t hy = at_crossing(bl->py, bl->y, t);
    if (!within(hx, e.x0, e.x1) || !within(hy, e.y0, e.y1) || rule_broken(rule_no_stroke))
        return false;

    start_sound(&hit_sound, 65535);
    if (service == 1)
        service = 0;
    tgt_x = aim(b, hx);
    bl->x = hx;
    bl->y = hy;
    bl->z = f;
    ball_throw(bl, b, lowest_step(b, e, hy));
    hitting_box = b.id;
    if (b.id == 1 && !rule_broken(rule_stroke_backwards))
        bl->vz = -bl->vz; // box 1 plays towards positive z

    // The whoosh of the ball leaving grows with the cube of its speed along
    // the court.
    int32_t pace = (bl->vz * bl->vz) >> 21;
    start_sound(&fast_sound, pace * pace * pace);
    return true;
}

void col_detection(box b, ball *bl)
{
    col_detection(b, bl, nullptr);
}

void col_detection(box b, ball *bl, frame_events *ev)
{
    bounds e = {b.x_min - ball_radius, b.x_max + ball_radius, b.y_min - ball_radius,
                b.y_max + ball_radius, b.z_min - ball_radius, b.z_max + ball_radius};

    // The strike face looks towards the net: z1 for box 1, z0 for box 2.
    bool struck = (b.id == 1 && bl->pz > e.z1 && bl->z <= e.z1 && strike(b, e, bl, e.z1)) ||
                  (b.id == 2 && bl->pz < e.z0 && bl->z >= e.z0 && strike(b, e, bl, e.z0));
    if (struck) {
        if (ev)
            ev->struck_by = b.id;
        return;
    }

    if (!within(bl->x, e.x0, e.x1) || !within(bl->y, e.y0, e.y1) || !within(bl->z, e.z0, e.z1))
        return;

    // The ball is inside: push it out through the face it entered by, one
    // axis after the other.  The current position is inside the bounds, so
    // each face tested below lies strictly between the previous position
    // and the current one along its axis, or on the current one.
    int32_t cx = bl->x, cy = bl->y, cz = bl->z;

    if (bl->py > e.y1 || bl->py < e.y0) {
        int32_t f = bl->py > e.y1 ? e.y1 : e.y0;
        int32_t t = crossing(f, bl->py, cy);
        if (within(at_crossing(bl->px, cx, t), e.x0, e.x1) &&
            within(at_crossing(bl->pz, cz, t), e.z0, e.z1)) {
            bl->y = cy = f;
            bl->vy = -bl->vy;
        }
    }

    if (bl->pz < e.z0 || bl->pz > e.z1) {
        int32_t f = bl->pz < e.z0 ? e.z0 : e.z1;
        int32_t t = crossing(f, bl->pz, cz);
        if (within(at_crossing(bl->px, cx, t), e.x0, e.x1) &&
            within(at_crossing(bl->py, cy, t), e.y0, e.y1)) {
            bl->z = cz = f;
            bl->vz = -bl->vz;
        }
    }

    if (bl->px < e.x0 || bl->px > e.x1) {
        int32_t f = bl->px < e.x0 ? e.x0 : e.x1;
        int32_t t = crossing(f, bl->px, cx);
        if (within(at_crossing(bl->py, cy, t), e.y0, e.y1) &&
            within(at_crossing(bl->pz, cz, t), e.z0, e.z1)) {
            bl->x = f;
            bl->vx = -bl->vx;
        }
    }
}
