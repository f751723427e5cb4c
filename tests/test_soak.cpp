// The soak: a few simulated minutes of computer against computer with random keys, every frame
// drawn, mixed and checked; its command line; and a failed check ending it with status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "headless/soak.h"
#include "support/command_line.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace
{

run_result run_soak_program(const std::string &dir, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {build_path("softcourt_soak")};
    argv.insert(argv.end(), args.begin(), args.end());
    run_options opt;
    opt.cwd = dir;
    opt.timeout_ms = 600000;
    return run_program(argv, opt);
}

std::string summary_field(const std::string &out, const std::string &name)
{
    size_t at = out.find("\n" + name + ": ");
    if (at == std::string::npos)
        return "";
    at += name.size() + 3;
    return out.substr(at, out.find('\n', at) - at);
}

} // namespace

TEST(Soak, CommandLine)
{
    struct {
        std::vector<const char *> args;
        bool ok;
        uint32_t seed;
        int32_t V;
        int64_t minutes;
        bool keys;
    } cases[] = {
        {{"--minutes", "5"}, true, 1, 0, 5, true},
        {{"--hours", "10", "--step", "990", "--seed", "9"}, true, 9, 990, 600, true},
        {{"--hours", "2", "--step", "random", "--no-keys"}, true, 1, 0, 120, false},
        {{"--minutes", "70000"}, true, 1, 0, 70000, true},
        {{}, false, 0, 0, 0, false}, // nothing to stop it
        {{"--minutes", "0"}, false, 0, 0, 0, false},
        {{"--minutes", "70001"}, false, 0, 0, 0, false}, // past a turn of the clock
        {{"--hours", "1167"}, false, 0, 0, 0, false},
        {{"--minutes", "5", "--step", "1000"}, false, 0, 0, 0, false}, // not whole milliseconds
        {{"--minutes", "5", "--step", "3366"}, false, 0, 0, 0, false},
        {{"--minutes", "5", "--step"}, false, 0, 0, 0, false},
        {{"--minutes", "5x"}, false, 0, 0, 0, false},
        {{"--minutes", "5", "--keys"}, false, 0, 0, 0, false},
    };
    for (const auto &c : cases) {
        headless_options opt;
        auto [ok, err, what] = parse_as_typed(parse_soak_args, "softcourt_soak", c.args, &opt);
        EXPECT_EQ(ok, c.ok) << what;
        if (c.ok) {
            EXPECT_EQ(err, "") << what;
            EXPECT_EQ(opt.seed, c.seed) << what;
            EXPECT_EQ(opt.V, c.V) << what;
            EXPECT_EQ(opt.minutes, c.minutes) << what;
            EXPECT_EQ(opt.keys, c.keys) << what;
        } else {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << what << err;
        }
    }
}

// A few simulated minutes, at random steps and at the shortest: both boxes
// change hands, spend time under the keyboard and are walked far enough off
// the court that 32-bit squares of their distance to the target overflow;
// every rally ends and every check holds.  In the sanitizer build anything
// out of a buffer is reported as well.
TEST(Soak, AFewMinutesWithRandomKeys)
{
    std::string dir = scratch_data_copy("soak");
    struct {
        std::vector<std::string> args;
        int32_t furthest_at_least;
    } cases[] = {
        {{"--minutes", "5", "--step", "random", "--seed", "1"}, 46341},
        {{"--minutes", "5", "--step", "990", "--seed", "3"}, 46341},
    };
    for (const auto &c : cases) {
        run_result r = run_soak_program(dir, c.args);
        SCOPED_TRACE(c.args[3]);
        EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("\nevery check held\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(": 5.0 simulated minutes"), std::string::npos) << r.out;
        EXPECT_GT(std::stol(summary_field(r.out, "points")), 10) << r.out;
        EXPECT_GE(std::stol(summary_field(r.out, "furthest box edge")), c.furthest_at_least);
        std::string hands = summary_field(r.out, "key presses");
        EXPECT_GT(std::stol(hands.substr(hands.find("hand-overs ") + 11)), 5) << r.out;
        float box1 = 0, box2 = 0;
        ASSERT_EQ(sscanf(summary_field(r.out, "under the keyboard").c_str(),
                         "box 1 %f min, box 2 %f min", &box1, &box2),
                  2)
            << r.out;
        EXPECT_GT(box1, 0.5);
        EXPECT_GT(box2, 0.5);
    }
    // The same seed plays the same soak.
    run_result a = run_soak_program(dir, {"--minutes", "2", "--seed", "5"});
    run_result b = run_soak_program(dir, {"--minutes", "2", "--seed", "5"});
    EXPECT_EQ(a.out, b.out);
    fs::remove_all(dir);
}

// A check that fails stops the soak with its description and status 1: here
// any rally longer than a second counts as stuck.
TEST(Soak, AFailedCheckEndsItWithStatusOne)
{
    std::string dir = scratch_data_copy("soakfail");
    run_result r = run_soak_program(dir, {"--minutes", "5", "--rally-limit", "1"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.out.find("\nFAILED: a rally that does not end ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  ball: x "), std::string::npos) << r.out;
    fs::remove_all(dir);
}

// The checks see the physics, not only the ranges: each rule of the game
// broken on purpose (in a build of the soak made for this alone) is reported
// within a few simulated minutes, and the same build with no rule broken
// holds.
TEST(Soak, SeesEachBrokenRule)
{
    std::string program = build_path("softcourt_soak_breakable");
    if (!fs::exists(program))
        GTEST_SKIP() << "the breakable soak is not built in a sanitizer build";
    std::string dir = scratch_data_copy("soakbroken");
    struct {
        const char *rule;
        const char *report; // what the soak says
    } cases[] = {
        {"0", "every check held"},
        {"1", "FAILED: a bounce on the court that did not turn the ball or added speed"},
        {"2", "FAILED: an end wall that did not turn the ball back slower"},
        {"3", "FAILED: the ball met a net-side face and was not struck"},
        {"4", "FAILED: a box did not keep its area"},
        {"5", "FAILED: box 1's stroke did not go towards box 2"},
        {"6", "FAILED: a point went to the player whose end the ball left"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("rule ") + c.rule);
        run_options opt;
        opt.cwd = dir;
        opt.timeout_ms = 600000;
        run_result r =
            run_program({program, "--minutes", "3", "--seed", "2", "--break", c.rule}, opt);
        EXPECT_EQ(r.exit_status, std::string(c.rule) == "0" ? 0 : 1) << r.err;
        EXPECT_NE(r.out.find("\n" + std::string(c.report)), std::string::npos) << r.out;
    }
    fs::remove_all(dir);
}
