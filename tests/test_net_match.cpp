// softcourt_match across the network over real UDP on this machine's loopback: two processes
// through a lossy link, a second player and a stranger refused, an earlier match's datagrams sent
// again into a new one, a silent peer lost, strangers who flood a host or send it long messages;
// its new words, and records played again by the program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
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
#include "support/stranger.h"
#include "support/udp_relay.h"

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

    // softcourt_match hosting a match of ticks ticks, its process id in *pid.
    std::future<run_result> host_later(int ticks, std::atomic<int> *pid = nullptr)
    {
        std::vector<std::string> argv = {build_path("softcourt_match"), "--host", host_arg(),
                                         "--ticks", std::to_string(ticks)};
        run_options o;
        o.cwd = dir;
        o.timeout_ms = 90000;
        if (pid)
            o.started = [pid](int p) { *pid = p; };
        return std::async(std::launch::async, [argv, o] { return run_program(argv, o); });
    }
};

// Strangers at a host on port, each on its own loopback address from
// 127.0.0.2 on, knocking over and over from a thread of their own until
// the flood is stopped: with complete, every knock the host answers
// becomes a connection that never says hello.
struct flood {
    std::vector<stranger> strangers;
    std::atomic<bool> stop{false};
    std::atomic<long> knocks{0};
    std::thread thread;
};

void start_flood(flood *f, uint16_t port, int addresses, bool complete)
{
    f->strangers.resize(addresses);
    for (int i = 0; i < addresses; i++)
        ASSERT_TRUE(
            stranger_open(&f->strangers[i], ("127.0.0." + std::to_string(i + 2)).c_str(), port));
    f->thread = std::thread([f, complete] {
        while (!f->stop) {
            for (stranger &s : f->strangers)
                stranger_knock(&s, 1, complete);
            f->knocks += static_cast<long>(f->strangers.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // a steady flood
        }
    });
}

void stop_flood(flood *f)
{
    f->stop = true;
    if (f->thread.joinable())
        f->thread.join();
    for (stranger &s : f->strangers)
        stranger_close(&s);
}

// A process's peak resident memory in KiB (VmHWM), 0 if it cannot be read.
long peak_kib(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return atol(line.c_str() + 6);
    return 0;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "stats: sent N datagrams, M bytes with IP and UDP headers: K kbit/s ..."
double kbit_per_s(const std::string &err)
{
    size_t at = err.find("bytes with IP and UDP headers: ");
    return at == std::string::npos ? -1 : atof(err.c_str() + at + 31);
}

// "stats: dropped ... N from strangers; ...": N, or -1 without the line.
long strangers(const std::string &err)
{
    size_t at = err.find(" from strangers;");
    if (at == std::string::npos)
        return -1;
    size_t start = err.rfind(' ', at - 1);
    return atol(err.c_str() + start + 1);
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
// the same last line, within 36 kbit/s on the wire each way; each one's
// record, played again, prints them again.  (Before every datagram carried
// the match's identity and ENet's keyed checksum, 12 bytes at some 64
// datagrams a second, about 6 kbit/s, the bound was 32: those 6 kbit/s are
// what turning away other matches' datagrams costs.)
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
        EXPECT_LT(kbit, 36) << r->err;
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

    // Another version first: the one before this.
    net_packet answer;
    udp_link *stranger = knock(port, protocol_version - 1, &answer);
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
    std::string other = "speaks protocol version " + std::to_string(protocol_version - 1) + ";";
    EXPECT_NE(hosting.err.find(other), std::string::npos) << hosting.err;
    char expected[64];
    snprintf(expected, sizeof expected, "state %016llx at tick 600",
             static_cast<unsigned long long>(session_hash_at(s, 600)));
    EXPECT_EQ(last_line(hosting.out), expected);
}

// Someone who captured every datagram of a match between two processes
// sends them again into the next match on the same ports, from the very
// addresses they came from (a relay between the two stands for the
// joiner's address, and keeps and sends them): both sides turn them away as
// strangers', and the new match ends cleanly, alike on both.
TEST_F(NetMatch, AnEarlierMatchsDatagramsSentAgainChangeNothing)
{
    static udp_relay relay;
    uint16_t front = relay_start(&relay, port);
    ASSERT_NE(front, 0);
    std::string via = "127.0.0.1:" + std::to_string(front);

    auto first_hosted = match_later({"--host", host_arg(), "--ticks", "400", "--keys", "random:1"});
    run_result first_joined = match({"--join", via, "--ticks", "400", "--keys", "random:2"});
    run_result first_hosting = first_hosted.get();
    ASSERT_EQ(first_hosting.exit_status, 0) << first_hosting.err;
    ASSERT_EQ(first_joined.exit_status, 0) << first_joined.err;

    // The next match: the first one's datagrams once it is well under way.
    relay_keep(&relay, 150);
    std::vector<std::string> both = {"--ticks", "900", "--stats"};
    std::vector<std::string> host = {"--host", host_arg(), "--keys", "random:3"};
    std::vector<std::string> join = {"--join", via, "--keys", "random:4"};
    host.insert(host.end(), both.begin(), both.end());
    join.insert(join.end(), both.begin(), both.end());
    auto hosted = match_later(host);
    run_result joined = match(join);
    run_result hosting = hosted.get();
    relay_stop(&relay);

    EXPECT_GT(relay.replayed, 400u) << "the earlier match was not sent again";
    ASSERT_EQ(hosting.exit_status, 0) << hosting.err;
    ASSERT_EQ(joined.exit_status, 0) << joined.err;
    EXPECT_NE(last_line(hosting.out).find(" at tick 900"), std::string::npos) << hosting.out;
    EXPECT_EQ(last_line(hosting.out), last_line(joined.out));
    EXPECT_EQ(score_lines(hosting.out), score_lines(joined.out));
    EXPECT_GT(strangers(hosting.err), 100) << hosting.err;
    EXPECT_GT(strangers(joined.err), 100) << joined.err;
}

// Strangers flood a waiting host with knocks that never complete, or with
// connections that never say hello, from one address or from more than the
// host has places: a real joiner still gets in within seconds and the
// match is played to its end on both sides.
TEST_F(NetMatch, AJoinerGetsInWhileStrangersFlood)
{
    struct flood_case {
        const char *what;
        int addresses;
        bool complete;
    };
    const flood_case cases[] = {
        {"knocks from one address", 1, false},
        {"knocks from 20 addresses", 20, false},
        {"silent connections from 20 addresses", 20, true},
    };
    for (const flood_case &c : cases) {
        auto hosted = host_later(300);
        flood f;
        start_flood(&f, port, c.addresses, c.complete);
        // The flood holds every place it can get before the joiner comes.
        while (f.knocks < 1000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto start = std::chrono::steady_clock::now();
        run_result joined = match({"--join", join_arg(), "--ticks", "300"});
        double took = seconds_since(start);
        stop_flood(&f);
        run_result hosting = hosted.get();
        EXPECT_EQ(joined.exit_status, 0) << c.what << ": " << joined.err;
        EXPECT_EQ(hosting.exit_status, 0) << c.what << ": " << hosting.err;
        EXPECT_EQ(last_line(joined.out), last_line(hosting.out)) << c.what;
        EXPECT_LT(took, 15.0) << c.what; // 300 ticks are 4.5 s
    }
}

// A thousand knocks that never complete come at a host in the middle of
// its match, and more go on coming: a third player is still told the match
// is taken, in one line, within seconds, and the match goes on to its end.
TEST_F(NetMatch, AThirdPlayerIsToldWhileStrangersFlood)
{
    auto hosted = host_later(900);
    flood f;
    std::future<run_result> third;
    auto asked = std::chrono::steady_clock::now();
    double told = -1;
    rollback_session *s = play_joined(port, 900, [&](int32_t tick) {
        if (tick == 100 && f.strangers.empty()) {
            start_flood(&f, port, 10, false);
        } else if (f.knocks >= 1000 && !third.valid()) {
            asked = std::chrono::steady_clock::now();
            third = std::async(std::launch::async, [this] {
                return match({"--join", join_arg(), "--ticks", "900"});
            });
        } else if (third.valid() && told < 0 &&
                   third.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            told = seconds_since(asked);
        }
        return true;
    });
    stop_flood(&f);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(third.valid());
    run_result refused = third.get();
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(lines_in(refused.err), 1) << refused.err;
    EXPECT_NE(refused.err.find("is already playing a match"), std::string::npos) << refused.err;
    EXPECT_GE(told, 0) << "no answer before the match ended";
    EXPECT_LT(told, 5.0);
    run_result hosting = hosted.get();
    ASSERT_EQ(hosting.exit_status, 0) << hosting.err;
    char expected[64];
    snprintf(expected, sizeof expected, "state %016llx at tick 900",
             static_cast<unsigned long long>(session_hash_at(s, 900)));
    EXPECT_EQ(last_line(hosting.out), expected);
}

// Seven strangers connect to a host in the middle of its match and each
// sends most of a message of 32 MB, then datagrams full of empty messages:
// the host's peak memory grows by less than 4 MB, and the match goes on to
// its end.
TEST_F(NetMatch, StrangersLongMessagesTakeTheHostNoMemory)
{
    std::atomic<int> pid{0};
    auto hosted = host_later(1500, &pid);
    long before = 0, after = 0;
    int32_t sent_at = -1; // the tick by which the strangers had sent everything
    std::thread strangers;
    std::atomic<bool> sent{false};
    rollback_session *s = play_joined(port, 1500, [&](int32_t tick) {
        if (tick == 100 && !strangers.joinable()) {
            before = peak_kib(pid);
            strangers = std::thread([&] {
                std::vector<uint8_t> message(32 << 20, 0x5A);
                for (int i = 0; i < 7; i++) {
                    stranger st;
                    if (!stranger_open(&st, ("127.0.0." + std::to_string(i + 2)).c_str(), port))
                        break;
                    EXPECT_TRUE(stranger_connect(&st, 3000)) << "stranger " << i;
                    stranger_send(&st, message.data(), message.size(), 8 << 20);
                    stranger_send_empty(&st, 200);
                    stranger_close(&st);
                }
                sent = true;
            });
        }
        if (sent && sent_at < 0)
            sent_at = tick;
        // What the host's socket still held read by then (1.5 s).
        if (sent_at >= 0 && tick == sent_at + 100)
            after = peak_kib(pid);
        return true;
    });
    if (strangers.joinable())
        strangers.join();
    ASSERT_NE(s, nullptr);
    run_result hosting = hosted.get();
    EXPECT_EQ(hosting.exit_status, 0) << hosting.err;
    ASSERT_GT(before, 0) << "no VmHWM in /proc for the host";
    ASSERT_GT(after, 0) << "the strangers had not sent everything by tick 1400";
    EXPECT_LT(after - before, 4096) << "VmHWM " << before << " kB before, " << after << " kB after";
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
