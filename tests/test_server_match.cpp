// Two softcourt_match met through the real match server on loopback, where they reach each other
// straight: a match by its code and a quick match ending alike, requests the server refuses or
// never answers, and a server killed mid-match that the match plays on without; the game's window
// hosting by code under SDL's dummy drivers, joined by a softcourt_match, ending alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_window.h"
#include "support/server_match.h"

namespace
{

// A host by its code, or the quick match: on the loopback the joiner's knock
// at the host's own address is answered, so both sides play the match
// straight to each other to the same last line, the host's first line is
// its code, and both books name the path: direct, since on the loopback no
// router translates the host's address.
TEST_F(ServerMatch, ByCodeAndQuickMatchBothEndAlike)
{
    for (bool by_code : {true, false}) {
        SCOPED_TRACE(by_code ? "by code" : "any");
        std::string host_out = by_code ? "host.out" : "host_any.out";
        auto host = match_later(
            {"--host", "--server", server_arg(), "--ticks", "600", "--keys", "random:1", "--stats"},
            host_out);
        std::string code = wait_for_line(host_out, "code ");
        ASSERT_EQ(code.size(), 11u) << "no code from the host";
        auto joiner =
            match_later({"--join", by_code ? code.substr(5) : std::string("any"), "--server",
                         server_arg(), "--ticks", "600", "--keys", "random:2", "--stats"},
                        by_code ? "joiner.out" : "joiner_any.out");
        run_result h = host.get(), j = joiner.get();
        EXPECT_EQ(h.exit_status, 0) << h.err;
        EXPECT_EQ(j.exit_status, 0) << j.err;
        EXPECT_EQ(h.out.substr(0, 11), code) << "the code is not the host's first line";
        EXPECT_EQ(last_line(h.out).rfind("state ", 0), 0u) << h.out;
        EXPECT_NE(last_line(h.out).find(" at tick 600"), std::string::npos) << h.out;
        EXPECT_EQ(last_line(h.out), last_line(j.out));
        for (const run_result *r : {&h, &j})
            EXPECT_EQ(last_line(r->err), "stats: path: direct") << r->err;
    }
}

// What the server refuses, or a server that is not there: one line, status 1.
TEST_F(ServerMatch, RefusalsAndSilenceAreOneLine)
{
    server_run gone = start_server();
    ASSERT_NE(gone.port, 0);
    std::string nobody = "127.0.0.1:" + std::to_string(gone.port);
    stop_server(&gone);
    struct refusal_case {
        std::vector<std::string> args;
        std::string line;
    };
    const refusal_case cases[] = {
        {{"--join", "ABC234", "--server", server_arg()},
         "softcourt_match: the match server refused: no host waits under that code\n"},
        {{"--join", "any", "--server", server_arg()},
         "softcourt_match: the match server refused: no host waits for an opponent\n"},
        {{"--host", "--server", nobody},
         "softcourt_match: the match server " + nobody + " did not answer\n"},
    };
    for (const refusal_case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--ticks", "100"});
        run_result r = match_later(args, "refused.out").get();
        EXPECT_EQ(r.exit_status, 1) << c.line;
        EXPECT_EQ(r.err, c.line);
    }
}

// The server killed in the middle of a match played straight: the match
// does not need it, and plays on to its last tick alike on both sides.
TEST_F(ServerMatch, ServerKilledMidMatchStraightPlaysOn)
{
    auto host = match_later(
        {"--host", "--server", server_arg(), "--ticks", "1200", "--keys", "random:1", "--stats"},
        "host.out");
    std::string code = wait_for_line("host.out", "code ");
    ASSERT_FALSE(code.empty());
    auto joiner = match_later({"--join", code.substr(5), "--server", server_arg(), "--ticks",
                               "1200", "--keys", "random:2", "--stats"},
                              "joiner.out");
    // A score line on both sides: the match is on.
    ASSERT_NE(wait_for_line("host.out", "\t"), "") << "the match did not begin";
    ASSERT_NE(wait_for_line("joiner.out", "\t"), "") << "the match did not begin";
    stop_server(&server);
    run_result h = host.get(), j = joiner.get();
    EXPECT_EQ(h.exit_status, 0) << h.err;
    EXPECT_EQ(j.exit_status, 0) << j.err;
    EXPECT_NE(last_line(h.out).find(" at tick 1200"), std::string::npos) << h.out;
    EXPECT_EQ(last_line(h.out), last_line(j.out));
    EXPECT_EQ(last_line(h.err), last_line(j.err));
    EXPECT_NE(last_line(h.err), "stats: path: relayed") << h.err;
}

// The game's window needs the data folder besides the table.
class ServerWindow : public ServerMatch
{
  protected:
    std::string folder() override { return scratch_data_copy("serverwindow"); }
};

// The window hosts through the server and prints nothing while it waits;
// a softcourt_match joins by the quick match (the only host there is the
// window), and the match ends on both at the joiner's last tick with the
// same score lines, both with status 0.
TEST_F(ServerWindow, WindowHostAndHeadlessJoinerEndAlike)
{
    game_window host;
    host.dir = dir;
    host.tag = "window";
    host.args = {"--host", "--server", server_arg()};
    host.start("", {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(host.wait_for_output("Done\n", std::chrono::seconds(60))) << host.err();
    EXPECT_EQ(host.out(), "Ballistics look-up table loading...Done\n")
        << "the window printed more than its table's line";
    auto joiner = match_later(
        {"--join", "any", "--server", server_arg(), "--ticks", "1500", "--keys", "random:2"},
        "joiner.out");
    run_result j = joiner.get();
    EXPECT_EQ(j.exit_status, 0) << j.err;
    EXPECT_EQ(host.wait_exit(std::chrono::seconds(30)), 0) << host.err();
    EXPECT_EQ(host.err(), "");
    std::vector<std::string> lines = score_lines(j.out);
    EXPECT_FALSE(lines.empty()) << j.out;
    EXPECT_EQ(score_lines(host.out()), lines);
}

} // namespace
