// softcourt_match against a member that speaks plain datagrams as a web page does (the page's
// stand-in, over UDP), through the real match server on loopback: as host and as one who joins,
// both end alike through the relay; the stand-in killed mid-match ends softcourt_match with the
// line of a peer lost, the server killed with the line of a relay gone; the game's window hosting
// for the stand-in the same way.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/game_window.h"
#include "support/server_match.h"

namespace
{

class ServerPage : public ServerMatch
{
  protected:
    // The stand-in with these words, its standard output also in the file
    // out as it is written (a host's code is read there).
    std::future<run_result> standin_later(std::vector<std::string> args, const std::string &out)
    {
        return program_later("tests/page_standin", std::move(args), out);
    }
};

// softcourt_match hosts and the stand-in joins by its code, then the
// stand-in hosts and softcourt_match joins the quick match: each pair ends
// at the last tick with the same last line, and softcourt_match's books say
// the match went through the relay.
TEST_F(ServerPage, DesktopAndPageEndAlikeEitherWayRound)
{
    for (bool desktop_hosts : {true, false}) {
        SCOPED_TRACE(desktop_hosts ? "softcourt_match hosts" : "the stand-in hosts");
        std::vector<std::string> host_words = {"--host", "--server", server_arg(), "--ticks",
                                               "600",    "--keys",   "random:1"};
        std::string tag = desktop_hosts ? "a" : "b";
        std::future<run_result> host, joiner;
        if (desktop_hosts) {
            host_words.push_back("--stats");
            host = match_later(host_words, tag + "host.out");
        } else {
            host = standin_later(host_words, tag + "host.out");
        }
        std::string code = wait_for_line(tag + "host.out", "code ");
        ASSERT_EQ(code.size(), 11u) << "no code from the host";
        std::vector<std::string> join_words = {"--join",   desktop_hosts ? code.substr(5) : "any",
                                               "--server", server_arg(),
                                               "--ticks",  "600",
                                               "--keys",   "random:2"};
        if (desktop_hosts) {
            joiner = standin_later(join_words, tag + "joiner.out");
        } else {
            join_words.push_back("--stats");
            joiner = match_later(join_words, tag + "joiner.out");
        }
        run_result h = host.get(), j = joiner.get();
        EXPECT_EQ(h.exit_status, 0) << h.err;
        EXPECT_EQ(j.exit_status, 0) << j.err;
        EXPECT_NE(last_line(h.out).find(" at tick 600"), std::string::npos) << h.out;
        EXPECT_EQ(last_line(h.out).rfind("state ", 0), 0u) << h.out;
        EXPECT_EQ(last_line(h.out), last_line(j.out));
        EXPECT_EQ(score_lines(h.out), score_lines(j.out));
        const run_result &desktop = desktop_hosts ? h : j;
        EXPECT_EQ(last_line(desktop.err), "stats: path: relayed") << desktop.err;
    }
}

// The stand-in killed once the match is under way: softcourt_match hears
// nothing more and, after the silence that loses a match, ends with the
// line of a peer lost and status 1.
TEST_F(ServerPage, PageKilledMidMatchEndsTheDesktopWithItsLine)
{
    auto host = match_later(
        {"--host", "--server", server_arg(), "--ticks", "20000", "--keys", "random:1"}, "host.out");
    std::string code = wait_for_line("host.out", "code ");
    ASSERT_EQ(code.size(), 11u);
    std::string host_out = dir + "/host.out";
    run_options o;
    o.cwd = dir;
    o.timeout_ms = 60000;
    o.signal_number = SIGKILL;
    // Killed once the host has printed a score line: the match is on.
    o.signal_when = [host_out] { return read_file(host_out).find('\t') != std::string::npos; };
    run_result j = run_program({build_path("tests/page_standin"), "--join", code.substr(5),
                                "--server", server_arg(), "--ticks", "20000", "--keys", "random:2"},
                               o);
    EXPECT_EQ(j.signal, SIGKILL) << j.err;
    int64_t killed_ms = ms_now();
    run_result h = host.get();
    EXPECT_EQ(h.exit_status, 1) << h.err;
    EXPECT_EQ(h.err, "Connection to the opponent through the match server lost\n");
    int64_t after_ms = ms_now() - killed_ms;
    EXPECT_GE(after_ms, 9000) << "ended before the silence that loses a match";
    EXPECT_LT(after_ms, 20000);
}

// The server killed once the match is under way: a match with a page has
// no other way, and softcourt_match ends with the relay's line and status
// 1 once the server has been silent for lobby_silent_ms, long before the
// silence that loses a match.
TEST_F(ServerPage, ServerKilledMidMatchEndsTheDesktopWithTheRelaysLine)
{
    auto host = match_later(
        {"--host", "--server", server_arg(), "--ticks", "20000", "--keys", "random:1"}, "host.out");
    std::string code = wait_for_line("host.out", "code ");
    ASSERT_EQ(code.size(), 11u);
    auto joiner = standin_later({"--join", code.substr(5), "--server", server_arg(), "--ticks",
                                 "20000", "--keys", "random:2"},
                                "joiner.out");
    ASSERT_NE(wait_for_line("host.out", "\t"), "") << "the match did not begin";
    stop_server(&server);
    int64_t killed_ms = ms_now();
    run_result h = host.get();
    EXPECT_EQ(h.exit_status, 1) << h.err;
    EXPECT_EQ(h.err, "softcourt_match: the match server's relay is gone: it fell silent\n");
    EXPECT_LT(ms_now() - killed_ms, 9000) << "the relay's end took as long as a lost peer";
    EXPECT_EQ(joiner.get().exit_status, 1);
}

// The game's window needs the data folder besides the table.
class ServerPageWindow : public ServerPage
{
  protected:
    std::string folder() override { return scratch_data_copy("serverpagewindow"); }
};

// The window hosts through the server under SDL's dummy drivers and the
// stand-in joins the quick match: the window plays it over the datagram
// link as softcourt_match does, and both end at the stand-in's last tick
// with the same score lines and status 0.
TEST_F(ServerPageWindow, WindowHostAndPageJoinerEndAlike)
{
    game_window host;
    host.dir = dir;
    host.tag = "window";
    host.args = {"--host", "--server", server_arg()};
    host.start("", {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(host.wait_for_output("Done\n", std::chrono::seconds(60))) << host.err();
    auto joiner = standin_later(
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
