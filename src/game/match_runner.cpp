// match_runner.cpp -- plays the game's own frames, computer against computer, with a simulated
// clock.
#include "game/match_runner.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "audio/mixer.h"
#include "game/match.h"

// Where the simulated clock starts; any value but 0 (0 would read as "no
// point has ended" in point_end_ticks).
constexpr uint32_t runner_start_ticks = 1000;

static const char usage[] =
    "usage: softcourt_match [--seed N] [--step V] [--points N] [--minutes N] [--rally-limit S]\n";

// Reads a whole decimal number within lo..hi.
static bool read_number(const char *text, long long lo, long long hi, long long *value)
{
    if (!text || !*text)
        return false;
    char *end = nullptr;
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

bool parse_runner_args(int argc, char **argv, runner_options *opt)
{
    for (int i = 1; i < argc; i++) {
        const char *name = argv[i];
        const char *text = i + 1 < argc ? argv[i + 1] : nullptr;
        long long v = 0;
        bool ok;
        if (strcmp(name, "--seed") == 0) {
            ok = read_number(text, 0, UINT32_MAX, &v);
            opt->seed = static_cast<uint32_t>(v);
        } else if (strcmp(name, "--step") == 0) {
            // The game's own steps: whole milliseconds, 15 to 50 of them.
            ok = read_number(text, step_min, step_max, &v) && v % 66 == 0;
            opt->V = static_cast<int32_t>(v);
        } else if (strcmp(name, "--points") == 0) {
            ok = read_number(text, 0, INT32_MAX, &v);
            opt->points = static_cast<int32_t>(v);
        } else if (strcmp(name, "--minutes") == 0) {
            // Up to 48 days of play, within one turn of the millisecond clock.
            ok = read_number(text, 0, 70000, &v);
            opt->minutes = static_cast<int32_t>(v);
        } else if (strcmp(name, "--rally-limit") == 0) {
            ok = read_number(text, 1, 4000000, &v);
            opt->rally_limit_s = static_cast<int32_t>(v);
        } else {
            fprintf(stderr, "softcourt_match: unknown option %s; %s", name, usage);
            return false;
        }
        if (!ok) {
            fprintf(stderr, "softcourt_match: bad value for %s; %s", name, usage);
            return false;
        }
        i++;
    }
    if (opt->points == 0 && opt->minutes == 0) {
        fprintf(stderr, "softcourt_match: give --points or --minutes; %s", usage);
        return false;
    }
    return true;
}

// With no audio device the sounds are never mixed; a one-sample silent
// recording gives the hit sound a distinct "playing" state (cursor below
// length) so that every stroke, which starts it, can be seen.
static int16_t silence[1];

static void mute(sound *s)
{
    s->samples = silence;
    s->length = 1;
    s->cursor = 1;
    s->volume = 0;
    s->gain = 0;
}

runner_summary run_match(const runner_options &opt)
{
    runner_summary s{};
    mute(&bounce_sound);
    mute(&hit_sound);
    mute(&fast_sound);

    srand(opt.seed);
    game g;
    game_setup(&g, runner_start_ticks);
    g.box2.cpu = 1; // box 1 already is the computer's

    const uint32_t frame_ms = static_cast<uint32_t>(opt.V / 66);
    const int64_t time_limit_ms = static_cast<int64_t>(opt.minutes) * 60000;
    const int64_t rally_limit_ms = static_cast<int64_t>(opt.rally_limit_s) * 1000;
    uint32_t rally_start = runner_start_ticks;
    int32_t rally_strokes = 0;

    auto wall_start = std::chrono::steady_clock::now();
    for (;;) {
        uint32_t now = g.prev_ticks + frame_ms;
        uint32_t pause_before = g.point_end_ticks;
        frame_simulate(&g, now, opt.V);
        g.prev_ticks = now;
        s.frames++;
        s.simulated_ms += frame_ms;

        bool struck = hit_sound.cursor != hit_sound.length;
        hit_sound.cursor = hit_sound.length;

        // A served ball never ends the point in the frame of the serve, so
        // the pause ending means a serve and the pause beginning a point.
        bool served = pause_before != 0 && g.point_end_ticks == 0;
        bool point = pause_before == 0 && g.point_end_ticks != 0;
        if (served) {
            rally_start = now;
            rally_strokes = 0;
        }
        if (pause_before == 0 || served) { // the pause and the dead ball do not count
            if (struck)
                rally_strokes++;
            int32_t rally_ms = static_cast<int32_t>(now - rally_start);
            if (rally_ms > s.longest_rally_ms)
                s.longest_rally_ms = rally_ms;
            if (point) {
                s.points_won[point_winner(g.ball.z)]++;
                s.strokes += rally_strokes;
                if (rally_strokes > s.longest_rally)
                    s.longest_rally = rally_strokes;
                int32_t played = s.points_won[0] + s.points_won[1];
                if (opt.points > 0 && played >= opt.points)
                    break;
            } else if (rally_ms > rally_limit_ms) {
                s.stuck = true;
                break;
            }
        }
        if (time_limit_ms > 0 && s.simulated_ms >= time_limit_ms)
            break;
    }
    s.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    s.final_score = g.sc;
    return s;
}

void print_summary(FILE *out, const runner_options &opt, const runner_summary &s)
{
    int32_t rallies = s.points_won[0] + s.points_won[1];
    fprintf(out, "-- seed %u, step %d: %d points in %.1f simulated minutes (%lld frames)\n",
            opt.seed, opt.V, rallies, s.simulated_ms / 60000.0, static_cast<long long>(s.frames));
    fprintf(out, "points won: %d - %d\n", s.points_won[0], s.points_won[1]);
    fprintf(out, "strokes per rally: %.2f\n", rallies ? double(s.strokes) / rallies : 0.0);
    fprintf(out, "longest rally: %d strokes\n", s.longest_rally);
    fprintf(out, "longest rally time: %.2f s\n", s.longest_rally_ms / 1000.0);
    fprintf(out, "speed: %.0f frames per second of wall time\n",
            s.wall_s > 0 ? s.frames / s.wall_s : 0.0);
    if (s.stuck)
        fprintf(out, "stuck: a rally went on for more than %d simulated seconds\n",
                opt.rally_limit_s);
    fflush(out);
}
