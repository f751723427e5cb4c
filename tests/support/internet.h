// internet.h -- a small internet of network namespaces for the match server's tests and figures:
// a wan with the server's address, homes behind routers that translate as home routers do (or
// machines on the wan itself), and delay with jitter on the wan links through vde2's switches and
// wirefilter.  Everything is made by the caller's process and removed by it; a run killed half
// way leaves namespaces that the next run of the same program removes, and vde2's programs that
// end by themselves once the process that made them is gone.  Needs root.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The wan, 198.18.0.0/24: the server's machine is 198.18.0.1 (its
// namespace is the wan's own), and the match server listens there on its
// usual port.
constexpr const char *internet_server_ip = "198.18.0.1";
constexpr uint16_t internet_server_port = 7789;

enum router_kind {
    router_none,        // no router: each machine of the home is on the wan itself
    router_easy,        // masquerade, keeping a machine's source port while it is free
    router_hard,        // masquerade fully-random: a new port for every destination
    router_server_only, // masquerade, and no UDP out but to the server's port
};

// What a home is: its router, how many machines, and the delay each way on
// its link to the wan (each of its machines' links, without a router), in
// ms, each datagram's drawn evenly within delay_ms - jitter_ms to delay_ms +
// jitter_ms (0: a plain link without delay).
struct home_plan {
    router_kind router;
    int machines;
    int delay_ms, jitter_ms;
};

// Home h (from 0) has its router on the wan at 198.18.0.(10 + 10 h), its
// network 198.19.h.0/24 with the router at .1 and machine k at .(2 + k);
// without a router, machine k is at 198.18.0.(10 + 10 h + k) on the wan.
// Every router keeps state as home routers do: nothing comes in from the
// wan but answers to what went out.
struct internet_home {
    home_plan plan;
    std::string router;                // its namespace ("" without a router)
    std::vector<std::string> machines; // theirs
    std::vector<std::string> addresses;
};

// A process of vde2's the internet started: it reads nothing on standard
// input and ends when that closes.
struct internet_process {
    pid_t pid = -1;
    int input = -1; // the write end of its standard input
    bool reaped = false;
};

struct internet {
    std::string prefix;                  // every namespace's name starts with it
    std::string dir;                     // the switches' sockets and logs
    std::string wan;                     // the wan's namespace, the server's machine
    std::vector<std::string> namespaces; // all of them, in the order made
    std::vector<internet_home> homes;
    std::vector<internet_process> processes;
};

// The prefix of one process's namespaces: stem, its process id and a dash.
std::string internet_prefix(const std::string &stem);

// Removes what runs of stem that are no longer running left: their
// namespaces and folders.
void internet_remove_stale(const std::string &stem);

// Makes the internet of these homes under prefix, each machine then able to
// reach the server's address.  False with the step that failed in why (what
// was made is removed again by internet_stop, which is always to be called).
bool internet_start(internet *net, const std::string &prefix, const std::vector<home_plan> &homes,
                    std::string *why);

// Ends vde2's programs (their input closed, then SIGKILL after 3 s), removes
// the namespaces and the folder.
void internet_stop(internet *net);

// What of the internet is still there after internet_stop: namespaces of its
// prefix, processes not ended, the folder; "" when nothing is.
std::string internet_leftovers(const internet &net);

// The namespace of machine k of home h.
const std::string &machine_of(const internet &net, int h, int k);

// The words that run a program inside namespace ns.
std::vector<std::string> inside(const std::string &ns, const std::vector<std::string> &argv);

// A UDP socket made in namespace ns, bound to port of every address (0 for
// any port); -1 if it cannot be had.  The caller closes it.
int udp_socket_in(const std::string &ns, uint16_t port);

// What the wan sees of a datagram sent from machine k of home h, from its
// port from, to the server's address at port to: its source as
// "A.B.C.D:PORT", or "" when nothing came within wait_ms (a datagram sent
// again every 20 ms).  first_to, if not 0, is a port the machine sends one
// datagram to first, from the same port: a datagram to first_to seen at the
// wan is "first: " and its source.
std::string seen_at_wan(const internet &net, int h, int k, uint16_t from, uint16_t to,
                        int wait_ms = 5000, uint16_t first_to = 0);
