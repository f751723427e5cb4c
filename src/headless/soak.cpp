// soak.cpp -- long play of the game's own frames with random keys, every frame drawn, mixed and
// checked against what the physics allows.
#include "headless/soak.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <random>

#include "audio/mixer.h"
#include "game/ball_flight.h"
#include "game/game.h"
#include "game/keyboard.h"
#include "game/match.h"
#include "physics/box_motion.h"
#include "physics/collision.h"
#include "render/screen.h"

// One side of the keyboard, from the key table: crawl towards +x, towards
// -x, jump, hand-over.
struct side_keys {
    int plus, minus, jump, hand_over;
};
static side_keys keys_of_side(int side)
{
    int id = side + 1;
    return {key_of(id, command_plus), key_of(id, command_minus), key_of(id, command_jump),
            key_of(id, command_cpu)};
}

// The plausible ranges.  A box's shape stays within box_side_min..
// box_side_max each way; it rises at most about 1300 above the court.  An
// edge moves at most one crawl step (193 at the longest frame) plus a change
// of shape in a frame.  The ball stays between the end walls; it can be
// struck from wherever a box stands, and flies on for a while after the
// point, but a speed beyond 46340 would overflow the square in the air drag.
// A stroke aims at most 1057 across (met a ball's radius beyond the edge of
// a box at its narrowest).  The pause after a point ends with the first frame
// after serve_pause, which comes within the longest frame.
constexpr int32_t box_top_max = 4096;
constexpr int32_t edge_move_max = 1024;
constexpr int32_t ball_y_min = -64, ball_y_max = 131072;
constexpr int64_t ball_x_margin = 262144;
constexpr int32_t speed_max = 46340;
constexpr int32_t tgt_x_max = 1057;
constexpr int32_t pause_max_ms = serve_pause + 100;

bool parse_soak_args(int argc, char **argv, headless_options *opt)
{
    return parse_headless_args(argc, argv, soak_program, opt);
}

namespace
{

// One side of the keyboard in the hands of a restless player: it hands its
// box over now and then, and while it holds the box it rests, crawls, jumps,
// or walks far off the court and then back towards the middle.
struct random_player {
    enum { resting, walking, walking_far, walking_home } doing = resting;
    int dir = 0;               // the crawl key held: +1 plus, -1 minus, 0 none
    int64_t until_ms = 0;      // the end of what it is doing
    int64_t jump_until_ms = 0; // the jump key is held until then (0: not held)
};

struct soak_run {
    const headless_options &opt;
    soak_report &r;
    headless_match &m;
    std::mt19937 keys_rng;
    random_player players[2];
    int64_t reach[2] = {0, 0}; // furthest centre of each box while under the keyboard
};

int64_t pick(std::mt19937 &rng, int64_t lo, int64_t hi)
{
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
}

// True about once every mean_ms of simulated time.
bool now_and_then(std::mt19937 &rng, int64_t frame_ms, int64_t mean_ms)
{
    return pick(rng, 0, mean_ms - 1) < frame_ms;
}

box &box_of(game &g, int side)
{
    return side == 0 ? g.box1 : g.box2;
}

int64_t centre_of(const box &b)
{
    return (int64_t{b.x_min} + b.x_max) / 2;
}

void press(soak_run &s, int sym)
{
    key_event(&s.m.g, true, sym);
    s.r.key_presses++;
}

void release(soak_run &s, int sym)
{
    key_event(&s.m.g, false, sym);
}

void hold_crawl(soak_run &s, int side, int dir)
{
    random_player &p = s.players[side];
    const side_keys k = keys_of_side(side);
    if (p.dir != 0)
        release(s, p.dir > 0 ? k.plus : k.minus);
    p.dir = dir;
    if (dir != 0)
        press(s, dir > 0 ? k.plus : k.minus);
}

// The keys of one side between two frames.
void play_keys(soak_run &s, int side, int64_t now, int64_t frame_ms)
{
    random_player &p = s.players[side];
    const side_keys k = keys_of_side(side);
    std::mt19937 &rng = s.keys_rng;

    // Hand-overs come mostly while the player rests, seldom in mid-walk.
    if (now_and_then(rng, frame_ms, p.doing == random_player::resting ? 15000 : 120000)) {
        press(s, k.hand_over);
        release(s, k.hand_over);
        s.r.hand_overs++;
    }
    // A key pressed and released between two frames: the box never sees it.
    if (now_and_then(rng, frame_ms, 20000)) {
        int sym = pick(rng, 0, 2) == 0 ? k.plus : pick(rng, 0, 1) ? k.minus : k.jump;
        press(s, sym);
        release(s, sym);
    }
    if (p.jump_until_ms != 0 && now >= p.jump_until_ms) {
        release(s, k.jump);
        p.jump_until_ms = 0;
    }

    int64_t centre = centre_of(box_of(s.m.g, side));
    switch (p.doing) {
    case random_player::walking:
        if (now >= p.until_ms) {
            hold_crawl(s, side, 0);
            p.doing = random_player::resting;
            p.until_ms = now + pick(rng, 200, 3000);
        }
        return;
    case random_player::walking_far:
        if (now >= p.until_ms) {
            // Back towards the middle, for as long as the way out took and a
            // little more; the computer may take over meanwhile.
            int64_t out_ms = (centre < 0 ? -centre : centre) * 1000 / box_crawl_speed;
            hold_crawl(s, side, centre > 0 ? -1 : 1);
            p.doing = random_player::walking_home;
            p.until_ms = now + out_ms * 3 / 2 + 5000;
        }
        return;
    case random_player::walking_home:
        if (now >= p.until_ms || (p.dir > 0 ? centre >= 0 : centre <= 0)) {
            hold_crawl(s, side, 0);
            p.doing = random_player::resting;
            p.until_ms = now + pick(rng, 200, 3000);
        }
        return;
    case random_player::resting:
        break;
    }
    if (now < p.until_ms)
        return;

    int64_t what = pick(rng, 0, 99);
    int dir = pick(rng, 0, 1) ? 1 : -1;
    if (what < 40) {
        hold_crawl(s, side, dir);
        p.doing = random_player::walking;
        p.until_ms = now + pick(rng, 200, 5000);
    } else if (what < 50 && box_of(s.m.g, side).cpu == 0) {
        // Off the court, for up to a minute, and now and then for up to ten.
        hold_crawl(s, side, dir);
        p.doing = random_player::walking_far;
        p.until_ms = now + (pick(rng, 0, 4) ? pick(rng, 10000, 60000) : pick(rng, 60000, 600000));
    } else if (what < 80) {
        // A jump, held for a short or a long take-off, sometimes on the run.
        if (p.jump_until_ms == 0)
            press(s, k.jump);
        p.jump_until_ms = now + pick(rng, 30, 800);
        if (pick(rng, 0, 1)) {
            hold_crawl(s, side, dir);
            p.doing = random_player::walking;
            p.until_ms = p.jump_until_ms + pick(rng, 0, 500);
        }
    } else {
        // Hands off: every key of this side let go.
        hold_crawl(s, side, 0);
        release(s, k.plus);
        release(s, k.minus);
        release(s, k.jump);
        p.jump_until_ms = 0;
        p.until_ms = now + pick(rng, 200, 3000);
    }
}

// Describes a failed check with the state of the frame.
bool fail(soak_run &s, const char *what, int64_t value)
{
    const game &g = s.m.g;
    char text[1024];
    snprintf(text, sizeof text,
             "%s (%" PRId64 ") in frame %" PRId64 " at %" PRId64
             " ms\n  box 1: x %d..%d y %d..%d z %d..%d state %d cpu %d\n"
             "  box 2: x %d..%d y %d..%d z %d..%d state %d cpu %d\n"
             "  ball: x %d y %d z %d vx %d vy %d vz %d; tgt_x %d hitting_box %d\n",
             what, value, s.r.frames, s.r.simulated_ms, g.box1.x_min, g.box1.x_max, g.box1.y_min,
             g.box1.y_max, g.box1.z_min, g.box1.z_max, g.box1.state, g.box1.cpu, g.box2.x_min,
             g.box2.x_max, g.box2.y_min, g.box2.y_max, g.box2.z_min, g.box2.z_max, g.box2.state,
             g.box2.cpu, g.ball.x, g.ball.y, g.ball.z, g.ball.vx, g.ball.vy, g.ball.vz, tgt_x,
             hitting_box);
    s.r.failed = true;
    s.r.failure = text;
    return false;
}

bool box_plausible(soak_run &s, const box &b, const box &before, const box &start, int side)
{
    int32_t w = b.x_max - b.x_min;
    if (w < box_side_min || w > box_side_max)
        return fail(s, "box width out of its extremes", w);
    if (b.y_min < 0 || b.y_max <= b.y_min || b.y_max > box_top_max)
        return fail(s, "box height out of range", b.y_max);
    if (b.z_min != start.z_min || b.z_max != start.z_max)
        return fail(s, "box moved along the court", b.z_min);
    int64_t moved_min = int64_t{b.x_min} - before.x_min;
    int64_t moved_max = int64_t{b.x_max} - before.x_max;
    if (moved_min < -edge_move_max || moved_min > edge_move_max)
        return fail(s, "box edge jumped", moved_min);
    if (moved_max < -edge_move_max || moved_max > edge_move_max)
        return fail(s, "box edge jumped", moved_max);
    // Only the keys take a box far from the court; the computer brings it back.
    int64_t c = centre_of(b);
    if ((c < 0 ? -c : c) > s.reach[side] + 8192)
        return fail(s, "box further out than the keys took it", c);
    int32_t edge = b.x_min < 0 ? -b.x_min : b.x_min;
    if (b.x_max > edge)
        edge = b.x_max;
    if (edge > s.r.furthest_x)
        s.r.furthest_x = edge;
    return true;
}

bool in_range(int64_t v, int64_t lo, int64_t hi)
{
    return lo <= v && v <= hi;
}

bool frame_plausible(soak_run &s, const game &before, const game &start)
{
    const game &g = s.m.g;
    if (!box_plausible(s, g.box1, before.box1, start.box1, 0) ||
        !box_plausible(s, g.box2, before.box2, start.box2, 1))
        return false;

    const ball &b = g.ball;
    int64_t reach = s.reach[0] > s.reach[1] ? s.reach[0] : s.reach[1];
    if (!in_range(b.z, end_wall_1, end_wall_2))
        return fail(s, "ball beyond the end walls", b.z);
    if (!in_range(b.y, ball_y_min, ball_y_max))
        return fail(s, "ball height out of range", b.y);
    if (!in_range(b.x, -(3 * reach + ball_x_margin), 3 * reach + ball_x_margin))
        return fail(s, "ball too far across the court", b.x);
    if (!in_range(b.vx, -speed_max, speed_max) || !in_range(b.vy, -speed_max, speed_max) ||
        !in_range(b.vz, -speed_max, speed_max))
        return fail(s, "ball too fast", std::max({b.vx, b.vy, b.vz}));
    if (!in_range(tgt_x, -tgt_x_max, tgt_x_max))
        return fail(s, "target out of range", tgt_x);
    if (hitting_box > 2)
        return fail(s, "hitting_box out of range", hitting_box);

    for (int i = 0; i < 2; i++) {
        if (!in_range(g.sc.points[i], 0, 4))
            return fail(s, "points out of range", g.sc.points[i]);
        if (g.sc.games[i] < 0 || g.sc.sets[i] < 0)
            return fail(s, "games or sets below 0", g.sc.games[i]);
    }
    const sound *sounds[3] = {&bounce_sound, &hit_sound, &fast_sound};
    for (const sound *snd : sounds)
        if (snd->volume < 0)
            return fail(s, "negative loudness", snd->volume);
    return true;
}

// --------------------------------------------------------------------------
// What the rules guarantee from one frame to the next, checked against the
// frame the game played.

// A box grown by the ball's radius on every side, as collisions see it.
struct box_bounds {
    int32_t x0, x1, y0, y1, z0, z1;
};

box_bounds expanded(const box &b, int32_t by)
{
    return {b.x_min - by, b.x_max + by, b.y_min - by, b.y_max + by, b.z_min - by, b.z_max + by};
}

bool inside(const box_bounds &e, int32_t x, int32_t y, int32_t z)
{
    return in_range(x, e.x0, e.x1) && in_range(y, e.y0, e.y1) && in_range(z, e.z0, e.z1);
}

// Whether the ball came anywhere near a box in the frame: within 2048 of
// its bounds, before or after the box moved, at the start of the frame or
// where free flight took it.  A ball moves at most about 1800 in a frame.
bool near_a_box(const game &before, const game &after, const ball &from, const ball &to)
{
    for (const box *b : {&before.box1, &before.box2, &after.box1, &after.box2}) {
        box_bounds e = expanded(*b, ball_radius + 2048);
        if (inside(e, from.x, from.y, from.z) || inside(e, to.x, to.y, to.z))
            return true;
    }
    return false;
}

// A box keeps its area: width times height is box_area less what the
// whole-unit division of the volume law drops (under one height or, in
// flight, where the width is made even, two).  The frame of the touch-down,
// which cuts the box's bottom off at the court, is the one exception.
bool area_kept(soak_run &s, const box &b, const box &was)
{
    if (b.state == st_land && was.state == st_fly)
        return true;
    int64_t w = b.x_max - b.x_min, h = b.y_max - b.y_min;
    int64_t area = w * h, slack = 2 * std::max(w, h);
    if (area > box_area || area <= box_area - slack)
        return fail(s, "a box did not keep its area", area);
    return true;
}

// Where the ball's path from p to c meets the plane at f of one coordinate,
// another coordinate there (the collisions' own arithmetic).
int32_t at_plane(int32_t f, int32_t p, int32_t c, int32_t pv, int32_t cv)
{
    int32_t t = ((f - p) << 16) / (c - p);
    return pv + (((cv - pv) * t) >> 16);
}

// The frame against the rules: the ball in free flight moves by gravity and
// drag alone; a bounce on the court sends it up no faster than it came down;
// an end wall turns it back slower; a stroke sends it from the striker's face
// towards the other side, and a ball that meets a box's net-side face is
// struck; the boxes keep their area; the score changes with a point and
// only then, for the player at the other end from where the ball left.
bool physics_plausible(soak_run &s, const game &before, const frame_report &f)
{
    const game &g = s.m.g;
    const ball &now = g.ball;
    const frame_events &ev = f.events;

    if (!area_kept(s, g.box1, before.box1) || !area_kept(s, g.box2, before.box2))
        return false;

    // The score.
    if (ev.point_to < 0) {
        if (memcmp(&g.sc, &before.sc, sizeof g.sc) != 0)
            return fail(s, "the score changed without a point", 0);
    } else {
        int winner = point_winner(now.z);
        if (winner != ev.point_to)
            return fail(s, "a point went to the player whose end the ball left", ev.point_to);
        score expected = before.sc;
        score_point(&expected, winner);
        if (memcmp(&g.sc, &expected, sizeof g.sc) != 0)
            return fail(s, "the score moved by other than one point", winner);
    }

    // A stroke leaves the ball on the striker's net-side face, going away
    // from it.
    if (ev.struck_by == 1 && (now.vz <= 0 || now.z != g.box1.z_max + ball_radius))
        return fail(s, "box 1's stroke did not go towards box 2", now.vz);
    if (ev.struck_by == 2 && (now.vz >= 0 || now.z != g.box2.z_min - ball_radius))
        return fail(s, "box 2's stroke did not go towards box 1", now.vz);
    if (ev.served || ev.struck_by != 0)
        return true;

    // The flight as the rules have it, from where the ball was.
    ball free = before.ball;
    frame_events flown{0, 0, 0, -1};
    ball_flight(&free, f.V, &flown);

    // A ball that meets a box's net-side face on its way is struck.
    for (const box *b : {&g.box1, &g.box2}) {
        box_bounds e = expanded(*b, ball_radius);
        int32_t face = b->id == 1 ? e.z1 : e.z0;
        bool crossed =
            b->id == 1 ? free.pz > face && free.z <= face : free.pz < face && free.z >= face;
        if (crossed && in_range(at_plane(face, free.pz, free.z, free.px, free.x), e.x0, e.x1) &&
            in_range(at_plane(face, free.pz, free.z, free.py, free.y), e.y0, e.y1))
            return fail(s, "the ball met a net-side face and was not struck", b->id);
    }
    if (near_a_box(before, g, before.ball, free))
        return true; // bounces off boxes: not followed here

    if (flown.bounced) {
        // vy as the court met it: the flight's speed before the bounce.  A
        // ball coming down leaves upwards (one still rising from the last
        // bounce is turned back down), and never faster than it came.
        int32_t vel[3] = {before.ball.vy, before.ball.vx, before.ball.vz};
        int32_t pos[3] = {before.ball.y, before.ball.x, before.ball.z};
        flight_step(f.V, 3, vel, pos);
        bool turned = vel[0] < 0 ? free.vy >= 0 : free.vy <= 0;
        if (!turned || std::abs(free.vy) > std::abs(vel[0]))
            return fail(s, "a bounce on the court that did not turn the ball or added speed",
                        free.vy);
    }
    bool at_wall = free.z < end_wall_1 || free.z > end_wall_2;
    if (!at_wall) {
        if (memcmp(&now, &free, sizeof now) != 0)
            return fail(s, "the ball moved other than in free flight", now.vy - free.vy);
        return true;
    }
    // An end wall holds the ball and turns it back, slower.
    int32_t wall = free.z < 0 ? end_wall_1 : end_wall_2;
    bool back = free.z < 0 ? now.vz >= 0 : now.vz <= 0;
    if (now.z != wall || !back || std::abs(now.vz) > std::abs(free.vz) ||
        std::abs(now.vx) > std::abs(free.vx) || std::abs(now.vy) > std::abs(free.vy))
        return fail(s, "an end wall that did not turn the ball back slower", now.vz);
    return true;
}

} // namespace

soak_report run_soak(const headless_options &opt, const pictures *pics, FILE *progress)
{
    static uint16_t screen16[screen_w * screen_h];
    static uint16_t screen_scaled[window_w * window_h];
    int16_t mixed[mix_samples];

    soak_report r{};
    static headless_match m;
    headless_start(&m, opt, {screen16, pics, progress});
    soak_run s{opt, r, m, std::mt19937(opt.seed), {}, {0, 0}};
    const game start = m.g;
    int64_t next_hour_ms = 3600000;

    while (!headless_over(m, opt)) {
        int32_t V = headless_step(&m, opt);
        int64_t frame_ms = V / step_units_per_ms;

        if (opt.keys)
            for (int side = 0; side < 2; side++)
                play_keys(s, side, m.simulated_ms, frame_ms);

        for (int side = 0; side < 2; side++) {
            const box &b = box_of(m.g, side);
            if (b.cpu == 0) {
                int64_t c = centre_of(b);
                int64_t out = c < 0 ? -c : c;
                if (out > s.reach[side])
                    s.reach[side] = out;
            }
        }

        // The frame, drawn and enlarged as for a window shown whole, and the
        // sound of its time.
        const game before = m.g;
        frame_report f;
        headless_frame(&m, opt, V, keys_commands(&m.g), &f);
        scale(screen16, screen_scaled, screen_h, screen_w, screen_scale);
        int32_t buffers = ((V * 44100) >> 16) / mix_samples + 1;
        for (int32_t i = 0; i < buffers; i++)
            audio_callback(nullptr, reinterpret_cast<uint8_t *>(mixed), sizeof mixed);

        r.frames = m.frames;
        r.simulated_ms = m.simulated_ms;
        for (int side = 0; side < 2; side++)
            if (box_of(m.g, side).cpu == 0)
                r.keyboard_ms[side] += frame_ms;
        if (f.events.struck_by != 0)
            r.strokes++;
        if (f.events.point_to >= 0)
            r.points++;
        r.longest_rally_ms = m.longest_rally_ms;

        if (m.stuck) {
            fail(s, "a rally that does not end", m.longest_rally_ms);
            break;
        }
        if (m.g.point_end_ticks != 0 &&
            static_cast<int32_t>(m.g.prev_ticks - m.g.point_end_ticks) > pause_max_ms) {
            fail(s, "a pause without a serve", m.g.prev_ticks - m.g.point_end_ticks);
            break;
        }
        if (!frame_plausible(s, before, start) || !physics_plausible(s, before, f))
            break;

        if (progress && r.simulated_ms >= next_hour_ms) {
            fprintf(progress,
                    "soak: %" PRId64 " h simulated, %" PRId64 " frames, %" PRId64
                    " points, furthest box edge %d\n",
                    next_hour_ms / 3600000, r.frames, r.points, r.furthest_x);
            fflush(progress);
            next_hour_ms += 3600000;
        }
    }
    return r;
}

void print_soak_report(FILE *out, const headless_options &opt, const soak_report &r)
{
    if (opt.V != 0)
        fprintf(out, "-- soak, seed %u, step %d", opt.seed, opt.V);
    else
        fprintf(out, "-- soak, seed %u, random steps", opt.seed);
    fprintf(out, "%s: %.1f simulated minutes (%" PRId64 " frames)\n",
            opt.keys ? " with random keys" : "", r.simulated_ms / 60000.0, r.frames);
    fprintf(out, "points: %" PRId64 "\n", r.points);
    fprintf(out, "strokes: %" PRId64 "\n", r.strokes);
    fprintf(out, "key presses: %" PRId64 ", hand-overs %" PRId64 "\n", r.key_presses, r.hand_overs);
    fprintf(out, "under the keyboard: box 1 %.1f min, box 2 %.1f min\n", r.keyboard_ms[0] / 60000.0,
            r.keyboard_ms[1] / 60000.0);
    fprintf(out, "furthest box edge: %d\n", r.furthest_x);
    fprintf(out, "longest rally: %.2f s\n", r.longest_rally_ms / 1000.0);
    if (r.failed)
        fprintf(out, "FAILED: %s", r.failure.c_str());
    else
        fprintf(out, "every check held\n");
    fflush(out);
}
