// Spectators of a match met through the real match server on loopback: one from the start, one
// that comes once the match has run a while and one killed in the middle, beside two players
// with random keys; every spectator prints the players' score lines and their very last line,
// and the match ends as it does without any spectator.  A code of no room, a server that is not
// there and a match whose joiner stopped are one line and status 1; the game's window watches a
// match to its end under SDL's dummy drivers, from its start or coming late, and a code of no
// room is one line there too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "support/game_window.h"
#include "support/server_match.h"

namespace
{

class ServerWatch : public ServerMatch
{
  protected:
    // A spectator of its own process, its output in the file out, to be killed.
    pid_t watch_killable(const std::string &code, const std::string &out)
    {
        std::string program = build_path("softcourt_match");
        std::string path = dir + "/" + out;
        std::string server = server_arg();
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            if (chdir(dir.c_str()) != 0)
                _exit(127);
            execl(program.c_str(), program.c_str(), "--watch", code.c_str(), "--server",
                  server.c_str(), nullptr);
            _exit(127);
        }
        return pid;
    }

    // A match of 1200 ticks between two random players of fixed seeds, and the spectators
    // asked for: their results.
    struct match_runs {
        run_result host, joiner, first, late;
        std::string killed_out;
    };
    match_runs play(bool spectators)
    {
        match_runs r;
        std::string tag = spectators ? "watched" : "alone";
        auto host = match_later({"--host", "--server", server_arg(), "--seed", "5", "--ticks",
                                 "1200", "--keys", "random:1"},
                                tag + "_host.out");
        std::string code = wait_for_line(tag + "_host.out", "code ");
        EXPECT_EQ(code.size(), 11u) << "no code from the host";
        if (code.size() != 11)
            return r;
        code = code.substr(5);
        std::future<run_result> first, late;
        pid_t killed = -1;
        if (spectators) {
            first = match_later({"--watch", code, "--server", server_arg()}, "first.out");
            killed = watch_killable(code, "killed.out");
        }
        auto joiner = match_later(
            {"--join", code, "--server", server_arg(), "--ticks", "1200", "--keys", "random:2"},
            tag + "_joiner.out");
        if (spectators) {
            // Once the killed one has shown a point the match is well on: it goes, and the
            // latecomer comes.
            EXPECT_NE(wait_for_line("killed.out", "\t"), "") << "the spectator saw no point";
            kill(killed, SIGKILL);
            waitpid(killed, nullptr, 0);
            r.killed_out = read_file(dir + "/killed.out");
            EXPECT_EQ(read_file(dir + "/" + tag + "_host.out").find("state "), std::string::npos)
                << "the match ended before the latecomer came";
            late = match_later({"--watch", code, "--server", server_arg()}, "late.out");
        }
        r.host = host.get();
        r.joiner = joiner.get();
        if (spectators) {
            r.first = first.get();
            r.late = late.get();
        }
        return r;
    }
};

TEST_F(ServerWatch, SpectatorsEndAsThePlayersDoAndChangeNothing)
{
    match_runs watched = play(true);
    match_runs alone = play(false);
    for (const run_result *p : {&watched.host, &watched.joiner, &alone.host, &alone.joiner})
        EXPECT_EQ(p->exit_status, 0) << p->err;
    std::string line = last_line(watched.host.out);
    EXPECT_NE(line.find(" at tick 1200"), std::string::npos) << watched.host.out;
    EXPECT_EQ(last_line(watched.joiner.out), line);
    EXPECT_EQ(last_line(alone.host.out), line) << "the spectators changed the match";
    std::vector<std::string> lines = score_lines(watched.joiner.out);
    EXPECT_FALSE(lines.empty());
    for (const run_result *p : {&watched.first, &watched.late}) {
        EXPECT_EQ(p->exit_status, 0) << p->err;
        EXPECT_EQ(p->err, "");
        EXPECT_EQ(last_line(p->out), line);
        EXPECT_EQ(score_lines(p->out), lines);
    }
    // What the killed one saw before it went was the match's beginning.
    std::vector<std::string> seen = score_lines(watched.killed_out);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + seen.size()), seen);
}

// A code of no room, a server that does not answer: one line each, status 1.
TEST_F(ServerWatch, NoSuchCodeAndNoServerAreOneLine)
{
    server_run gone = start_server();
    ASSERT_NE(gone.port, 0);
    std::string nobody = "127.0.0.1:" + std::to_string(gone.port);
    stop_server(&gone);
    struct row {
        std::string server, line;
    };
    const row rows[] = {
        {server_arg(), "softcourt_match: the match server refused: no host waits under that "
                       "code\n"},
        {nobody, "softcourt_match: the match server " + nobody + " did not answer\n"},
    };
    for (const row &r : rows) {
        run_result w = match_later({"--watch", "ABC234", "--server", r.server}, "w.out").get();
        EXPECT_EQ(w.exit_status, 1) << r.line;
        EXPECT_EQ(w.err, r.line);
    }
}

// The joiner stopped a few seconds in: the host confirms nothing more, the
// stream stands still, and the spectator gives up after 10 s in one line.
TEST_F(ServerWatch, AStalledMatchIsOneLineAfterTenSeconds)
{
    auto host = match_later(
        {"--host", "--server", server_arg(), "--ticks", "1000", "--keys", "random:1"}, "host.out");
    std::string code = wait_for_line("host.out", "code ");
    ASSERT_EQ(code.size(), 11u);
    code = code.substr(5);
    auto watcher = match_later({"--watch", code, "--server", server_arg()}, "watch.out");
    run_options stopped;
    stopped.cwd = dir;
    stopped.signal_after_ms = 3000;
    stopped.signal_number = SIGSTOP;
    stopped.timeout_ms = 30000;
    auto stopped_pid = std::make_shared<std::atomic<int>>(0);
    stopped.started = [stopped_pid](int pid) { *stopped_pid = pid; };
    std::vector<std::string> joiner_args = {build_path("softcourt_match"),
                                            "--join",
                                            code,
                                            "--server",
                                            server_arg(),
                                            "--ticks",
                                            "1000",
                                            "--keys",
                                            "random:2"};
    auto joiner = std::async(std::launch::async,
                             [joiner_args, stopped] { return run_program(joiner_args, stopped); });
    int64_t began = ms_now();
    run_result w = watcher.get();
    EXPECT_EQ(w.exit_status, 1);
    EXPECT_EQ(w.err, "softcourt_match: the match's stream stalled: nothing new for 10 s\n");
    EXPECT_GE(ms_now() - began, 10000);
    if (*stopped_pid > 0)
        kill(*stopped_pid, SIGKILL);
    joiner.get();
    run_result h = host.get();
    EXPECT_EQ(h.exit_status, 1) << "the host lost its opponent";
}

// The game's window needs the data folder besides the table.
class WatchWindow : public ServerWatch
{
  protected:
    std::string folder() override { return scratch_data_copy("watchwindow"); }
};

// The window watches a match of two softcourt_match from its start to its
// end, prints its score lines as the players do, and closes with status 0.
TEST_F(WatchWindow, WindowWatchesToTheEnd)
{
    auto host = match_later(
        {"--host", "--server", server_arg(), "--ticks", "600", "--keys", "random:1"}, "host.out");
    std::string code = wait_for_line("host.out", "code ");
    ASSERT_EQ(code.size(), 11u);
    game_window w;
    w.dir = dir;
    w.tag = "watch";
    w.args = {"--watch", code.substr(5), "--server", server_arg()};
    w.start("", {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(w.wait_for_output("Done\n", std::chrono::seconds(60))) << w.err();
    auto joiner = match_later({"--join", code.substr(5), "--server", server_arg(), "--ticks", "600",
                               "--keys", "random:2"},
                              "joiner.out");
    run_result h = host.get(), j = joiner.get();
    EXPECT_EQ(h.exit_status, 0) << h.err;
    EXPECT_EQ(j.exit_status, 0) << j.err;
    EXPECT_EQ(w.wait_exit(std::chrono::seconds(30)), 0) << w.err();
    EXPECT_EQ(w.err(), "");
    std::vector<std::string> lines = score_lines(h.out);
    EXPECT_FALSE(lines.empty()) << h.out;
    EXPECT_EQ(score_lines(w.out()), lines);
}

// The window comes once the match has run a while: it plays the backlog at
// once and follows the rest, with the players' score lines; a code of no
// room is one line and status 1.
TEST_F(WatchWindow, WindowComingLateCatchesUpAndNoSuchCodeIsOneLine)
{
    auto host = match_later(
        {"--host", "--server", server_arg(), "--ticks", "1500", "--keys", "random:3"}, "host.out");
    std::string code = wait_for_line("host.out", "code ");
    ASSERT_EQ(code.size(), 11u);
    auto joiner = match_later({"--join", code.substr(5), "--server", server_arg(), "--ticks",
                               "1500", "--keys", "random:4"},
                              "joiner.out");
    ASSERT_NE(wait_for_line("host.out", "\t"), "") << "the players played no point";
    game_window late;
    late.dir = dir;
    late.tag = "late";
    late.args = {"--watch", code.substr(5), "--server", server_arg()};
    late.start("", {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(late.wait_for_output("\t", std::chrono::seconds(60))) << late.err();
    EXPECT_EQ(read_file(dir + "/host.out").find("state "), std::string::npos)
        << "the match ended before the window came";
    run_result h = host.get(), j = joiner.get();
    EXPECT_EQ(h.exit_status, 0) << h.err;
    EXPECT_EQ(j.exit_status, 0) << j.err;
    EXPECT_EQ(late.wait_exit(std::chrono::seconds(30)), 0) << late.err();
    EXPECT_EQ(late.err(), "");
    std::vector<std::string> lines = score_lines(h.out);
    EXPECT_GT(lines.size(), 1u) << h.out;
    EXPECT_EQ(score_lines(late.out()), lines);

    game_window none;
    none.dir = dir;
    none.tag = "none";
    none.args = {"--watch", "ABC234", "--server", server_arg()};
    none.start("", {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(none.wait_exit(std::chrono::seconds(30)), 1);
    EXPECT_EQ(none.err(), "softcourt: the match server refused: no host waits under that code\n");
    EXPECT_EQ(score_lines(none.out()), std::vector<std::string>{});
}

} // namespace
