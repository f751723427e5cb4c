// ball_flight.cpp -- the ball's free flight and the court's end walls.
#include "game/ball_flight.h"

#include "audio/mixer.h"
#include "physics/broken_rules.h"

// The ball is a point; it bounces when its centre comes within 64 of the
// court, and its height is mirrored about that level.
constexpr int32_t bounce_level = 64;
constexpr int32_t restitution = 194; // 256ths of the vertical speed kept by a bounce

// The 256ths of its speed the ball keeps when it meets an end wall.
constexpr int32_t wall_damping = 102;

void ball_flight(ball *bl, int32_t V, frame_events *ev)
{
    bl->px = bl->x;
    bl->py = bl->y;
    bl->pz = bl->z;

    int32_t vel[3] = {bl->vy, bl->vx, bl->vz};
    int32_t pos[3] = {bl->y, bl->x, bl->z};
    flight_step(V, 3, vel, pos);
    bl->vy = vel[0];
    bl->vx = vel[1];
    bl->vz = vel[2];
    bl->y = pos[0];
    bl->x = pos[1];
    bl->z = pos[2];

    if (bl->y <= bounce_level) {
        // The louder the faster the ball came down.
        start_sound(&bounce_sound, (bl->vy * bl->vy) >> 16);
        bl->y = 2 * bounce_level - bl->y;
        int32_t kept = rule_broken(rule_bounce_gains_speed) ? 262 : restitution;
        bl->vy = (-(bl->vy * kept)) >> 8;
        if (ev)
            ev->bounced = 1;
    }
}

static void hit_wall(ball *bl, int32_t wall_z)
{
    bl->z = wall_z;
    bl->vz = (-(bl->vz * wall_damping)) >> 8;
    if (rule_broken(rule_walls_hold_only))
        bl->vz = -bl->vz;
    bl->vx = (bl->vx * wall_damping) >> 8;
    bl->vy = (bl->vy * wall_damping) >> 8;
}

void court_limits(ball *bl)
{
    if (bl->z < end_wall_1)
        hit_wall(bl, end_wall_1);
    else if (bl->z > end_wall_2)
        hit_wall(bl, end_wall_2);
}
