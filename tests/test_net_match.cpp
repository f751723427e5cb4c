// softcourt_match across the network over real UDP on this machine's loopback: two processes
// through a lossy link, a second player and a stranger refused, a silent peer lost; its new words,
// and records played again by the program.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "headless/headless.h"
#include "platform/enet/udp_enet.h"
#include "rollback/session.h"
#include "support/command_line.h"
#include "support/files.h"
#include "support/loopback.h"
#include "support/net_peer.h"
#include "support/process.h"
#include "support/program_folder.h"

namespace
{

class NetMatch : public program_folder
{
  protected:
    // A folder with the table's cache, so that a program is ready at once.
    void SetUp() override { prepare(make_scratch_dir("netmatch")); }

    // softcourt_match with these words, in the scratch folder, ended after a
    // minute and a half whatever happens.
    run_result match(const std::vector<std::string> &args, int timeout_ms = 90000)
    {
        std::vector<std::string> argv = {build_path("softcourt_match")};
        argv.insert(argv.end(), args.begin(), args.end());
        run_options o;
        o.cwd = dir;
        o.timeout_ms = timeout_ms;
        return run_program(argv, o);
    }
    std::future<run_result> match_later(const std::vector<std::string> &args)
    {
        return std::async(std::launch::async, [this, args] { return match(args); });
    }
    std::string host_arg() const { return std::to_string(port); }
};

std::string last_line(const std::string &out)
{
    size_t end = out.find_last_not_of('\n');
    if (end == std::string::npos)
        return "";
    size_t start = out.rfind('\n', end);
    return out.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1));
}

// "stats: sent N datagrams, M bytes with IP and UDP headers: K kbit/s ..."
double kbit_per_s(const std::string &err)
{
    size_t at = err.find("bytes with IP and UDP headers: ");
    return at == std::string::npos ? -1 : atof(err.c_str() + at + 31);
}

// One side's books from "stats: N ticks, P on a prediction (x%), ..., W
// frames waited, S slowed"; false if the line is not there.
struct side_books {
    long ticks, predicted, waited, slowed;
};

bool read_books(const std::string &err, side_books *b)
{
    size_t at = err.find("stats: ");
    if (at == std::string::npos)
        return false;
    long rewinds, again, longest;
    double share, again_share;
    return sscanf(err.c_str() + at,
                  "stats: %ld ticks, %ld on a prediction (%lf%%), %ld rewinds, %ld ticks played "
                  "again (%lf%%), longest rewind %ld, %ld frames waited, %ld slowed",
                  &b->ticks, &b->predicted, &share, &rewinds, &again, &again_share, &longest,
                  &b->waited, &b->slowed) == 9;
}

bool parse_headless_args_match(int argc, char **argv, headless_options *opt)
{
    return parse_headless_args(argc, argv, match_program, opt);
}

} // namespace

// Two processes on this machine's loopback, each sending through its own bad
// link (40 ms each way, 10 ms jitter, a tenth of the packets lost) and
// pressing random keys for its own box: both print the same score lines and
// the same last line, within 32 kbit/s on the wire each way; each one's
// record, played again, prints them again.
TEST_F(NetMatch, TwoProcessesOverALossyLinkAgree)
{
    std::vector<std::string> bad = {"--delay-ms", "40",      "--jitter-ms", "10",     "--loss",
                                    "0.1",        "--ticks", "2000",        "--stats"};
    std::vector<std::string> host = {"--host",   host_arg(), "--keys",
                                     "random:1", "--record", "host.rec"};
    std::vector<std::string> join = {"--join",   join_arg(), "--keys",
                                     "random:2", "--record", "join.rec"};
    host.insert(host.end(), bad.begin(), bad.end());
    join.insert(join.end(), bad.begin(), bad.end());
    auto hosted = match_later(host);
    run_result joined = match(join);
    run_result hosting = hosted.get();
    ASSERT_EQ(hosting.exit_status, 0) << hosting.err;
    ASSERT_EQ(joined.exit_status, 0) << joined.err;
    EXPECT_EQ(last_line(hosting.out).rfind("state ", 0), 0u) << hosting.out;
    EXPECT_NE(last_line(hosting.out).find(" at tick 2000"), std::string::npos) << hosting.out;
    EXPECT_EQ(last_line(hosting.out), last_line(joined.out));
    std::vector<std::string> lines = score_lines(hosting.out);
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(lines, score_lines(joined.out));
    for (const run_result *r : {&hosting, &joined}) {
        double kbit = kbit_per_s(r->err);
        EXPECT_GT(kbit, 10) << r->err;
        EXPECT_LT(kbit, 32) << r->err;
    }

    for (const char *rec : {"host.rec", "join.rec"}) {
        run_result again = match({"--replay", rec});
        ASSERT_EQ(again.exit_status, 0) << rec << again.err;
        EXPECT_EQ(score_lines(again.out), lines) << rec;
        EXPECT_EQ(last_line(again.out), last_line(hosting.out)) << rec;
    }
}

// Two matches on the loopback at once, alike but for one thing: in the
// second the one who joins is stopped for 5 s (SIGSTOP, a laptop's lid) 5 s
// in.  The two are back in step after it: the host, which played on, is
// slowed in fewer than a quarter of its frames, and each side's share of
// ticks on a prediction is within 25 points of its share in the match
// without the stop.  (A side left a few milliseconds ahead of the other is
// slowed in nearly every frame by its books and plays nearly every tick on
// a prediction, and the other nearly none.)
TEST_F(NetMatch, TheTwoAreBackInStepAfterOneStopsForFiveSeconds)
{
    uint16_t other_port = free_udp_port();
    while (other_port == port)
        other_port = free_udp_port();
    ASSERT_NE(other_port, 0);
    auto side = [this](std::vector<std::string> words, int stop_at_ms) {
        std::vector<std::string> argv = {build_path("softcourt_match"), "--ticks", "2000",
                                         "--stats"};
        argv.insert(argv.end(), words.begin(), words.end());
        run_options o;
        o.cwd = dir;
        o.timeout_ms = 90000;
        if (stop_at_ms >= 0) {
            o.signal_number = SIGSTOP;
            o.signal_after_ms = stop_at_ms;
            o.continue_after_ms = 5000;
        }
        return std::async(std::launch::async, [argv, o] { return run_program(argv, o); });
    };
    const std::string ports[2] = {std::to_string(port), std::to_string(other_port)};
    std::future<run_result> runs[2][2]; // [stopped][0: the host, 1: the one who joins]
    for (int stopped = 0; stopped < 2; stopped++)
        runs[stopped][0] = side({"--host", ports[stopped], "--keys", "random:1"}, -1);
    for (int stopped = 0; stopped < 2; stopped++)
        runs[stopped][1] = side({"--join", "127.0.0.1:" + ports[stopped], "--keys", "random:2"},
                                stopped ? 5000 : -1);
    side_books books[2][2];
    const char *who[2] = {"the host", "the one who joins"};
    for (int stopped = 0; stopped < 2; stopped++) {
        const char *what = stopped ? "with the stop" : "without the stop";
        run_result r[2] = {runs[stopped][0].get(), runs[stopped][1].get()};
        for (int i = 0; i < 2; i++) {
            ASSERT_EQ(r[i].exit_status, 0) << what << ", " << who[i] << ": " << r[i].err;
            ASSERT_TRUE(read_books(r[i].err, &books[stopped][i]))
                << what << ", " << who[i] << ": " << r[i].err;
            ASSERT_EQ(books[stopped][i].ticks, 2000) << what << ", " << who[i] << ": " << r[i].err;
        }
        EXPECT_EQ(last_line(r[0].out), last_line(r[1].out)) << what << ": the last lines differ";
    }
    const side_books &host = books[1][0];
    EXPECT_GT(host.waited, 200) << "the host did not wait for the one stopped";
    EXPECT_LT(host.slowed, host.ticks / 4)
        << "the host was slowed in " << host.slowed << " of " << host.ticks
        << " frames after the stop (" << books[0][0].slowed << " without it)";
    for (int i = 0; i < 2; i++) {
        double share[2];
        for (int stopped = 0; stopped < 2; stopped++)
            share[stopped] =
                100.0 * double(books[stopped][i].predicted) / double(books[stopped][i].ticks);
        char shares[96];
        snprintf(shares, sizeof shares, "%.1f%% with the stop, %.1f%% without it", share[1],
                 share[0]);
        EXPECT_NEAR(share[1], share[0], 25.0) << who[i] << ": ticks on a prediction " << shares;
    }
}

// While a match is under way, a second player who tries to join is told the
// match is taken, in one line, and the match goes on to its end; a peer
// speaking another version of the protocol is told so before that, and the
// host says it in one line and waits on.
TEST_F(NetMatch, OthersWhoKnockAreRefusedAndTheMatchGoesOn)
{
    auto hosted = match_later({"--host", host_arg(), "--ticks", "600", "--keys", "random:3"});

    // Another version first.
    net_packet answer;
    udp_link *stranger = knock(port, protocol_version + 98, &answer);
    ASSERT_NE(stranger, nullptr);
    EXPECT_EQ(answer.kind, packet_refuse);
    EXPECT_EQ(answer.reason, refused_version);
    EXPECT_EQ(answer.version, protocol_version);
    udp_close(stranger, 500);

    // Then the match, and a second player in the middle of it.
    std::future<run_result> second;
    rollback_session *s = play_joined(port, 600, [&](int32_t tick) {
        if (tick == 100 && !second.valid())
            second = match_later({"--join", join_arg(), "--ticks", "600"});
        return true;
    });
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(second.valid());
    run_result refused = second.get();
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(lines_in(refused.err), 1) << refused.err;
    EXPECT_NE(refused.err.find("is already playing a match"), std::string::npos) << refused.err;

    run_result hosting = hosted.get();
    ASSERT_EQ(hosting.exit_status, 0) << hosting.err;
    EXPECT_EQ(lines_in(hosting.err), 1) << hosting.err;
    EXPECT_NE(hosting.err.find("speaks protocol version 99"), std::string::npos) << hosting.err;
    char expected[64];
    snprintf(expected, sizeof expected, "state %016llx at tick 600",
             static_cast<unsigned long long>(session_hash_at(s, 600)));
    EXPECT_EQ(last_line(hosting.out), expected);
}

// The other side falls silent in the middle of the match: after 10 s the
// host ends with one line, "Connection to HOST lost", and status 1.
TEST_F(NetMatch, ASilentPeerIsLostAfterTenSeconds)
{
    auto hosted = match_later({"--host", host_arg(), "--ticks", "5000"});
    udp_link *silent = nullptr;
    rollback_session *s = play_joined(
        port, 5000, [&](int32_t tick) { return tick < 200; }, &silent);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(silent, nullptr);
    auto start = std::chrono::steady_clock::now();
    run_result hosting = hosted.get();
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(hosting.exit_status, 1);
    EXPECT_EQ(lines_in(hosting.err), 1) << hosting.err;
    EXPECT_NE(hosting.err.find("Connection to 127.0.0.1:"), std::string::npos) << hosting.err;
    EXPECT_NE(hosting.err.find(" lost"), std::string::npos) << hosting.err;
    EXPECT_GT(waited, 8.0);
    udp_close(silent, 0);
}

// The match's words: each network word takes its value, and words that do
// not go together are refused in one line.
TEST(NetMatchWords, CommandLine)
{
    struct {
        std::vector<const char *> args;
        bool ok;
    } cases[] = {
        {{"--host", "7788", "--ticks", "100"}, true},
        {{"--join", "127.0.0.1:7788", "--ticks", "100", "--keys", "random:9"}, true},
        {{"--join", "localhost:1", "--ticks", "1", "--loss", "10%", "--delay-ms", "75",
          "--jitter-ms", "30", "--record", "x.rec", "--stats"},
         true},
        {{"--replay", "x.rec"}, true},
        {{"--ticks", "500", "--record", "x.rec"}, true},
        {{"--sync-test", "8", "--ticks", "100", "--keys", "random:3", "--seed", "4"}, true},
        {{"--sync-test", "1", "--ticks", "1"}, true},
        {{"--host", "7788"}, false},              // no end
        {{"--host", "0", "--ticks", "1"}, false}, // no port 0
        {{"--host", "65536", "--ticks", "1"}, false},
        {{"--join", "127.0.0.1", "--ticks", "1"}, false}, // no port
        {{"--join", ":7788", "--ticks", "1"}, false},     // no host
        {{"--join", "h:7788", "--host", "1", "--ticks", "1"}, false},
        {{"--join", "h:1", "--ticks", "1", "--keys", "random"}, false},
        {{"--join", "h:1", "--ticks", "1", "--keys", "keyboard:1"}, false},
        {{"--join", "h:1", "--ticks", "1", "--loss", "1.5"}, false},
        {{"--join", "h:1", "--ticks", "1", "--loss", "-1%"}, false},
        {{"--join", "h:1", "--ticks", "0"}, false},
        {{"--join", "h:1", "--minutes", "3", "--ticks", "5"}, false},
        {{"--replay", "x.rec", "--host", "1"}, false},
        {{"--replay", "x.rec", "--record", "y.rec"}, false},
        {{"--minutes", "1", "--loss", "0.1"}, false}, // a bad link needs a network
        {{"--record"}, false},
        {{"--sync-test", "0", "--ticks", "5"}, false},
        {{"--sync-test", "9", "--ticks", "5"}, false}, // past the furthest rewind
        {{"--sync-test", "2"}, false},                 // no end
        {{"--sync-test", "2", "--ticks", "5", "--host", "1"}, false},
        {{"--sync-test", "2", "--ticks", "5", "--record", "x.rec"}, false},
        {{"--sync-test", "2", "--ticks", "5", "--loss", "0.1"}, false},
    };
    for (const auto &c : cases) {
        headless_options opt;
        auto [ok, err, what] =
            parse_as_typed(parse_headless_args_match, "softcourt_match", c.args, &opt);
        EXPECT_EQ(ok, c.ok) << what << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.ok ? 0 : 1) << what << err;
    }
}

// The sync test, with the shortest rewind and the furthest: every tick plays
// again alike, and both print the same match, its score lines and its last
// line.
TEST_F(NetMatch, TheSyncTestPlaysEveryTickAgainAlike)
{
    run_result runs[2];
    const char *rewinds[2] = {"1", "8"};
    for (int i = 0; i < 2; i++) {
        runs[i] = match({"--sync-test", rewinds[i], "--ticks", "20000", "--keys", "random:6"});
        ASSERT_EQ(runs[i].exit_status, 0) << "rewind of " << rewinds[i] << ": " << runs[i].err;
        EXPECT_EQ(runs[i].err, "") << "rewind of " << rewinds[i];
        EXPECT_EQ(last_line(runs[i].out).rfind("state ", 0), 0u) << runs[i].out;
        EXPECT_NE(last_line(runs[i].out).find(" at tick 20000"), std::string::npos) << runs[i].out;
    }
    EXPECT_FALSE(score_lines(runs[0].out).empty()) << "no point in 20000 ticks";
    EXPECT_TRUE(score_lines(runs[0].out) == score_lines(runs[1].out))
        << "the two rewinds printed different score lines";
    EXPECT_EQ(last_line(runs[0].out), last_line(runs[1].out));
}

// A local match recorded by the program plays again to the same lines and
// the same last line; a record damaged on the disk is refused in one line
// that names the file and says why.
TEST_F(NetMatch, LocalRecordsPlayAgainAndDamagedOnesAreRefused)
{
    run_result played = match({"--seed", "8", "--ticks", "12000", "--record", "local.rec"});
    ASSERT_EQ(played.exit_status, 0) << played.err;
    ASSERT_FALSE(score_lines(played.out).empty());
    run_result again = match({"--replay", "local.rec"});
    ASSERT_EQ(again.exit_status, 0) << again.err;
    EXPECT_EQ(score_lines(again.out), score_lines(played.out));
    EXPECT_EQ(last_line(again.out), last_line(played.out));
    EXPECT_EQ(last_line(again.out).find("state "), 0u);

    std::string bytes = read_file(dir + "/local.rec");
    bytes[bytes.size() / 2] ^= 4;
    write_file(dir + "/damaged.rec", bytes);
    write_file(dir + "/foreign.rec", "#!/bin/sh\necho hello\n");
    for (const char *name : {"damaged.rec", "foreign.rec", "missing.rec"}) {
        run_result refused = match({"--replay", name});
        EXPECT_EQ(refused.exit_status, 1) << name;
        EXPECT_EQ(lines_in(refused.err), 1) << refused.err;
        EXPECT_NE(refused.err.find(name), std::string::npos) << refused.err;
        EXPECT_TRUE(score_lines(refused.out).empty()) << name;
    }
}
