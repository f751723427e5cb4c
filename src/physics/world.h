// world.h -- the court's records (players, ball, score), the integer rules and the shared helpers.
#pragma once

#include <cstdint>

// Arithmetic conventions of the whole physics.  Every quantity is a 32-bit
// two's-complement integer, products included; >> is arithmetic and rounds
// towards minus infinity ((-5) >> 1 == -3); / truncates towards zero
// (-5 / 2 == -2) and % matches it.  C++20 fixes the shifts and the build
// (-fwrapv) fixes signed wrap-around, so exact results do not depend on the
// compiler.
//
// Units: positions in world units, 64 to a back-buffer pixel; x across the
// court, y up from the court surface (0), z along the court with the net at 0
// and box 1 on the negative half.  The time step V counts 1/65536 s (elapsed
// milliseconds times step_units_per_ms, 990..3300 per frame); speeds are
// world units per second, so a move over one step is (v * V) >> 16.

// Units of V in one elapsed millisecond (65.536 rounded up): every step is a
// whole number of milliseconds times this, and a jump's time since its start
// is measured in the same units.
constexpr int32_t step_units_per_ms = 66;

// Motion states of a player's box (there is no state 2).
enum : uint8_t { st_ground = 0, st_jump = 1, st_fly = 3, st_land = 4 };

// One player's body: an axis-aligned cuboid that changes shape to move.
// Box motion is the only writer of the extents and the motion fields; the
// keyboard and the computer player write the command flags; collision,
// striking and drawing get a copy and change nothing.
//
// A box is part of the match's record, whose fingerprint is taken over its
// bytes: the spare bytes fill what would be padding, and are always 0.
struct box {
    uint8_t id;                    // player number, 1 (negative z) or 2 (positive z)
    uint8_t spare_id[3] = {};      // 0, in place of padding
    int32_t x_min, x_max;          // world units; width stays within 320..832
    int32_t y_min, y_max;          // y_min is 0 on the court, never below
    int32_t z_min, z_max;          // fixed for the whole run, 320 apart
    uint16_t colours[3];           // RGB565 of the X1 side, the Z1 side and the top
    uint8_t mov_plus;              // command: move towards +x
    uint8_t mov_minus;             // command: move towards -x
    uint8_t jump_cmd;              // command: jump
    uint8_t jump_key;              // this side's jump key is held (keyboard only)
    uint8_t crawl_phase;           // 0 idle, 1 x_max edge moving, 2 x_min edge moving
    uint8_t state;                 // st_ground, st_jump, st_fly or st_land
    int32_t squash_rate;           // in flight: +832 while the height shrinks, -832 while it grows
    int32_t vx;                    // sideways speed during a jump, units/s, -1536..1536
    int32_t vy;                    // vertical speed during a jump, units/s, up positive
    uint8_t cpu;                   // 1 while the computer plays this box
    uint8_t ai_pos_side;           // computer: centre on the +x side of x 0 (last rally frame)
    uint8_t ai_tgt_side;           // computer: centre on the +x side of tgt_x at the last draw
    uint8_t spare_side = 0;        // 0, in place of padding
    int32_t jump_x;                // centre x when the jump began
    uint32_t jump_ticks;           // millisecond tick count when the jump began
    uint8_t ai_arrived;            // computer: stop moving sideways
    uint8_t spare_arrived[3] = {}; // 0, in place of padding
    int32_t ai_frac;               // computer: aim point across the width, 0..255 (256ths)
    int32_t ai_reach;              // computer: extra reaction and jump distance for lobs
    int32_t ai_react;              // computer: distance along z at which it starts to move
};

// The ball: a point for the physics; its picture ("ball.png" with the
// opacity of "ball_alpha.png" merged in) is drawn centred on it.  The picture
// is the drawing's (the pictures record, render/pictures.h), not the ball's:
// the ball is part of the match, which two machines fingerprint byte for
// byte, and an address is neither the same on both nor as wide on every
// machine.
struct ball {
    int32_t x, y, z;    // world units
    int32_t vx, vy, vz; // units/s
    int32_t px, py, pz; // position before this frame's flight step
};

// Shared between the physics and the match; main thread only.
extern int32_t service;     // 1 from a serve until the next stroke
extern uint8_t hitting_box; // box that struck last: 0 none, 1 or 2
extern uint8_t prev_hb;     // hitting_box at the end of the previous control step
extern int32_t tgt_x;       // x at which the ball in play is aimed
extern uint8_t ball_jump;   // 1 while the ball in play was sent by a lob

// The tennis score, kept by the match and shown by the score board; index 0
// is box 1, index 1 box 2.
struct score {
    int8_t points[2];      // 0, 1, 2, 3 for "0", "15", "30", "40"; 4 for advantage
    uint8_t spare[2] = {}; // 0, in place of padding (see box)
    int32_t games[2];      // games in the current set
    int32_t sets[2];       // sets won since the start; only grow, so wider than a byte
};

// What happened in one frame, for the programs that watch play rather than
// look at it (the headless match, the soak, the tests).  Filled in by the
// frame's steps as they happen; nothing in the game reads it.
struct frame_events {
    uint8_t served;    // the serve step put a new ball in play
    uint8_t bounced;   // the ball came down on the court
    uint8_t struck_by; // the box whose net-side face struck the ball (1 or 2); 0 none
    int8_t point_to;   // a point ended: 0 box 1 won it, 1 box 2; -1 none
};

constexpr int32_t box_area = 266240;  // width * height of every box (832 * 320)
constexpr int32_t gravity = 6278;     // units/s^2, ball and boxes alike
constexpr int32_t drag_factor = 4201; // air drag of the ball

// Start values of a player (id 1 or 2) and of the ball.  ai_frac is the
// player's first aiming fraction, drawn by the caller with rand() % 256.
box box_start(uint8_t id, int32_t ai_frac);
ball ball_start();

// The volume law: the other extent of a box, given one of width or height.
inline int32_t volume_law(int32_t extent)
{
    return box_area / extent;
}

// Air drag felt by a speed v: 0 below 1024 in magnitude.
inline int32_t drag_term(int32_t v)
{
    return (((v * v) >> 16) * drag_factor) >> 16;
}

// The three parts of one step of free flight over a step V.
inline int32_t gravity_step(int32_t vy, int32_t V)
{
    return vy + ((-gravity * V) >> 16);
}
inline int32_t drag_step(int32_t v, int32_t V)
{
    if (v > 0)
        return v - ((drag_term(v) * V) >> 12);
    if (v < 0)
        return v - ((drag_term(v) * -V) >> 12);
    return v;
}
inline int32_t move_step(int32_t p, int32_t v, int32_t V)
{
    return p + ((v * V) >> 16);
}

// One step of free flight for n components: vel[0] and pos[0] are vertical.
// Gravity on vel[0], then drag on each speed in order, then every position
// moves with its new speed.  Called by the ball's flight (three components,
// the frame's V) and by the ballistics simulation (two, V = 1320).
inline void flight_step(int32_t V, int n, int32_t *vel, int32_t *pos)
{
    vel[0] = gravity_step(vel[0], V);
    for (int i = 0; i < n; i++)
        vel[i] = drag_step(vel[i], V);
    for (int i = 0; i < n; i++)
        pos[i] = move_step(pos[i], vel[i], V);
}

// Eight times the square root of |a|, rounded down: floor(sqrt(|a| * 64)).
int32_t sqrtq(int32_t a);

// Planar distance of two points, the low six bits of each square dropped;
// correct however far apart the points are (at most INT32_MAX).
int32_t distance(int32_t ax, int32_t ay, int32_t bx, int32_t by);

inline int32_t sign(int32_t a)
{
    return (a > 0) - (a < 0);
}

// Number of significant bits of a non-negative a (0 for 0, 9 for 256).
int32_t upperpower(int32_t a);
