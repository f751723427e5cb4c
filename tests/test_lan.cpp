// softcourt_match finding its opponent on a network of its own: namespaces the test makes on a
// bridge, 198.18.0.0/24, a real host in one and --join lan in another; the longest-waiting of two
// hosts, none at all, and a host whose match is under way.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "net/discovery.h"
#include "support/process.h"
#include "support/program_folder.h"

namespace
{

// The namespaces are named for the test program's process, so that those a
// killed run left are known for its own and removed by the next.
const std::string prefix = "sclan-";

// Three machines, 198.18.0.1 to .3, each a namespace with one end of a
// veth pair, the other ends on a bridge in a fourth.
class Lan : public program_folder
{
  protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "network namespaces need root";
        ASSERT_EQ(access(ip_program, X_OK), 0)
            << ip_program << " is missing: scripts/install-deps installs iproute2";
        remove_leftovers();
        prepare(scratch_data_copy("lan"));
        std::string me = prefix + std::to_string(getpid()) + "-";
        bridge = me + "br";
        for (int i = 0; i < 3; i++)
            machines.push_back(me + char('a' + i));
        made = true;
        std::vector<std::vector<std::string>> steps = {
            {"netns", "add", bridge},
            {"-n", bridge, "link", "add", "br0", "type", "bridge"},
            {"-n", bridge, "link", "set", "br0", "up"},
        };
        for (int i = 0; i < 3; i++) {
            std::string ns = machines[i], port = std::string("p") + char('a' + i);
            std::string address = "198.18.0." + std::to_string(i + 1) + "/24";
            std::vector<std::vector<std::string>> more = {
                {"netns", "add", ns},
                {"link", "add", "lan0", "netns", ns, "type", "veth", "peer", "name", port, "netns",
                 bridge},
                {"-n", bridge, "link", "set", port, "master", "br0"},
                {"-n", bridge, "link", "set", port, "up"},
                {"-n", ns, "addr", "add", address, "brd", "+", "dev", "lan0"},
                {"-n", ns, "link", "set", "lan0", "up"},
                {"-n", ns, "link", "set", "lo", "up"},
            };
            steps.insert(steps.end(), more.begin(), more.end());
        }
        for (const auto &step : steps) {
            run_result r = run_ip(step);
            ASSERT_EQ(r.exit_status, 0) << "ip " << testing::PrintToString(step) << ": " << r.err;
        }
    }

    void TearDown() override
    {
        if (made) {
            for (const std::string &ns : machines)
                run_ip({"netns", "del", ns});
            run_ip({"netns", "del", bridge});
            run_result left = run_ip({"netns", "list"});
            EXPECT_EQ(left.out.find(prefix + std::to_string(getpid()) + "-"), std::string::npos)
                << left.out;
        }
        if (!dir.empty())
            program_folder::TearDown();
    }

    // Namespaces of this test whose program no longer runs.
    static void remove_leftovers()
    {
        run_result list = run_ip({"netns", "list"});
        size_t at = 0;
        while ((at = list.out.find(prefix, at)) != std::string::npos) {
            size_t end = list.out.find_first_of(" \n", at);
            std::string ns = list.out.substr(at, end - at);
            pid_t pid = atoi(ns.c_str() + prefix.size());
            if (pid > 0 && kill(pid, 0) != 0)
                run_ip({"netns", "del", ns});
            at = end;
        }
    }

    // softcourt_match with these words in machine i, ended with SIGTERM once
    // stop says so, and after 30 s whatever happens.
    run_result match(int i, const std::vector<std::string> &args,
                     const std::atomic<bool> *stop = nullptr)
    {
        std::vector<std::string> argv = {ip_program, "netns", "exec", machines[i],
                                         build_path("softcourt_match")};
        argv.insert(argv.end(), args.begin(), args.end());
        run_options o;
        o.cwd = dir;
        o.timeout_ms = 30000;
        if (stop)
            o.signal_when = [stop] { return stop->load(); };
        return run_program(argv, o);
    }
    std::future<run_result> match_later(int i, const std::vector<std::string> &args,
                                        const std::atomic<bool> *stop = nullptr)
    {
        return std::async(std::launch::async,
                          [this, i, args, stop] { return match(i, args, stop); });
    }

    // Whether machine i has discovery's port open (a host hears queries).
    bool hears_queries(int i)
    {
        run_result r = run_ip({"netns", "exec", machines[i], "ss", "-Huan", "sport", "=",
                               ":" + std::to_string(lan_port)});
        return r.exit_status == 0 &&
               r.out.find(":" + std::to_string(lan_port)) != std::string::npos;
    }
    // Waits up to 20 s for machine i's port to be open, or closed.
    bool wait_hearing(int i, bool open)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (hears_queries(i) == open)
                return true;
            usleep(10000);
        }
        return false;
    }

    // The real game with these words in machine i, on SDL's dummy drivers.
    run_result game(int i, const std::vector<std::string> &words)
    {
        std::vector<std::string> argv = {ip_program, "netns", "exec", machines[i],
                                         build_path("softcourt")};
        argv.insert(argv.end(), words.begin(), words.end());
        run_options o;
        o.cwd = dir;
        o.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
        o.timeout_ms = 30000;
        return run_program(argv, o);
    }

    bool made = false;
    std::string bridge;
    std::vector<std::string> machines;
};

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

// A host in one machine, --join lan in another: it is found at its address
// and port within the second, the two play, and both end with the same
// last line; the whole joiner, from its start to the end of a 20-tick match
// (0.3 s), within a few seconds even on a busy machine.
TEST_F(Lan, AJoinerFindsTheHostAndTheyAgree)
{
    auto hosted = match_later(0, {"--host", "7788", "--ticks", "20", "--seed", "3"});
    ASSERT_TRUE(wait_hearing(0, true)) << "the host never heard queries";
    auto start = std::chrono::steady_clock::now();
    run_result joined = match(2, {"--join", "lan", "--ticks", "20"});
    double took = seconds_since(start);
    run_result hosting = hosted.get();
    ASSERT_EQ(joined.exit_status, 0) << joined.err;
    ASSERT_EQ(hosting.exit_status, 0) << hosting.err;
    size_t found = joined.err.find("found 198.18.0.1:7788 on this network in ");
    ASSERT_NE(found, std::string::npos) << joined.err;
    double looked = atof(joined.err.c_str() + found + 41);
    EXPECT_GT(looked, 0.0) << joined.err;
    EXPECT_LT(looked, 1.0) << joined.err;
    EXPECT_EQ(last_line(joined.out).rfind("state ", 0), 0u) << joined.out;
    EXPECT_EQ(last_line(joined.out), last_line(hosting.out));
    EXPECT_LT(took, 3.0) << "found, met, played and ended in " << took << " s";
}

// Two hosts wait, one longer than the other: the joiner joins the one that
// has waited longest, whichever machine and port it is on; the other waits
// on and is stopped by the test.
TEST_F(Lan, TheHostThatWaitedLongestIsJoined)
{
    struct {
        int first;
        const char *first_port;
        int second;
        const char *second_port;
    } cases[] = {{0, "7788", 1, "9000"}, {1, "9000", 0, "7788"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("first ") + machines[c.first]);
        // The host that waited longest ends its match by itself; the other
        // is stopped once the joiner is done (and the first too, should the
        // joiner have gone elsewhere).
        std::atomic<bool> stop_first{false}, stop_second{false};
        auto first = match_later(c.first, {"--host", c.first_port, "--ticks", "20"}, &stop_first);
        ASSERT_TRUE(wait_hearing(c.first, true));
        auto second =
            match_later(c.second, {"--host", c.second_port, "--ticks", "20"}, &stop_second);
        ASSERT_TRUE(wait_hearing(c.second, true));
        run_result joined = match(2, {"--join", "lan", "--ticks", "20"});
        std::string chosen =
            "found 198.18.0." + std::to_string(c.first + 1) + ":" + c.first_port + " ";
        bool went_first = joined.exit_status == 0 && joined.err.find(chosen) != std::string::npos;
        if (!went_first)
            stop_first = true;
        run_result won = first.get();
        stop_second = true;
        run_result left = second.get();
        ASSERT_EQ(joined.exit_status, 0) << joined.err;
        EXPECT_TRUE(went_first) << joined.err;
        EXPECT_EQ(won.exit_status, 0) << won.err;
        EXPECT_EQ(last_line(won.out), last_line(joined.out));
        EXPECT_NE(left.exit_status, 0) << "the other host played: " << left.out;
        EXPECT_EQ(left.out.find("state "), std::string::npos) << left.out;
    }
}

// No host on the network: one line and status 1, after the second.
TEST_F(Lan, NoHostOneLine)
{
    auto start = std::chrono::steady_clock::now();
    run_result joined = match(2, {"--join", "lan", "--ticks", "20"});
    double took = seconds_since(start);
    EXPECT_EQ(joined.exit_status, 1);
    EXPECT_EQ(joined.err, "softcourt_match: no game waits for an opponent on this network\n");
    EXPECT_EQ(joined.out.find("state "), std::string::npos) << joined.out;
    EXPECT_GE(took, 1.0);
    EXPECT_LT(took, 3.0);
}

// A host whose match is under way answers no more: a third machine finds no
// game, and the match goes on to its end.
TEST_F(Lan, AHostInAMatchIsNotFound)
{
    auto hosted = match_later(0, {"--host", "7788", "--ticks", "600"});
    ASSERT_TRUE(wait_hearing(0, true));
    auto joined = match_later(2, {"--join", "lan", "--ticks", "600"});
    ASSERT_TRUE(wait_hearing(0, false)) << "the host still hears queries";
    auto under_way = [&] {
        return hosted.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    };
    EXPECT_TRUE(under_way()) << "the host heard queries until its match was over";
    run_result third = match(1, {"--join", "lan", "--ticks", "20"});
    EXPECT_TRUE(under_way()) << "the third looked after the match";
    run_result hosting = hosted.get(), joining = joined.get();
    EXPECT_EQ(third.exit_status, 1);
    EXPECT_EQ(third.err, "softcourt_match: no game waits for an opponent on this network\n");
    ASSERT_EQ(hosting.exit_status, 0) << hosting.err;
    ASSERT_EQ(joining.exit_status, 0) << joining.err;
    EXPECT_EQ(last_line(hosting.out), last_line(joining.out));
}

// The game's --join without a host: it finds a host waiting and plays its
// match to the host's end; with none, one line and status 1.
TEST_F(Lan, TheGameJoinsWithoutAHostsName)
{
    run_result alone = game(2, {"--join"});
    EXPECT_EQ(alone.exit_status, 1);
    EXPECT_EQ(alone.err, "softcourt: no game waits for an opponent on this network\n");

    auto hosted = match_later(0, {"--host", "7788", "--ticks", "20"});
    ASSERT_TRUE(wait_hearing(0, true));
    run_result joined = game(2, {"--join"});
    run_result hosting = hosted.get();
    EXPECT_EQ(joined.exit_status, 0) << joined.err;
    EXPECT_EQ(hosting.exit_status, 0) << hosting.err;
}
