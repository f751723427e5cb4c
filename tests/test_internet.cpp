// softcourt_match meeting through the real match server across a small internet of the test's own
// (tests/support/internet.h): homes behind routers that translate as home routers do, keeping a
// machine's port or drawing a new one for every destination or letting no UDP out but to the
// server, machines on the wan itself, a home of two machines, delay with jitter on some of the
// wan's links.  Each pair meets by its code, plays a short match and ends alike on both sides by
// the path its routers allow, named alike on both sides, a spectator at home too; and the routers
// translate as they say.
#include <gtest/gtest.h>

#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "support/internet.h"
#include "support/server_match.h"

namespace
{

// The namespaces and folders are named for the test program's process, so
// that those a killed run left are known for its own and removed by the next.
const std::string stem = "scnet-";

class Internet : public ServerMatch
{
  protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "network namespaces need root";
        for (const char *tool :
             {ip_program, "/usr/sbin/nft", "/usr/bin/vde_switch", "/usr/bin/wirefilter"})
            ASSERT_EQ(access(tool, X_OK), 0)
                << tool << " is missing: scripts/install-deps installs iproute2, nftables, vde2";
        internet_remove_stale(stem);
        prepare(folder());
    }
    void TearDown() override
    {
        stop_server(&server);
        if (!net.prefix.empty()) {
            internet_stop(&net);
            EXPECT_EQ(internet_leftovers(net), "");
        }
        if (!dir.empty())
            program_folder::TearDown();
    }
    // The internet of these homes, and the match server on the wan.
    void start(const std::vector<home_plan> &homes, bool with_server)
    {
        std::string why;
        ASSERT_TRUE(internet_start(&net, internet_prefix(stem), homes, &why)) << why;
        if (!with_server)
            return;
        server = start_server(std::to_string(internet_server_port), net.wan);
        ASSERT_EQ(server.port, internet_server_port) << "the match server did not start";
    }
    std::string on_server() const
    {
        return std::string("--server ") + internet_server_ip + ":" +
               std::to_string(internet_server_port);
    }
    internet net;
};

// A machine: home h's machine k.
struct place {
    int h, k;
};

// Each pair's own homes, the host's and the joiner's, so that no pair's
// datagrams meet another's on a router.  Where a router must let the peer
// in, the wan's delay lets each side's way out through its router go first
// as on a real network: what comes in has gone the server's way to the other
// side and then across, three links of 40 to 60 ms, what goes out waits for
// one, so a busy machine has 60 ms at least to act on its introduction.
TEST_F(Internet, EveryPairMeetsByThePathItsRoutersAllow)
{
    start(
        {
            {router_easy, 2, 0, 0},        // 0: one network of two machines
            {router_easy, 1, 50, 10},      // 1, 2: a home each
            {router_easy, 2, 50, 10},      //   (its second machine for a spectator)
            {router_none, 1, 50, 10},      // 3: a host on the wan itself
            {router_easy, 1, 50, 10},      // 4
            {router_hard, 1, 20, 5},       // 5: a new port for every destination
            {router_easy, 1, 0, 0},        // 6
            {router_easy, 1, 0, 0},        // 7
            {router_hard, 1, 20, 5},       // 8
            {router_server_only, 1, 0, 0}, // 9: no UDP out but to the server
            {router_easy, 1, 0, 0},        // 10
        },
        true);
    if (HasFatalFailure())
        return;
    // A spectator, where a pair has one, watches by the code from a machine
    // of its own and ends on the same last line.
    struct pair {
        const char *what;
        place host, joiner;
        const char *path;
        place spectator = {-1, 0};
    };
    const pair pairs[] = {
        {"two machines of one network", {0, 0}, {0, 1}, "lan"},
        {"two homes behind routers that keep ports", {1, 0}, {2, 0}, "punched", {2, 1}},
        {"a host on the wan, a joiner at home", {3, 0}, {4, 0}, "direct"},
        {"a host behind a router of new ports", {5, 0}, {6, 0}, "relayed"},
        {"a joiner behind a router of new ports", {7, 0}, {8, 0}, "relayed"},
        {"a host whose router lets UDP out only to the server", {9, 0}, {10, 0}, "relayed"},
    };
    const int ticks = 400;
    struct ended {
        std::string code;
        run_result host, joiner, spectator;
    };
    std::vector<std::future<ended>> running;
    for (size_t i = 0; i < std::size(pairs); i++) {
        const pair &p = pairs[i];
        std::string n = std::to_string(i);
        running.push_back(std::async(std::launch::async, [this, p, n, ticks] {
            std::vector<std::string> play = {"--ticks", std::to_string(ticks), "--stats",
                                             on_server()};
            std::vector<std::string> host = {"--host", "--keys", "random:1" + n};
            host.insert(host.end(), play.begin(), play.end());
            auto hosting =
                match_later(host, "host" + n + ".out", machine_of(net, p.host.h, p.host.k));
            ended e;
            e.code = wait_for_line("host" + n + ".out", "code ");
            if (e.code.size() == 11) {
                std::vector<std::string> join = {"--join", e.code.substr(5), "--keys",
                                                 "random:2" + n};
                join.insert(join.end(), play.begin(), play.end());
                auto joining = match_later(join, "joiner" + n + ".out",
                                           machine_of(net, p.joiner.h, p.joiner.k));
                if (p.spectator.h >= 0)
                    e.spectator = match_later({"--watch", e.code.substr(5), on_server()},
                                              "spectator" + n + ".out",
                                              machine_of(net, p.spectator.h, p.spectator.k))
                                      .get();
                e.joiner = joining.get();
            }
            e.host = hosting.get();
            return e;
        }));
    }
    for (size_t i = 0; i < std::size(pairs); i++) {
        SCOPED_TRACE(pairs[i].what);
        ended e = running[i].get();
        ASSERT_EQ(e.code.size(), 11u) << "no code from the host: " << e.host.err;
        EXPECT_EQ(e.host.exit_status, 0) << e.host.err;
        EXPECT_EQ(e.joiner.exit_status, 0) << e.joiner.err;
        EXPECT_NE(last_line(e.host.out).find(" at tick " + std::to_string(ticks)),
                  std::string::npos)
            << e.host.out;
        EXPECT_EQ(last_line(e.host.out), last_line(e.joiner.out));
        if (pairs[i].spectator.h >= 0) {
            EXPECT_EQ(e.spectator.exit_status, 0) << e.spectator.err;
            EXPECT_EQ(last_line(e.spectator.out), last_line(e.host.out));
        }
        std::string path = std::string("stats: path: ") + pairs[i].path;
        std::string met = std::string(", path: ") + pairs[i].path + "\n";
        for (const run_result *r : {&e.host, &e.joiner}) {
            EXPECT_EQ(last_line(r->err), path) << r->err;
            EXPECT_NE(r->err.find(met), std::string::npos) << r->err;
        }
    }
}

// What the wan sees of each kind of router, from one machine's port sent to
// two ports of the server's machine: a router that keeps ports shows the
// machine's own on its own address, one of new ports a new one for each
// destination, a machine on the wan itself its own address; the router
// that lets UDP out only to the server's port drops a datagram to another,
// sent first on the same way, and lets the server's through.
TEST_F(Internet, TheRoutersTranslateAsTheySay)
{
    start({{router_easy, 1, 0, 0},
           {router_hard, 1, 0, 0},
           {router_none, 1, 20, 5},
           {router_server_only, 1, 0, 0}},
          false);
    if (HasFatalFailure())
        return;
    const uint16_t from = 40404, to_server = internet_server_port, other = 7000;
    const std::string kept = ":" + std::to_string(from);
    EXPECT_EQ(seen_at_wan(net, 0, 0, from, to_server), "198.18.0.10" + kept);
    EXPECT_EQ(seen_at_wan(net, 0, 0, from, other), "198.18.0.10" + kept);
    std::string hard_server = seen_at_wan(net, 1, 0, from, to_server);
    std::string hard_other = seen_at_wan(net, 1, 0, from, other);
    EXPECT_EQ(hard_server.rfind("198.18.0.20:", 0), 0u) << hard_server;
    EXPECT_EQ(hard_other.rfind("198.18.0.20:", 0), 0u) << hard_other;
    EXPECT_NE(hard_server, hard_other);
    EXPECT_EQ(seen_at_wan(net, 2, 0, from, to_server), "198.18.0.30" + kept);
    EXPECT_EQ(seen_at_wan(net, 3, 0, from, to_server, 5000, other), "198.18.0.40" + kept);
}

} // namespace
