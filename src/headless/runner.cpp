// runner.cpp -- the headless match: the game's own frames, computer against computer, as fast as
// they run.
#include "headless/runner.h"

#include <chrono>

#include "game/keyboard.h"
#include "game/shared_match.h"
#include "game/sync_test.h"
#include "headless/net_match.h"
#include "record/record.h"

bool parse_runner_args(int argc, char **argv, headless_options *opt)
{
    return parse_headless_args(argc, argv, match_program, opt);
}

// Each pass picks a step, reads the keys, records the frame and then plays it, until headless_over
// says stop. If the record can't be created, it returns before the first frame with record_failed
// set and every other figure zero.
runner_summary run_match(const headless_options &opt)
{
    // Static, so all calls share this one match and two must not run at once.
    static headless_match m;
    // No screen buffer and no pictures, so nothing is drawn; score lines go to standard output.
    headless_start(&m, opt, {nullptr, nullptr, stdout});
    runner_summary s{};
    static record_writer rec;
    bool recording = false;
    if (opt.record) {
        char why[256];
        recording = record_create(&rec, opt.record, record_local, 0, opt.seed, headless_start_ticks,
                                  why, sizeof why);
        if (!recording) {
            fprintf(stderr, "softcourt_match: %s %s\n", opt.record, why);
            s.record_failed = true;
            return s;
        }
    }
    auto wall_start = std::chrono::steady_clock::now();
    while (!headless_over(m, opt)) {
        // Box 2 is the computer's from the set-up: the record's first frame
        // hands it over, before either computer player runs.
        int32_t V = headless_step(&m, opt);
        // Read once per frame, so the record and the frame get the very same commands.
        frame_commands commands = keys_commands(&m.g);
        if (recording)
            record_frame(&rec, headless_clock(m, V), commands);
        headless_frame(&m, opt, V, commands, nullptr);
    }
    // Taken after the last frame; the record is closed with the same fingerprint the summary
    // reports.
    s.final_hash = match_hash(m.g);
    if (recording) {
        char why[256];
        // A failure here doesn't return early: the match has been played, so its figures are still
        // filled in beside record_failed.
        if (!record_finish(&rec, s.final_hash, why, sizeof why)) {
            fprintf(stderr, "softcourt_match: %s %s\n", opt.record, why);
            s.record_failed = true;
        }
    }

    // The time includes writing and finishing the record, so --record can lower the printed speed.
    s.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    s.points_won[0] = m.points_won[0];
    s.points_won[1] = m.points_won[1];
    s.strokes = m.strokes;
    s.longest_rally = m.longest_rally;
    s.longest_rally_ms = m.longest_rally_ms;
    s.stuck = m.stuck;
    s.frames = m.frames;
    s.simulated_ms = m.simulated_ms;
    s.final_score = m.g.sc;
    return s;
}

int run_sync_test(const headless_options &opt)
{
    sync_test_result r = sync_test(opt.seed, opt.keys_seed, opt.sync_test, opt.ticks, stdout);
    // A differs_at of 0 means that no tick differed.
    if (r.differs_at != 0) {
        fprintf(stderr, "sync test: tick %d differs after a rewind of %d\n", r.differs_at,
                opt.sync_test);
        return 1;
    }
    print_state_line(r.hash, r.ticks);
    return 0;
}

void print_summary(FILE *out, const headless_options &opt, const runner_summary &s)
{
    // Each decided rally gives one point, so the points add up to the rallies: 12 and 8 make 20.
    int32_t rallies = s.points_won[0] + s.points_won[1];
    fprintf(out, "-- seed %u, step %d: %d points in %.1f simulated minutes (%lld frames)\n",
            opt.seed, opt.V, rallies, s.simulated_ms / 60000.0, static_cast<long long>(s.frames));
    fprintf(out, "points won: %d - %d\n", s.points_won[0], s.points_won[1]);
    // With 90 strokes in 20 rallies this prints 4.50; with no rally decided it prints 0.00 instead
    // of dividing by zero.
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
