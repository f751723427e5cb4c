// Whole matches: the headless runner, its replay against kept score lines, and the game playing by
// itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "game/cpu_player.h"
#include "game/game.h"
#include "game/keyboard.h"
#include "game/match.h"
#include "headless/runner.h"
#include "support/command_line.h"
#include "support/lut_fixture.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace
{

// A match in a rally with both boxes standing at their start places and
// played by nobody, so that only the ball and the match act.
game quiet_rally()
{
    game g{};
    g.box1 = box_start(1, 0);
    g.box2 = box_start(2, 0);
    g.box1.cpu = 0;
    g.ball = ball_start();
    g.prev_ticks = 10000;
    return g; // its rally: nobody has struck yet, no serve, no lob
}

std::string summary_field(const std::string &out, const std::string &name)
{
    size_t at = out.find("\n" + name + ": ");
    if (at == std::string::npos)
        return "";
    at += name.size() + 3;
    return out.substr(at, out.find('\n', at) - at);
}

// One frame of the game at clock reading now.
frame_report frame_at(game *g, uint32_t now)
{
    frame_report r;
    game_frame(g, now, keys_commands(g), {}, &r);
    return r;
}

std::string line_of(const score &sc)
{
    char buf[64];
    score_line(buf, sizeof buf, sc);
    return buf;
}

run_result run_runner(const std::string &dir, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {build_path("softcourt_match")};
    argv.insert(argv.end(), args.begin(), args.end());
    run_options opt;
    opt.cwd = dir;
    opt.timeout_ms = 600000;
    return run_program(argv, opt);
}

} // namespace

TEST(Runner, CommandLine)
{
    struct {
        std::vector<const char *> args;
        bool ok;
        uint32_t seed;
        int32_t V, points, minutes;
    } cases[] = {
        {{"--minutes", "3"}, true, 1, 990, 0, 3},
        {{"--points", "40", "--seed", "77", "--step", "3300"}, true, 77, 3300, 40, 0},
        {{"--seed", "4294967295", "--minutes", "1", "--points", "5"}, true, 4294967295u, 990, 5, 1},
        {{"--step", "1056", "--points", "1"}, true, 1, 1056, 1, 0},
        {{}, false, 0, 0, 0, 0}, // nothing to stop the match
        {{"--minutes", "0"}, false, 0, 0, 0, 0},
        {{"--minutes"}, false, 0, 0, 0, 0}, // no value
        {{"--minutes", "3x"}, false, 0, 0, 0, 0},
        {{"--minutes", "-3"}, false, 0, 0, 0, 0},
        {{"--minutes", "70001"}, false, 0, 0, 0, 0}, // past a turn of the clock
        {{"--seed", "4294967296", "--minutes", "1"}, false, 0, 0, 0, 0},
        {{"--step", "1000", "--minutes", "1"}, false, 0, 0, 0, 0}, // not whole milliseconds
        {{"--step", "924", "--minutes", "1"}, false, 0, 0, 0, 0},  // shorter than the game's frames
        {{"--step", "3366", "--minutes", "1"}, false, 0, 0, 0, 0}, // longer
        {{"--rally-limit", "0", "--minutes", "1"}, false, 0, 0, 0, 0},
        {{"--speed", "2", "--minutes", "1"}, false, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        headless_options opt;
        auto [ok, err, what] = parse_as_typed(parse_runner_args, "softcourt_match", c.args, &opt);
        EXPECT_EQ(ok, c.ok) << what;
        if (c.ok) {
            EXPECT_EQ(err, "") << what;
            EXPECT_EQ(opt.seed, c.seed) << what;
            EXPECT_EQ(opt.V, c.V) << what;
            EXPECT_EQ(opt.points, c.points) << what;
            EXPECT_EQ(opt.minutes, c.minutes) << what;
        } else {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << what << err;
        }
    }
}

// Computer against computer for a few simulated minutes, at the shortest and
// the longest step: points are decided, every line follows from the one
// before by one point, no rally goes on for ever, the summary agrees with the
// lines, and the same seed plays the same match.
TEST(Runner, PlaysWholeMatchesAndRepeatsThem)
{
    std::string dir = make_scratch_dir("runner");
    struct {
        const char *seed, *step;
    } cases[] = {{"5", "990"}, {"9", "3300"}};
    for (auto c : cases) {
        std::string what = std::string("seed ") + c.seed + ", step " + c.step;
        std::vector<std::string> args = {"--seed", c.seed, "--step", c.step, "--minutes", "4"};
        run_result first = run_runner(dir, args);
        ASSERT_EQ(first.exit_status, 0) << what << first.err << first.out;
        std::vector<std::string> lines = score_lines(first.out);
        ASSERT_GE(lines.size(), 20u) << what << ": too few points decided\n" << first.out;

        score sc{};
        int won[2] = {0, 0};
        for (size_t i = 0; i < lines.size(); i++) {
            score a = sc, b = sc;
            score_point(&a, 0);
            score_point(&b, 1);
            if (line_of(a) == lines[i]) {
                sc = a, won[0]++;
            } else {
                ASSERT_EQ(line_of(b), lines[i]) << what << ": line " << i + 1;
                sc = b, won[1]++;
            }
        }
        EXPECT_GT(won[0], 0) << what;
        EXPECT_GT(won[1], 0) << what;
        EXPECT_EQ(summary_field(first.out, "points won"),
                  std::to_string(won[0]) + " - " + std::to_string(won[1]))
            << what;
        // A rally of two simulated minutes would be a stuck ball, not tennis.
        double longest_s = atof(summary_field(first.out, "longest rally time").c_str());
        EXPECT_GT(longest_s, 0.5) << what;
        EXPECT_LT(longest_s, 120.0) << what;
        EXPECT_GT(atof(summary_field(first.out, "strokes per rally").c_str()), 0.5) << what;
        EXPECT_NE(summary_field(first.out, "speed"), "") << what;

        run_result again = run_runner(dir, args);
        ASSERT_EQ(again.exit_status, 0) << what << again.err;
        EXPECT_EQ(score_lines(again.out), lines) << what << ": the same seed plays differently";

        args[1] = "6";
        run_result other = run_runner(dir, args);
        EXPECT_NE(score_lines(other.out), lines) << what << ": the seed makes no difference";
    }
    fs::remove_all(dir);
}

// A rally that goes on longer than the limit stops the match with status 1
// and says so; the points decided before it still count.
TEST(Runner, StuckRallyEndsTheRun)
{
    std::string dir = make_scratch_dir("stuck");
    run_result r = run_runner(dir, {"--seed", "5", "--minutes", "4", "--rally-limit", "2"});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_NE(r.out.find("\nstuck: a rally went on for more than 2 simulated seconds\n"),
              std::string::npos)
        << r.out;
    double longest_s = atof(summary_field(r.out, "longest rally time").c_str());
    EXPECT_GT(longest_s, 2.0);
    EXPECT_LT(longest_s, 2.1);
    fs::remove_all(dir);
}

// The score lines of one fixed match, kept in tests/data: any change in the
// physics, the computer players or the match shows up here.  After an
// intended change, make the file anew with
//   softcourt_match --seed 1 --step 990 --minutes 5 | grep -P '\t' >
//   tests/data/match_seed1_step990_5min.txt
TEST(Runner, ReplayMatchesKeptScoreLines)
{
    std::string dir = make_scratch_dir("replay");
    run_result r = run_runner(dir, {"--seed", "1", "--step", "990", "--minutes", "5"});
    ASSERT_EQ(r.exit_status, 0) << r.err;

    std::ifstream kept_file(source_path("tests/data/match_seed1_step990_5min.txt"));
    ASSERT_TRUE(kept_file.good());
    std::stringstream kept;
    kept << kept_file.rdbuf();
    std::string played;
    for (const std::string &l : score_lines(r.out))
        played += l;
    EXPECT_EQ(played, kept.str());
    fs::remove_all(dir);
}

// The game as it starts: box 1 the computer's, box 2 the keyboard's.  Left
// alone, box 2 stands still (a ball that meets its face is still returned);
// after I the computer plays it too: it moves, both boxes strike and the
// score goes on advancing.
TEST(Game, KeyIHandsBox2ToTheComputer)
{
    use_generated_table();

    srand(21);
    game g;
    game_setup(&g, 1000);
    EXPECT_EQ(g.box1.cpu, 1);
    EXPECT_EQ(g.box2.cpu, 0);

    // Plays for a simulated time; counts the strokes of each box, the points
    // and their score lines, and the rally frames in which box 2 moved its
    // aim point towards tgt_x or away from it while the ball came its way.
    struct tally {
        int strokes[2] = {0, 0};
        int points = 0;
        int towards = 0, away = 0;
        std::string lines;
    };
    auto play = [&](int seconds, tally *t) {
        for (int f = 0; f < seconds * 1000 / 15; f++) {
            uint32_t pause = g.point_end_ticks;
            int32_t off_before = std::abs(aim_point(g.box2) - tgt_x);
            frame_report r = frame_at(&g, g.prev_ticks + 15);
            if (r.events.struck_by != 0)
                t->strokes[r.events.struck_by - 1]++;
            if (r.events.point_to >= 0) {
                t->points++;
                t->lines += r.score_line;
            }
            int32_t off_after = std::abs(aim_point(g.box2) - tgt_x);
            if (pause == 0 && prev_hb == 1 && hitting_box == 1) {
                t->towards += off_after < off_before;
                t->away += off_after > off_before;
            }
        }
    };

    tally before;
    play(60, &before);
    EXPECT_EQ(before.towards + before.away, 0) << "box 2 moved with no key held";
    EXPECT_GT(before.points, 3) << before.lines;
    EXPECT_EQ(score_lines(before.lines).size(), static_cast<size_t>(before.points));

    key_event(&g, true, 105); // I
    key_event(&g, false, 105);
    score at_hand_over = g.sc;
    tally after;
    play(240, &after);
    EXPECT_EQ(g.box1.cpu, 1);
    EXPECT_EQ(g.box2.cpu, 1);
    EXPECT_GT(after.towards, 500) << "box 2 does not chase under the computer";
    EXPECT_GT(after.towards, 3 * after.away) << "box 2 does not chase under the computer";
    EXPECT_GT(after.strokes[0], 5);
    EXPECT_GT(after.strokes[1], 5);
    EXPECT_GT(after.points, 10) << after.lines;
    EXPECT_NE(line_of(g.sc), line_of(at_hand_over));
    EXPECT_EQ(score_lines(after.lines).size(), static_cast<size_t>(after.points));
}

// A point ends in the frame in which the ball passes an end line; the serve
// never falls into that frame, and comes only after the pause, during which
// the dead ball changes nothing.
TEST(MatchFrames, PointPauseAndServe)
{
    use_generated_table();
    game g = quiet_rally();
    g.ball.x = 3000, g.ball.y = 500, g.ball.z = 2780, g.ball.vz = 5000;

    frame_report r = frame_at(&g, 10015); // the ball moves 75 along z: beyond 2816
    EXPECT_EQ(r.events.point_to, 0);
    EXPECT_STREQ(r.score_line, "15 - 0\t0 - 0\t0 - 0\n");
    EXPECT_EQ(g.point_end_ticks, 10015u);

    // The pause: the dead ball flies on to the wall and back; no point, no
    // line, nothing served, until more than 2500 ms have passed.
    uint32_t now = 10015;
    std::string lines;
    while (g.point_end_ticks != 0 && now < 20000) {
        now += 15;
        r = frame_at(&g, now);
        lines += r.score_line;
        EXPECT_EQ(r.events.point_to, -1);
    }
    EXPECT_EQ(lines, "");
    EXPECT_TRUE(r.events.served);
    EXPECT_EQ(now, 10015u + 2505u); // the first frame more than 2500 ms on
    EXPECT_EQ(service, 1);
    // Games 0 - 0: box 2 served, from its centre, 192 high, 2688 along z; the
    // ball has flown one step since, towards box 1.
    EXPECT_EQ(g.ball.px, 0);
    EXPECT_EQ(g.ball.py, 192);
    EXPECT_EQ(g.ball.pz, 2688);
    EXPECT_LT(g.ball.vz, 0);
    EXPECT_GT(g.ball.vy, 0);
    EXPECT_EQ(g.sc.points[0], 1);
}

// A ball that passes the end wall in the frame it leaves the court is held
// at the wall, and the point is still decided in that frame.
TEST(MatchFrames, BallAtTheEndWallStillEndsThePoint)
{
    use_generated_table();
    game g = quiet_rally();
    g.ball.x = 3000, g.ball.y = 2000, g.ball.z = -2800, g.ball.vz = -25000;
    frame_report r = frame_at(&g, 10050);
    EXPECT_EQ(r.V, 3300);
    EXPECT_STREQ(r.score_line, "0 - 15\t0 - 0\t0 - 0\n");
    EXPECT_EQ(g.ball.z, -3840);
    EXPECT_GT(g.ball.vz, 0); // bounced off the wall
}

// A dead ball that ends a frame near the net on box 1's side brings the serve
// in the next frame, however soon after the point; the server is chosen by
// the games, box 1 in odd ones.
TEST(MatchFrames, DeadBallNearTheNetBringsTheServeAtOnce)
{
    use_generated_table();
    struct {
        int32_t z;
        bool serves;
    } cases[] = {{-767, true}, {-1, true}, {-768, false}, {0, false}};
    for (auto c : cases) {
        game g = quiet_rally();
        g.sc.games[0] = 1;
        g.point_end_ticks = 10000;
        g.ball.x = 3000, g.ball.y = 3000, g.ball.z = c.z, g.ball.vz = 0;
        frame_report r = frame_at(&g, 10015);
        EXPECT_EQ(g.point_end_ticks == 0, c.serves) << c.z;
        EXPECT_EQ(r.events.served != 0, c.serves) << c.z;
        if (c.serves) {
            EXPECT_EQ(g.ball.pz, -2688) << c.z;
            EXPECT_EQ(g.ball.py, 192) << c.z;
            EXPECT_GT(g.ball.vz, 0) << c.z << ": box 1 serves towards box 2";
        }
    }
}
