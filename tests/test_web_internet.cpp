// test_web_internet.cpp -- web pages in headless Chromium, each on a machine of its own in the
// small internet (tests/support/internet.h), meeting through the real match server on the wan:
// two pages behind routers that keep ports play over a data channel punched through them; behind
// routers of new ports, through coturn's TURN relay when the server hands it out and through the
// server's own relay when it does not; a page and the desktop's softcourt_match through the
// server's relay.  Each pair ends in the same state at the same tick, by the path expected, and a
// page in a home of its own that watches the first pair ends in that state too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "support/internet.h"
#include "support/server_match.h"

namespace fs = std::filesystem;

namespace
{

const std::string stem = "scweb-";
constexpr const char *node_program = "/usr/bin/node";
constexpr const char *chromium = "/usr/bin/chromium";
constexpr const char *turnserver = "/usr/bin/turnserver";
constexpr const char *turn_secret = "a secret the test keeps";
constexpr int ticks = 600;

std::string site()
{
    return source_path("build-web/site");
}

// The lines of a program's output that begin with prefix.
std::vector<std::string> lines_with(const std::string &out, const std::string &prefix)
{
    std::vector<std::string> found;
    size_t at = 0;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        std::string l = out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (l.rfind(prefix, 0) == 0)
            found.push_back(l);
        if (nl == std::string::npos)
            break;
        at = nl + 1;
    }
    return found;
}

// Bytes through an interface of a namespace, both ways, as the kernel counts them.
long long bytes_through(const std::string &ns, const std::string &dev)
{
    run_options o;
    o.timeout_ms = 10000;
    long long sum = 0;
    for (const char *way : {"rx_bytes", "tx_bytes"}) {
        run_result r = run_program({ip_program, "netns", "exec", ns, "cat",
                                    "/sys/class/net/" + dev + "/statistics/" + way},
                                   o);
        sum += atoll(r.out.c_str());
    }
    return sum;
}

// A program in namespace ns until stop says so (SIGTERM): its output once it ends.
std::future<run_result> run_until(const std::string &ns, std::vector<std::string> argv,
                                  const bool *stop, const std::string &cwd = "")
{
    argv.insert(argv.begin(), {ip_program, "netns", "exec", ns});
    run_options o;
    o.timeout_ms = 300000;
    o.cwd = cwd;
    o.signal_when = [stop] { return *stop; };
    return std::async(std::launch::async, [argv, o] { return run_program(argv, o); });
}

class WebInternet : public ServerMatch
{
  protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "network namespaces need root";
        for (const char *tool : {ip_program, "/usr/sbin/nft", "/usr/bin/vde_switch",
                                 "/usr/bin/wirefilter", turnserver})
            ASSERT_EQ(access(tool, X_OK), 0)
                << tool << " is missing: scripts/install-deps installs iproute2, nftables, vde2, "
                << "coturn";
        if (access((site() + "/index.html").c_str(), R_OK) != 0)
            GTEST_SKIP() << "no web build in " << site() << " (scripts/build-web makes it)";
        if (access(node_program, X_OK) != 0 || access(chromium, X_OK) != 0 ||
            access(source_path("tests/web/node_modules/puppeteer-core").c_str(), R_OK) != 0)
            GTEST_SKIP() << "no node, Chromium or puppeteer-core (scripts/install-deps test, "
                         << "npm ci --prefix tests/web)";
        internet_remove_stale(stem);
        prepare(folder());
    }
    void TearDown() override
    {
        stopping = true;
        for (auto *f : {&server_done, &turn_done})
            if (f->valid())
                f->get();
        if (!net.prefix.empty()) {
            internet_stop(&net);
            EXPECT_EQ(internet_leftovers(net), "");
        }
        if (!dir.empty())
            program_folder::TearDown();
    }

    // The internet of these homes, the match server on the wan serving the
    // page, and with turn coturn beside it, whose STUN and TURN the server
    // hands out.
    void start(const std::vector<home_plan> &homes, bool turn)
    {
        std::string why;
        ASSERT_TRUE(internet_start(&net, internet_prefix(stem), homes, &why)) << why;
        std::string turn_at = std::string(internet_server_ip) + ":3478";
        std::vector<std::string> words = {build_path("softcourt_server"), "--web", site()};
        if (turn) {
            std::string secret = dir + "/turn-secret";
            write_file(secret, std::string(turn_secret) + "\n");
            chmod(secret.c_str(), 0600);
            turn_done =
                run_until(net.wan,
                          {turnserver, "-n", std::string("--listening-ip=") + internet_server_ip,
                           std::string("--relay-ip=") + internet_server_ip, "--listening-port=3478",
                           "--use-auth-secret", std::string("--static-auth-secret=") + turn_secret,
                           "--realm=softcourt", "--no-tls", "--no-dtls", "--no-cli",
                           "--no-stdout-log", "--simple-log", "--log-file=" + dir + "/turn.log",
                           "--pidfile=" + dir + "/turn.pid", "--min-port=49152", "--max-port=49407",
                           // Homes' own addresses are no peers, as a TURN server on the internet
                           // refuses private ones: no route leads there from the wan.
                           "--denied-peer-ip=198.19.0.0-198.19.255.255"},
                          &stopping);
            words.insert(words.end(),
                         {"--stun", turn_at, "--turn", turn_at, "--turn-secret-file", secret});
        }
        server_done = run_until(net.wan, words, &stopping);
        // The server answers on its TCP port once it listens.
        bool up = false;
        for (int64_t end = ms_now() + 10000; !up && ms_now() < end; usleep(50000)) {
            run_options o;
            o.timeout_ms = 5000;
            up = run_program({ip_program, "netns", "exec", net.wan, "/usr/bin/curl", "-sf", "-o",
                              "/dev/null", url()},
                             o)
                     .exit_status == 0;
        }
        ASSERT_TRUE(up) << "the match server did not serve the page";
    }
    std::string url() const
    {
        return std::string("http://") + internet_server_ip + ":" +
               std::to_string(internet_server_port) + "/";
    }
    // One page in namespace ns, its lines also in the file out as they come.
    std::future<run_result> page_later(const std::string &ns, const std::string &address,
                                       const std::string &out)
    {
        std::string line = "exec " + std::string(ip_program) + " netns exec " + ns + " " +
                           node_program + " " + source_path("tests/web/one_page.mjs") + " '" +
                           address + "' | tee " + out;
        run_options o;
        o.cwd = dir;
        o.timeout_ms = 150000;
        std::vector<std::string> argv = {"/bin/bash", "-o", "pipefail", "-c", line};
        return std::async(std::launch::async, [argv, o] { return run_program(argv, o); });
    }
    std::string randomly(int seed) const
    {
        return url() + "?ticks=" + std::to_string(ticks) + "&keys=random:" + std::to_string(seed);
    }

    // Two pages, host in home 0 and joiner in home 1: both end cleanly in
    // the same state at the match's last tick, and both say path.  With
    // watched, a third page in home 2 watches by the code once the match
    // plays, and ends on the players' last line.
    void two_pages(const std::string &path, bool watched = false)
    {
        auto hosting = page_later(machine_of(net, 0, 0), randomly(1) + "#host", "host.out");
        std::string code = wait_for_line("host.out", "code ");
        ASSERT_EQ(code.size(), 11u) << "no code from the host page";
        auto joining = page_later(machine_of(net, 1, 0), randomly(2) + "#join=" + code.substr(5),
                                  "joiner.out");
        wait_for_line("joiner.out", "opened: ");
        long long before[2] = {bytes_through(net.homes[0].router, "wan0"),
                               bytes_through(net.homes[1].router, "wan0")};
        std::future<run_result> watching;
        if (watched) {
            wait_for_line("host.out", "opened: playing");
            watching = page_later(machine_of(net, 2, 0), url() + "#watch=" + code.substr(5),
                                  "spectator.out");
        }
        run_result joiner = joining.get();
        run_result host = hosting.get();
        ends_alike(host, joiner);
        if (watched) {
            run_result spectator = watching.get();
            EXPECT_EQ(spectator.exit_status, 0) << spectator.out << spectator.err;
            EXPECT_EQ(last_line(spectator.out), last_line(host.out)) << spectator.err;
            EXPECT_EQ(score_lines(spectator.out), score_lines(host.out));
            EXPECT_EQ(lines_with(spectator.out, "code "), std::vector<std::string>{});
        }
        EXPECT_EQ(lines_with(host.out, "path: "), std::vector<std::string>{"path: " + path})
            << host.err;
        EXPECT_EQ(lines_with(joiner.out, "path: "), std::vector<std::string>{"path: " + path})
            << joiner.err << "coturn's log: " << read_file(dir + "/turn.log");
        tell_figures(path, host, joiner, before);
    }
    void ends_alike(const run_result &a, const run_result &z)
    {
        EXPECT_EQ(a.exit_status, 0) << a.out << a.err;
        EXPECT_EQ(z.exit_status, 0) << z.out << z.err;
        std::string state = last_line(a.out);
        EXPECT_EQ(state.rfind("state ", 0), 0u) << a.out;
        EXPECT_NE(state.find(" at tick " + std::to_string(ticks)), std::string::npos) << state;
        EXPECT_EQ(last_line(z.out), state);
        EXPECT_EQ(score_lines(z.out), score_lines(a.out));
    }
    // With SOFTCOURT_FIGURES set, what the match cost: each side's time
    // from opening the link to the match's first tick, and the bytes through
    // each home's router from the start of the match to its end (for
    // docs/performance.md; nothing here is judged by them).
    void tell_figures(const std::string &path, const run_result &host, const run_result &joiner,
                      const long long before[2])
    {
        if (!getenv("SOFTCOURT_FIGURES"))
            return;
        long long after[2] = {bytes_through(net.homes[0].router, "wan0"),
                              bytes_through(net.homes[1].router, "wan0")};
        std::vector<std::string> h = lines_with(host.out, "opened: "),
                                 j = lines_with(joiner.out, "opened: ");
        auto both = [](const std::vector<std::string> &l) {
            std::string t;
            for (const std::string &s : l)
                t += (t.empty() ? "" : ", ") + s.substr(8);
            return t.empty() ? std::string("?") : t;
        };
        std::cout << "figures: " << path << ": host " << both(h) << "; joiner " << both(j)
                  << "; bytes through the host's router " << after[0] - before[0]
                  << ", the joiner's " << after[1] - before[1] << " in " << ticks << " ticks\n";
    }

    internet net;
    bool stopping = false;
    std::future<run_result> server_done, turn_done;
};

// Routers that keep a machine's port: the data channel punched through
// both, though the server offers TURN too; a page in a third home watches
// the match from the server's stream, which the host's page sends beside
// the channel.
TEST_F(WebInternet, TwoPagesBehindPortKeepingRoutersPlayOverAPunchedDataChannelAndAPageWatches)
{
    start({{router_easy, 1, 20, 5}, {router_easy, 1, 20, 5}, {router_easy, 1, 20, 5}}, true);
    if (HasFatalFailure())
        return;
    two_pages("punched", true);
}

// Routers of a new port for every destination: nothing straight gets
// through, and the pages play through coturn's relay with the credentials
// the server gave, or without TURN through the server's own relay over
// their WebSockets.
TEST_F(WebInternet, TwoPagesBehindNewPortRoutersPlayThroughTurn)
{
    start({{router_hard, 1, 20, 5}, {router_hard, 1, 20, 5}}, true);
    if (HasFatalFailure())
        return;
    two_pages("turn");
}

TEST_F(WebInternet, TwoPagesBehindNewPortRoutersWithoutTurnPlayThroughTheServersRelay)
{
    start({{router_hard, 1, 20, 5}, {router_hard, 1, 20, 5}}, false);
    if (HasFatalFailure())
        return;
    two_pages("relayed");
}

// A page hosts and the desktop's softcourt_match joins: the two speak
// through the server's relay, whatever the routers allow.
TEST_F(WebInternet, APageAndTheDesktopPlayThroughTheServersRelay)
{
    start({{router_easy, 1, 20, 5}, {router_easy, 1, 20, 5}}, true);
    if (HasFatalFailure())
        return;
    auto hosting = page_later(machine_of(net, 0, 0), randomly(3) + "#host", "host.out");
    std::string code = wait_for_line("host.out", "code ");
    ASSERT_EQ(code.size(), 11u) << "no code from the host page";
    auto joining =
        match_later({"--join", code.substr(5), "--ticks", std::to_string(ticks), "--keys",
                     "random:4", "--stats", "--server",
                     std::string(internet_server_ip) + ":" + std::to_string(internet_server_port)},
                    "joiner.out", machine_of(net, 1, 0));
    wait_for_line("host.out", "opened: ");
    long long before[2] = {bytes_through(net.homes[0].router, "wan0"),
                           bytes_through(net.homes[1].router, "wan0")};
    run_result joiner = joining.get();
    run_result host = hosting.get();
    ends_alike(host, joiner);
    EXPECT_EQ(lines_with(host.out, "path: "), std::vector<std::string>{"path: relayed"});
    EXPECT_NE(joiner.err.find("path: relayed"), std::string::npos) << joiner.err;
    tell_figures("page and desktop, relayed", host, joiner, before);
}

} // namespace
