// internet.cpp -- the small internet's namespaces, links, routers and vde2's programs, made and
// removed with iproute2's ip, Debian's nftables and vde2.
#include "support/internet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/files.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace
{

constexpr const char *nft_program = "/usr/sbin/nft";
constexpr const char *vde_switch_program = "/usr/bin/vde_switch";
constexpr const char *wirefilter_program = "/usr/bin/wirefilter";

// The steady clock does not jump when the system's time is set, so a deadline such as now_ms() +
// 5000 keeps its length.
int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Runs what in a thread of its own that has entered namespace ns; false if
// it could not enter.
bool in_namespace(const std::string &ns, const std::function<void()> &what)
{
    // setns moves just the calling thread into the other network, so the work gets a thread of its
    // own and the caller stays where it was. The join lets what use the caller's locals by
    // reference. Sockets opened inside keep belonging to ns after the thread has ended.
    bool entered = false;
    std::thread([&] {
        int at = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (at < 0)
            return;
        entered = setns(at, CLONE_NEWNET) == 0;
        close(at);
        if (entered)
            what();
    }).join();
    return entered;
}

// One ip command, its failure in why.
bool ip(const std::vector<std::string> &words, std::string *why)
{
    run_result r = run_ip(words);
    if (r.exit_status == 0)
        return true;
    // Rebuilds the command as it would be typed, so that a failure names the step: "ip netns add
    // NAME: ..." with ip's own message or "timed out".
    std::string line = "ip";
    for (const std::string &w : words)
        line += " " + w;
    *why = line + ": " + (r.timed_out ? "timed out" : r.err);
    return false;
}

// Runs the steps in order and stops at the first failure. Steps already done are not undone here;
// deleting the namespaces in internet_stop takes their links away.
bool ips(const std::vector<std::vector<std::string>> &steps, std::string *why)
{
    for (const auto &step : steps)
        if (!ip(step, why))
            return false;
    return true;
}

// vde2's program argv, started with a pipe for its standard input (kept by
// us alone) and its output in log.
bool spawn(internet *net, const std::vector<std::string> &argv, const std::string &log,
           std::string *why)
{
    int in[2];
    // Close-on-exec keeps both ends out of programs started later. The child still gets its input,
    // since the copy dup2 makes on descriptor 0 does not carry the flag.
    if (pipe2(in, O_CLOEXEC) != 0) {
        *why = "no pipe";
        return false;
    }
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in[0], 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // Nothing else of ours: a pipe of another of them held here would
        // keep that one running after we are gone.
        close_range(3, ~0U, 0);
        exec_or_exit(argv);
    }
    // From here we hold just the writing end. Closing it is how internet_stop tells the program to
    // end, as it then reads end of file.
    close(in[0]);
    if (pid < 0) {
        close(in[1]);
        *why = "no fork";
        return false;
    }
    // Recorded at once, before the caller knows whether the program came up, so that internet_stop
    // also ends one whose start-up failed later.
    internet_process p;
    p.pid = pid;
    p.input = in[1];
    net->processes.push_back(p);
    return true;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A vde switch in namespace ns with its tap interface there, its sockets
// under the internet's folder as name; once the tap is there and the
// switch listens.
bool vde_switch_in(internet *net, const std::string &ns, const std::string &name,
                   const std::string &tap, std::string *why)
{
    // The switch makes this a folder with its control socket "ctl" in it; the log lies beside it
    // as name.log.
    std::string sock = net->dir + "/" + name;
    if (!spawn(net, inside(ns, {vde_switch_program, "-s", sock, "-t", tap}),
               net->dir + "/" + name + ".log", why))
        return false;
    // spawn returns before the switch is ready, so look every 10 ms for up to 5 s. Both signs are
    // needed: wirefilter connects to the socket, and the ip steps that follow need the tap to
    // exist.
    for (int64_t end = now_ms() + 5000; now_ms() < end; usleep(10000))
        if (exists(sock + "/ctl") && run_ip({"-n", ns, "link", "show", tap}).exit_status == 0)
            return true;
    *why = "the vde switch " + name + " did not start: " + read_file(sock + ".log");
    return false;
}

// The wan side of a link: a veth pair, or two vde switches joined by
// wirefilter with the plan's delay, its end in namespace ns named wan0 and
// its other on the wan's bridge as port.
bool wan_link(internet *net, const std::string &ns, const std::string &port, const home_plan &plan,
              std::string *why)
{
    // Without a delay, one veth pair is enough, created with each end already in its namespace;
    // the jitter is not looked at then. Either way wan0 is left down and without an address, which
    // make_home sees to.
    if (plan.delay_ms <= 0)
        return ips({{"link", "add", "wan0", "netns", ns, "type", "veth", "peer", "name", port,
                     "netns", net->wan},
                    {"-n", net->wan, "link", "set", port, "master", "br0"},
                    {"-n", net->wan, "link", "set", port, "up"}},
                   why);
    // For port "h0" the switches are "h0-home", whose tap is wan0 in ns, and "h0-wan", whose tap
    // is h0 in the wan. Both must listen before wirefilter is started between them.
    std::string near = port + "-home", far = port + "-wan";
    if (!vde_switch_in(net, ns, near, "wan0", why) || !vde_switch_in(net, net->wan, far, port, why))
        return false;
    // A delay of 40 with a jitter of 10 becomes "40+10", the form wirefilter takes after -d.
    std::string delay = std::to_string(plan.delay_ms) + "+" + std::to_string(plan.jitter_ms);
    if (!spawn(net,
               {wirefilter_program, "-v", net->dir + "/" + near + ":" + net->dir + "/" + far, "-d",
                delay},
               net->dir + "/" + port + "-filter.log", why))
        return false;
    return ips({{"-n", net->wan, "link", "set", port, "master", "br0"},
                {"-n", net->wan, "link", "set", port, "up"}},
               why);
}

// No IPv6 in a namespace of ours: its links' own addresses come a second
// or two after a link is up, and a browser that sees its network change
// then drops the page it is loading (net::ERR_NETWORK_CHANGED).  The small
// internet speaks IPv4, as the game does.
void without_ipv6(const std::string &ns)
{
    // Files under /proc/sys/net show the settings of the network the opening thread is in, so they
    // have to be opened from inside ns.
    in_namespace(ns, [] {
        // "all" reaches the links there are, "default" is what later links start with. This is why
        // add_namespace calls it before a link is added.
        for (const char *which : {"all", "default"}) {
            std::string knob = std::string("/proc/sys/net/ipv6/conf/") + which + "/disable_ipv6";
            int fd = open(knob.c_str(), O_WRONLY | O_CLOEXEC);
            // A failure is passed over: a kernel without IPv6 has no such file, and nothing to
            // turn off.
            if (fd >= 0) {
                [[maybe_unused]] ssize_t n = write(fd, "1", 1);
                close(fd);
            }
        }
    });
}

bool add_namespace(internet *net, const std::string &ns, std::string *why)
{
    if (!ip({"netns", "add", ns}, why))
        return false;
    // Noted as soon as it exists, so that internet_stop deletes it even if a later step fails. A
    // new namespace's loopback is down until it is set up.
    net->namespaces.push_back(ns);
    without_ipv6(ns);
    return ip({"-n", ns, "link", "set", "lo", "up"}, why);
}

// The router's rules: its translation, and the state every home router keeps.
std::string router_rules(router_kind kind)
{
    // Plain masquerade keeps a machine's source port where it can. With fully-random the kernel
    // picks one at random for each new connection, so the port one destination sees does not
    // foretell the port another will see.
    std::string masquerade = kind == router_hard ? "masquerade fully-random" : "masquerade";
    // For router_server_only, UDP going out by wan0 passes only to the server's port; other
    // protocols are untouched. The other kinds get no such line.
    std::string out =
        kind == router_server_only
            ? "        oifname \"wan0\" udp dport != " + std::to_string(internet_server_port) +
                  " drop\n"
            : "";
    // Both chains accept by default. From the wan, just packets belonging to a connection already
    // known are forwarded, so a machine has to send first before an answer gets in to it. The
    // extra rule, if any, joins the same forward chain.
    return "table ip home {\n"
           "    chain translate {\n"
           "        type nat hook postrouting priority srcnat; policy accept;\n"
           "        oifname \"wan0\" " +
           masquerade +
           "\n"
           "    }\n"
           "    chain pass {\n"
           "        type filter hook forward priority filter; policy accept;\n"
           "        iifname \"wan0\" ct state != { established, related } drop\n" +
           out +
           "    }\n"
           "}\n";
}

// Builds home h, whose number goes into its names and addresses. For h = 2, the wan address ends
// in .30 and the home's own network is 198.19.2.x; without a router, machine 1 ends in .31. So a
// home without a router has room for ten machines before it runs into the next one's addresses,
// and h can be 24 at most, as 10 + 10 * 25 is more than an address byte holds.
bool make_home(internet *net, int h, const home_plan &plan, std::string *why)
{
    internet_home home;
    home.plan = plan;
    std::string hs = std::to_string(h);
    std::string wan_base = "198.18.0.";
    // Without a router each machine has its own wan link and an address on the bridge's network.
    // It needs no default route, since what it talks to is on the same /24.
    if (plan.router == router_none) {
        for (int k = 0; k < plan.machines; k++) {
            std::string ns = net->prefix + "h" + hs + "m" + std::to_string(k);
            std::string address = wan_base + std::to_string(10 + 10 * h + k);
            if (!add_namespace(net, ns, why) ||
                !wan_link(net, ns, "h" + hs + "m" + std::to_string(k), plan, why) ||
                !ips({{"-n", ns, "addr", "add", address + "/24", "dev", "wan0"},
                      {"-n", ns, "link", "set", "wan0", "up"}},
                     why))
                return false;
            home.machines.push_back(ns);
            home.addresses.push_back(address);
        }
        net->homes.push_back(home);
        return true;
    }
    home.router = net->prefix + "h" + hs + "r";
    std::string lan = "198.19." + hs + ".";
    const std::string &r = home.router;
    // The order matters: the namespace has to exist before a link can end in it, and wan0 before
    // it can have an address. br0 joins the machines' links, and its .1 address is their gateway.
    if (!add_namespace(net, r, why) || !wan_link(net, r, "h" + hs, plan, why) ||
        !ips({{"-n", r, "addr", "add", wan_base + std::to_string(10 + 10 * h) + "/24", "dev",
               "wan0"},
              {"-n", r, "link", "set", "wan0", "up"},
              {"-n", r, "link", "add", "br0", "type", "bridge"},
              {"-n", r, "addr", "add", lan + "1/24", "dev", "br0"},
              {"-n", r, "link", "set", "br0", "up"}},
             why))
        return false;
    // Without forwarding the router would drop what is not addressed to itself, and its machines
    // could not get past it. The setting belongs to the namespace, hence the thread inside it.
    bool forwarding = false;
    in_namespace(r, [&] {
        int fd = open("/proc/sys/net/ipv4/ip_forward", O_WRONLY | O_CLOEXEC);
        forwarding = fd >= 0 && write(fd, "1\n", 2) == 2;
        if (fd >= 0)
            close(fd);
    });
    if (!forwarding) {
        *why = "no forwarding in " + r;
        return false;
    }
    // The file is named without the run's prefix: router "PREFIXh0r" has its rules in h0r.nft.
    std::string rules = net->dir + "/" + r.substr(net->prefix.size()) + ".nft";
    write_file(rules, router_rules(plan.router));
    run_options o;
    o.timeout_ms = 10000;
    run_result nft = run_program(inside(r, {nft_program, "-f", rules}), o);
    if (nft.exit_status != 0) {
        *why = "nft in " + r + ": " + nft.err;
        return false;
    }
    for (int k = 0; k < plan.machines; k++) {
        std::string ks = std::to_string(k);
        // Machine 1's end is lan0 in its own namespace and lan1 in the router's; the same name in
        // two namespaces does not clash.
        std::string ns = net->prefix + "h" + hs + "m" + ks, port = "lan" + ks;
        // The router has .1, so machine 0 gets .2, machine 1 gets .3.
        std::string address = lan + std::to_string(2 + k);
        if (!add_namespace(net, ns, why) ||
            !ips({{"link", "add", "lan0", "netns", ns, "type", "veth", "peer", "name", port,
                   "netns", r},
                  {"-n", r, "link", "set", port, "master", "br0"},
                  {"-n", r, "link", "set", port, "up"},
                  {"-n", ns, "addr", "add", address + "/24", "dev", "lan0"},
                  {"-n", ns, "link", "set", "lan0", "up"},
                  {"-n", ns, "route", "add", "default", "via", lan + "1"}},
                 why))
            return false;
        home.machines.push_back(ns);
        home.addresses.push_back(address);
    }
    // Added only when the home is complete. internet_start makes homes in order and stops at a
    // failure, so a home's place in the list is its number h.
    net->homes.push_back(home);
    return true;
}

std::string address_words(const sockaddr_in &a)
{
    char ip_text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a.sin_addr, ip_text, sizeof ip_text);
    return std::string(ip_text) + ":" + std::to_string(ntohs(a.sin_port));
}

// The source in words of the first datagram waiting on fd that says
// words, those before it dropped (a look before, still on its way); "" for
// none.
std::string take(int fd, const std::string &words)
{
    // Never waits: an empty queue, like another receive error, ends the loop with "". A datagram
    // longer than the buffer is cut to 64 bytes, which is ample for the short "look N" texts
    // compared here.
    for (;;) {
        char b[64];
        sockaddr_in from{};
        socklen_t n = sizeof from;
        ssize_t got =
            recvfrom(fd, b, sizeof b, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &n);
        if (got < 0)
            return "";
        if (std::string(b, static_cast<size_t>(got)) == words)
            return address_words(from);
    }
}

bool send_to_server(int fd, uint16_t port, const std::string &words)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, internet_server_ip, &to.sin_addr);
    return sendto(fd, words.data(), words.size(), 0, reinterpret_cast<sockaddr *>(&to),
                  sizeof to) == static_cast<ssize_t>(words.size());
}

// The namespaces of stem's runs: each name and the process id in it.
std::vector<std::pair<std::string, pid_t>> runs_of(const std::string &stem)
{
    // With stem "net", the name "net4321-wan" gives 4321, as atoi stops at the dash. The name ends
    // at a space because ip may print an id after it. internet_leftovers passes a whole prefix
    // instead and uses just the names.
    std::vector<std::pair<std::string, pid_t>> found;
    run_result list = run_ip({"netns", "list"});
    for (size_t at = 0; (at = list.out.find(stem, at)) != std::string::npos;) {
        size_t end = list.out.find_first_of(" \n", at);
        std::string ns = list.out.substr(at, end - at);
        found.emplace_back(ns, atoi(ns.c_str() + stem.size()));
        at = end;
    }
    return found;
}

} // namespace

// The process id in the prefix keeps runs side by side apart, and lets internet_remove_stale tell
// whether a run's owner still lives.
std::string internet_prefix(const std::string &stem)
{
    return stem + std::to_string(getpid()) + "-";
}

void internet_remove_stale(const std::string &stem)
{
    // Signal 0 is not delivered; kill just reports whether the process can be signalled. Runs
    // whose process is there are left alone. A name without a number gives 0 and is skipped, since
    // kill takes 0 to mean our own process group.
    for (const auto &[ns, pid] : runs_of(stem))
        if (pid > 0 && kill(pid, 0) != 0)
            run_ip({"netns", "del", ns});
    std::error_code ignored;
    std::string folder = "softcourt-" + stem;
    for (const auto &e : fs::directory_iterator(fs::temp_directory_path(), ignored)) {
        std::string name = e.path().filename().string();
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the name begins with folder.
        if (name.rfind(folder, 0) != 0)
            continue;
        pid_t pid = atoi(name.c_str() + folder.size());
        if (pid > 0 && kill(pid, 0) != 0)
            fs::remove_all(e.path(), ignored);
    }
}

// On failure, what was made so far stays recorded in net, and the caller has to hand it to
// internet_stop. The prefix must end in one separator, which is cut off for the folder's name. The
// closing check binds the server's port in the wan for a moment for each machine, so a server
// there has to start afterwards.
bool internet_start(internet *net, const std::string &prefix, const std::vector<home_plan> &homes,
                    std::string *why)
{
    net->prefix = prefix;
    // The folder is named as the namespaces are (softcourt-STEM PID-...).
    net->dir = make_scratch_dir(prefix.substr(0, prefix.size() - 1));
    if (net->dir.empty()) {
        *why = "no folder for the switches";
        return false;
    }
    // The wan and its bridge come first, because each home's links end in this namespace and are
    // attached to br0.
    net->wan = prefix + "wan";
    if (!add_namespace(net, net->wan, why) ||
        !ips(
            {{"-n", net->wan, "link", "add", "br0", "type", "bridge"},
             {"-n", net->wan, "addr", "add", std::string(internet_server_ip) + "/24", "dev", "br0"},
             {"-n", net->wan, "link", "set", "br0", "up"}},
            why))
        return false;
    for (size_t h = 0; h < homes.size(); h++)
        if (!make_home(net, static_cast<int>(h), homes[h], why))
            return false;
    // Every machine reaches the server's address, through whatever delay.
    for (size_t h = 0; h < net->homes.size(); h++)
        for (size_t k = 0; k < net->homes[h].machines.size(); k++)
            if (seen_at_wan(*net, static_cast<int>(h), static_cast<int>(k), 0, internet_server_port)
                    .empty()) {
                *why = net->homes[h].machines[k] + " does not reach the wan";
                return false;
            }
    return true;
}

// Ends the programs first, then deletes the namespaces, then the folder: a namespace lives on
// while a process is in it, and the programs have their sockets and logs in the folder.
void internet_stop(internet *net)
{
    // All inputs are closed before any waiting, so the programs end side by side. Setting -1 keeps
    // a second call from closing a number that has since been given to another file.
    for (internet_process &p : net->processes)
        if (p.input >= 0) {
            close(p.input);
            p.input = -1;
        }
    // The 3 s are for all programs together, not for each.
    for (int64_t end = now_ms() + 3000;;) {
        bool all = true;
        for (internet_process &p : net->processes)
            if (!p.reaped) {
                // With WNOHANG, waitpid gives 0 for a program still running, so reaped stays false
                // and the loop goes round again.
                p.reaped = waitpid(p.pid, nullptr, WNOHANG) == p.pid;
                all &= p.reaped;
            }
        if (all)
            break;
        if (now_ms() >= end) {
            for (internet_process &p : net->processes)
                if (!p.reaped) {
                    // After SIGKILL the wait may block, since the program cannot put off its end.
                    kill(p.pid, SIGKILL);
                    p.reaped = waitpid(p.pid, nullptr, 0) == p.pid;
                }
            break;
        }
        usleep(10000);
    }
    // Newest first, so the wan, which the homes' links lead to, goes last.
    for (auto ns = net->namespaces.rbegin(); ns != net->namespaces.rend(); ++ns)
        run_ip({"netns", "del", *ns});
    std::error_code ignored;
    if (!net->dir.empty())
        fs::remove_all(net->dir, ignored);
}

// Meant for after internet_stop, which leaves its records in net. Namespaces and folder are looked
// up afresh in the system, while processes go by their reaped mark. An empty string means nothing
// was found.
std::string internet_leftovers(const internet &net)
{
    std::string left;
    for (const auto &run : runs_of(net.prefix))
        left += "namespace " + run.first + "; ";
    for (const internet_process &p : net.processes)
        if (!p.reaped)
            left += "process " + std::to_string(p.pid) + "; ";
    if (!net.dir.empty() && exists(net.dir))
        left += "folder " + net.dir + "; ";
    return left;
}

const std::string &machine_of(const internet &net, int h, int k)
{
    // at() throws std::out_of_range for a home or machine that does not exist. The reference holds
    // as long as net's lists are not changed.
    return net.homes.at(h).machines.at(k);
}

std::vector<std::string> inside(const std::string &ns, const std::vector<std::string> &argv)
{
    // ip netns exec becomes the program instead of starting it as a child, so the process id spawn
    // records is the program's own.
    std::vector<std::string> words = {ip_program, "netns", "exec", ns};
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
}

// The socket stays in ns though the caller is outside it. Port 0 lets the kernel choose one. Gives
// -1 if the namespace cannot be entered or the port is taken; otherwise the caller has to close
// it.
int udp_socket_in(const std::string &ns, uint16_t port)
{
    int fd = -1;
    in_namespace(ns, [&] {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    });
    return fd;
}

// Sends from machine k of home h to the server's address and returns the source the wan saw, after
// any translation by the router; "" if nothing came within wait_ms or a socket could not be had.
// With first_to, one datagram goes to that port beforehand, from the same socket.
std::string seen_at_wan(const internet &net, int h, int k, uint16_t from, uint16_t to, int wait_ms,
                        uint16_t first_to)
{
    int out = udp_socket_in(machine_of(net, h, k), from);
    int at = udp_socket_in(net.wan, to);
    int first_at = first_to ? udp_socket_in(net.wan, first_to) : -1;
    // Each look's datagrams say which look they are.
    static std::atomic<int> looks{0};
    // The atomic count gives looks in different threads different words, so take can drop a late
    // datagram of an earlier look.
    std::string words = "look " + std::to_string(++looks);
    std::string seen;
    if (out >= 0 && at >= 0 && (!first_to || first_at >= 0)) {
        if (first_to)
            send_to_server(out, first_to, words);
        // UDP may lose a datagram, so it is sent again each round, with up to 20 ms of listening
        // between: a wait_ms of 1000 makes about 50 tries.
        for (int64_t end = now_ms() + wait_ms; seen.empty() && now_ms() < end;) {
            send_to_server(out, to, words);
            pollfd p = {at, POLLIN, 0};
            if (poll(&p, 1, 20) == 1)
                seen = take(at, words);
        }
        // An arrival at the first port replaces the other result, marked as in "first:
        // ADDRESS:PORT", even if the second port was reached too.
        if (first_to) {
            std::string first = take(first_at, words);
            if (!first.empty())
                seen = "first: " + first;
        }
    }
    for (int fd : {out, at, first_at})
        if (fd >= 0)
            close(fd);
    return seen;
}
