// Two softcourt_match through the real match server on loopback: a match by its code and a quick
// match ending alike, requests the server refuses or never answers, and a server killed mid-match
// ending both sides with the line that names it; the game's window hosting by code under SDL's
// dummy drivers, joined by a softcourt_match, ending alike.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/game_window.h"
#include "support/process.h"
#include "support/program_folder.h"

namespace
{

int64_t ms_now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The server on a port of its own choosing, started by the test; its port
// once it has said it listens (0 if it did not within 10 s).
struct server_run {
    pid_t pid = -1;
    uint16_t port = 0;
};

server_run start_server()
{
    server_run r;
    int out[2];
    if (pipe(out) != 0)
        return r;
    std::string program = build_path("softcourt_server");
    r.pid = fork();
    if (r.pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(program.c_str(), program.c_str(), "--port", "0", nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string line;
    for (int64_t end = ms_now() + 10000; ms_now() < end && line.find('\n') == std::string::npos;) {
        pollfd p = {out[0], POLLIN, 0};
        char c;
        if (poll(&p, 1, 100) == 1 && read(out[0], &c, 1) == 1)
            line += c;
    }
    close(out[0]);
    size_t at = line.find("listening on port ");
    if (at != std::string::npos)
        r.port = static_cast<uint16_t>(std::stoi(line.substr(at + 18)));
    return r;
}

void stop_server(server_run *r)
{
    if (r->pid <= 0)
        return;
    kill(r->pid, SIGKILL);
    waitpid(r->pid, nullptr, 0);
    r->pid = -1;
}

class ServerMatch : public program_folder
{
  protected:
    void SetUp() override
    {
        prepare(folder());
        server = start_server();
        ASSERT_NE(server.port, 0) << "the match server did not start";
    }
    void TearDown() override
    {
        stop_server(&server);
        program_folder::TearDown();
    }
    // The programs' folder: the table alone for softcourt_match.
    virtual std::string folder() { return make_scratch_dir("servermatch"); }
    std::string server_arg() const { return "127.0.0.1:" + std::to_string(server.port); }

    // softcourt_match with these words, its standard output also in the
    // file out (under the folder) as it is written, so that the test reads
    // a host's code while it waits.
    std::future<run_result> match_later(std::vector<std::string> args, const std::string &out)
    {
        std::string line = "exec " + build_path("softcourt_match");
        for (const std::string &a : args)
            line += " " + a;
        line += " | tee " + out;
        run_options o;
        o.cwd = dir;
        o.timeout_ms = 90000;
        std::vector<std::string> argv = {"/bin/bash", "-o", "pipefail", "-c", line};
        return std::async(std::launch::async, [argv, o] { return run_program(argv, o); });
    }
    // The first line of the file out that holds part, waited for up to 30 s.
    std::string wait_for_line(const std::string &out, const std::string &part)
    {
        for (int64_t end = ms_now() + 30000; ms_now() < end; usleep(20000)) {
            std::string text = read_file(dir + "/" + out);
            for (size_t at = 0; at < text.size();) {
                size_t nl = text.find('\n', at);
                if (nl == std::string::npos)
                    break;
                std::string l = text.substr(at, nl - at);
                if (l.find(part) != std::string::npos)
                    return l;
                at = nl + 1;
            }
        }
        return "";
    }
    server_run server;
};

std::string last_line(const std::string &text)
{
    size_t end = text.size() && text.back() == '\n' ? text.size() - 1 : text.size();
    size_t at = text.rfind('\n', end ? end - 1 : 0);
    return text.substr(at == std::string::npos ? 0 : at + 1,
                       end - (at == std::string::npos ? 0 : at + 1));
}

// A host by its code, or the quick match: both sides play the match through
// the relay to the same last line, the host's first line is its code, and
// both books name the path.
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
        // The books say the match went through the relay.
        for (const run_result *r : {&h, &j})
            EXPECT_NE(r->err.find("\nstats: path: relayed\n"), std::string::npos) << r->err;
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

// The server killed in the middle of a match: both sides end on their own,
// each with the line that says the relay went, status 1.
TEST_F(ServerMatch, ServerKilledMidMatchEndsBoth)
{
    auto host = match_later({"--host", "--server", server_arg(), "--ticks", "100000"}, "host.out");
    std::string code = wait_for_line("host.out", "code ");
    ASSERT_FALSE(code.empty());
    auto joiner = match_later(
        {"--join", code.substr(5), "--server", server_arg(), "--ticks", "100000"}, "joiner.out");
    // A score line on both sides: the match is on through the relay.
    ASSERT_NE(wait_for_line("host.out", "\t"), "") << "the match did not begin";
    ASSERT_NE(wait_for_line("joiner.out", "\t"), "") << "the match did not begin";
    stop_server(&server);
    int64_t killed = ms_now();
    run_result h = host.get(), j = joiner.get();
    for (const run_result *r : {&h, &j}) {
        EXPECT_EQ(r->exit_status, 1);
        EXPECT_EQ(last_line(r->err),
                  "softcourt_match: the match server's relay is gone: it fell silent")
            << r->err;
    }
    EXPECT_LT(ms_now() - killed, 9000) << "the relay's end was not seen before the match's silence";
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
