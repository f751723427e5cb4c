// A host that the one who joins cannot reach straight: in a network namespace of its own with
// nothing but its loopback, it meets the match server through a relay of the test's, its NAT,
// which carries back only what the server sends.  The joiner's knocks at the host's addresses go
// unanswered, and the match goes through the server's relay and ends alike on both sides; the
// server killed mid-match ends both, each with the line that names the relay.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "support/server_match.h"
#include "support/udp_relay.h"

namespace
{

// The namespace is named for the test program's process.
const std::string prefix = "screlayed-";

// A UDP socket on the loopback of the namespace ns, made by a thread that
// enters it (the socket stays there); -1 if it cannot be had.
int loopback_socket_in(const std::string &ns)
{
    int fd = -1;
    std::thread([&] {
        int at = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (at < 0)
            return;
        if (setns(at, CLONE_NEWNET) == 0) {
            fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                close(fd);
                fd = -1;
            }
        }
        close(at);
    }).join();
    return fd;
}

uint16_t port_of(int fd)
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) != 0)
        return 0;
    return ntohs(a.sin_port);
}

class ServerRelayed : public ServerMatch
{
  protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "network namespaces need root";
        ASSERT_EQ(access(ip_program, X_OK), 0) << ip_program << " is missing";
        ns = prefix + std::to_string(getpid());
        run_ip({"netns", "del", ns}); // a killed run's
        made = true;
        for (const std::vector<std::string> &step : {std::vector<std::string>{"netns", "add", ns},
                                                     {"-n", ns, "link", "set", "lo", "up"}}) {
            run_result r = run_ip(step);
            ASSERT_EQ(r.exit_status, 0) << "ip " << testing::PrintToString(step) << ": " << r.err;
        }
        ServerMatch::SetUp();
        if (HasFatalFailure())
            return;
        int front = loopback_socket_in(ns);
        ASSERT_GE(front, 0) << "no socket inside " << ns;
        front_port = port_of(front);
        ASSERT_NE(relay_start_at(&nat, front, server.port), 0) << "the relay did not start";
    }
    void TearDown() override
    {
        relay_stop(&nat);
        if (made) {
            run_ip({"netns", "del", ns});
            EXPECT_EQ(run_ip({"netns", "list"}).out.find(ns), std::string::npos);
        }
        stop_server(&server);
        if (!dir.empty())
            program_folder::TearDown();
    }
    std::string ns;
    bool made = false;
    udp_relay nat;
    uint16_t front_port = 0;
};

// The host's addresses, its own on its loopback and the relay's as the server
// sees it, answer no knock from the joiner: both play through the server's
// relay, to the same last line, and both books say so.
TEST_F(ServerRelayed, HostOutOfReachPlaysThroughTheRelay)
{
    auto host = match_later({"--host", "--server", "127.0.0.1:" + std::to_string(front_port),
                             "--ticks", "600", "--keys", "random:1", "--stats"},
                            "host.out", ns);
    std::string code = wait_for_line("host.out", "code ");
    ASSERT_EQ(code.size(), 11u) << "no code from the host";
    auto joiner = match_later({"--join", code.substr(5), "--server", server_arg(), "--ticks", "600",
                               "--keys", "random:2", "--stats"},
                              "joiner.out");
    run_result h = host.get(), j = joiner.get();
    EXPECT_EQ(h.exit_status, 0) << h.err;
    EXPECT_EQ(j.exit_status, 0) << j.err;
    EXPECT_NE(last_line(h.out).find(" at tick 600"), std::string::npos) << h.out;
    EXPECT_EQ(last_line(h.out), last_line(j.out));
    for (const run_result *r : {&h, &j})
        EXPECT_EQ(last_line(r->err), "stats: path: relayed") << r->err;
}

// The server killed in the middle of a match through its relay: both sides end on their own,
// each with the line that says the relay went, status 1.
TEST_F(ServerRelayed, ServerKilledMidMatchEndsBoth)
{
    auto host = match_later(
        {"--host", "--server", "127.0.0.1:" + std::to_string(front_port), "--ticks", "100000"},
        "host.out", ns);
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

} // namespace
