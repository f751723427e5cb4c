// relay_load.cpp -- a load on the match server's relay, on this machine's loopback: rooms of two
// members each opened through the server's own protocol, every member relaying a match's
// datagrams at a match's rate; at each step the server's CPU and memory, and the round trip
// through the relay beside the same round trip straight between two sockets.
//
// Usage: relay_load --server PROGRAM [--rooms 1,100,250,500,1000] [--seconds S]
//                   [--rooms-per-address N] [--threads N]
// It starts PROGRAM (softcourt_server) itself on a free port and ends it.  Every step is bounded
// in time (a second to settle, then S seconds measured) and the rooms by the server's own limit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lobby/lobby.h"
#include "lobby/message.h"

namespace
{

// A match's datagrams as the relay carries them: each member sends about 70
// a second (66 ticks' inputs and ENet's own acknowledgements and pings) and
// keeps its room once a second.  The sizes of the game's datagrams behind
// the relay's head, in bytes, from a relayed softcourt_match pair with random
// keys (the server's reads over 6 s): 93 in 100 carry inputs (30 bytes),
// the rest are ENet's acknowledgements alone (12, 14) and a fingerprint or a
// burst of inputs (35, 59).
constexpr int64_t send_every_us = 1000000 / 70;
constexpr int64_t keep_every_us = 1000000;
constexpr int size_pattern_length = 100;
struct size_share {
    size_t bytes;
    int in_100;
};
constexpr size_share match_sizes[] = {{30, 93}, {14, 3}, {12, 2}, {35, 1}, {59, 1}};

// The rooms an address is in, by default: it may be in 4, and 4 members of
// 71 messages a second stay within its 300.
constexpr int rooms_per_address = lobby_rooms_per_address;

[[noreturn]] void fail(const char *format, ...);

pid_t server_pid = -1;

void fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("relay_load: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    if (server_pid > 0) {
        kill(server_pid, SIGKILL);
        waitpid(server_pid, nullptr, 0);
    }
    exit(1);
}

int64_t now_us()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

sockaddr_in loopback(uint32_t ip, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    return a;
}

// A non-blocking UDP socket bound to ip on a free port.
int udp_socket(uint32_t ip)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail("cannot open a UDP socket: %s", strerror(errno));
    sockaddr_in a = loopback(ip, 0);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        fail("cannot bind a UDP socket to 127.%u.%u.%u: %s", (ip >> 16) & 255, (ip >> 8) & 255,
             ip & 255, strerror(errno));
    return fd;
}

uint16_t port_of(int fd)
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
    return ntohs(a.sin_port);
}

// The server started on a free port: its pid and port, once it says it listens.
uint16_t start_server(const char *program)
{
    int out[2];
    if (pipe(out) != 0)
        fail("cannot make a pipe: %s", strerror(errno));
    server_pid = fork();
    if (server_pid < 0)
        fail("cannot start %s: %s", program, strerror(errno));
    if (server_pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(program, program, "--port", "0", nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string line;
    for (int64_t end = now_us() + 10000000;
         now_us() < end && line.find('\n') == std::string::npos;) {
        pollfd p = {out[0], POLLIN, 0};
        char c;
        if (poll(&p, 1, 100) != 1)
            continue;
        if (read(out[0], &c, 1) != 1)
            break; // it ended, or closed its output
        line += c;
    }
    close(out[0]);
    size_t at = line.find("listening on port ");
    if (at == std::string::npos) {
        int status = 0;
        for (int n = 0; n < 100; n++, usleep(10000))
            if (waitpid(server_pid, &status, WNOHANG) == server_pid) {
                server_pid = -1;
                // 127: it could not be started at all.
                fail("%s ended before it listened (status %d)", program,
                     WIFEXITED(status) ? WEXITSTATUS(status) : -1);
            }
        fail("%s did not say it listens within 10 s", program);
    }
    return static_cast<uint16_t>(atoi(line.c_str() + at + 18));
}

// The server's CPU time (user and system, all threads), in clock ticks.
long long server_ticks()
{
    std::ifstream in("/proc/" + std::to_string(server_pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = stat.rfind(") ");
    if (at == std::string::npos)
        fail("cannot read /proc/%d/stat", server_pid);
    // After the name: the state is field 3; utime and stime are 14 and 15.
    const char *p = stat.c_str() + at + 2;
    long long field[13] = {};
    for (int f = 3; f <= 15; f++) {
        while (*p == ' ')
            p++;
        field[f - 3] = atoll(p);
        while (*p && *p != ' ')
            p++;
    }
    return field[11] + field[12];
}

// The server's resident memory and its peak, in KiB, read at one moment.
struct memory_kib {
    long rss = -1, hwm = -1;
    long anon = -1, file = -1; // of rss: the process's own memory, and its program and libraries
};

memory_kib server_memory()
{
    memory_kib m;
    std::ifstream in("/proc/" + std::to_string(server_pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            m.rss = atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0)
            m.hwm = atol(line.c_str() + 6);
        if (line.rfind("RssAnon:", 0) == 0)
            m.anon = atol(line.c_str() + 8);
        if (line.rfind("RssFile:", 0) == 0)
            m.file = atol(line.c_str() + 8);
    }
    if (m.rss < 0 || m.hwm < 0)
        fail("no VmRSS or VmHWM in /proc/%d/status", server_pid);
    return m;
}

struct encoded {
    size_t size = 0;
    uint8_t bytes[lobby_message_max];
};

encoded encode(const lobby_message &m)
{
    encoded e;
    e.size = encode_lobby_message(m, e.bytes);
    return e;
}

// One member of a room: its socket and what it sends, made once.
struct member {
    int fd = -1;
    lobby_token token;
    encoded relay[std::size(match_sizes)]; // one of each size
    encoded keep;
    int64_t next_send_us = 0;
    int64_t next_keep_us = 0;
    int sent_count = 0; // where it is in the pattern of sizes
};

sockaddr_in server_at;

void send_to_server(int fd, const encoded &e)
{
    sendto(fd, e.bytes, e.size, 0, reinterpret_cast<const sockaddr *>(&server_at),
           sizeof server_at);
}

// The next message on fd within timeout_us whose kind is kind; false if none came.
bool wait_for(int fd, uint8_t kind, int64_t timeout_us, lobby_message *m, uint8_t *bytes)
{
    for (int64_t end = now_us() + timeout_us; now_us() < end;) {
        pollfd p = {fd, POLLIN, 0};
        int left_ms = static_cast<int>((end - now_us()) / 1000) + 1;
        if (poll(&p, 1, left_ms) != 1)
            continue;
        ssize_t got = recv(fd, bytes, lobby_message_max, 0);
        if (got > 0 && decode_lobby_message(bytes, static_cast<size_t>(got), m) && m->kind == kind)
            return true;
    }
    return false;
}

// Asks until the answer of the kind comes, every wait_us, attempts times;
// false if none came.  A refusal ends the program: the load asks only for
// what the server's limits allow.
bool ask(int fd, const lobby_message &request, uint8_t kind, int attempts, int64_t wait_us,
         lobby_message *m, uint8_t *bytes)
{
    encoded e = encode(request);
    for (int attempt = 0; attempt < attempts; attempt++) {
        send_to_server(fd, e);
        for (int64_t end = now_us() + wait_us; now_us() < end;) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 10) != 1)
                continue;
            ssize_t got = recv(fd, bytes, lobby_message_max, 0);
            if (got <= 0 || !decode_lobby_message(bytes, static_cast<size_t>(got), m))
                continue;
            if (m->kind == kind)
                return true;
            if (m->kind == lobby_refused)
                fail("the server refused a room: reason %d", m->reason);
        }
    }
    return false;
}

void make_messages(member *who, const lobby_token &token)
{
    who->token = token;
    uint8_t payload[lobby_payload_max] = {};
    for (size_t i = 0; i < std::size(match_sizes); i++) {
        lobby_message m;
        m.kind = lobby_relay;
        m.token = token;
        for (size_t b = 0; b < match_sizes[i].bytes; b++)
            payload[b] = static_cast<uint8_t>(b * 7 + i);
        m.payload = payload;
        m.payload_size = match_sizes[i].bytes;
        who->relay[i] = encode(m);
    }
    lobby_message keep;
    keep.kind = lobby_keep;
    keep.token = token;
    keep.knows_peer = 1;
    who->keep = encode(keep);
}

// A room opened as the game opens one: the host asks, the joiner gives the
// code, both are introduced.  False, with nothing left open, when the server
// does not answer one of the two within 0.3 s (it answers within a
// millisecond here): it has no place for the address in its table (the set
// of it is full of addresses in rooms), and says nothing to an address it
// keeps no budget for.
bool open_room(member *host, member *joiner, uint32_t host_ip, uint32_t joiner_ip)
{
    uint8_t bytes[lobby_message_max];
    host->fd = udp_socket(host_ip);
    joiner->fd = udp_socket(joiner_ip);
    lobby_message request, room, peer;
    request.kind = lobby_host;
    request.lan = {host_ip, port_of(host->fd)};
    bool hosting = ask(host->fd, request, lobby_room, 3, 100000, &room, bytes);
    request.kind = lobby_join;
    request.lan = {joiner_ip, port_of(joiner->fd)};
    memcpy(request.code, room.code, lobby_code_size);
    if (!hosting || !ask(joiner->fd, request, lobby_peer, 3, 100000, &peer, bytes)) {
        if (hosting) {
            lobby_message leave;
            leave.kind = lobby_leave;
            leave.token = room.token;
            send_to_server(host->fd, encode(leave));
        }
        close(host->fd);
        close(joiner->fd);
        host->fd = joiner->fd = -1;
        return false;
    }
    // The host's introduction came with the joiner's; asked again should it be lost.
    lobby_message host_peer;
    if (!wait_for(host->fd, lobby_peer, 200000, &host_peer, bytes)) {
        lobby_message keep;
        keep.kind = lobby_keep;
        keep.token = room.token;
        if (!ask(host->fd, keep, lobby_peer, 25, 200000, &host_peer, bytes))
            fail("the server did not introduce a host within 5 s");
    }
    make_messages(host, room.token);
    make_messages(joiner, peer.token);
    return true;
}

// What the members of one worker counted while the step was measured.
struct tally {
    uint64_t sent = 0;
    uint64_t relayed = 0;
};

std::atomic<bool> measuring{false};
std::atomic<bool> step_over{false};

size_t size_at(int n)
{
    int at = n % size_pattern_length;
    // Spread through the pattern: the 7 in 100 of other sizes come among the others.
    at = (at * 37) % size_pattern_length;
    for (size_t i = 0; i < std::size(match_sizes); i++) {
        if (at < match_sizes[i].in_100)
            return i;
        at -= match_sizes[i].in_100;
    }
    return 0;
}

// A worker: its members send at a match's rate and read what the relay brings them.
void run_members(std::vector<member *> members, tally *out)
{
    int ep = epoll_create1(EPOLL_CLOEXEC);
    if (ep < 0)
        fail("cannot make an epoll: %s", strerror(errno));
    for (member *m : members) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = m;
        if (epoll_ctl(ep, EPOLL_CTL_ADD, m->fd, &ev) != 0)
            fail("cannot watch a socket: %s", strerror(errno));
    }
    tally t;
    std::vector<epoll_event> events(256);
    uint8_t bytes[lobby_message_max + 1];
    while (!step_over.load(std::memory_order_relaxed)) {
        int64_t now = now_us();
        bool counted = measuring.load(std::memory_order_relaxed);
        for (member *m : members) {
            while (m->next_send_us <= now) {
                send_to_server(m->fd, m->relay[size_at(m->sent_count++)]);
                m->next_send_us += send_every_us;
                t.sent += counted;
            }
            if (m->next_keep_us <= now) {
                send_to_server(m->fd, m->keep);
                m->next_keep_us += keep_every_us;
            }
        }
        int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 1);
        for (int i = 0; i < n; i++) {
            member *m = static_cast<member *>(events[i].data.ptr);
            for (;;) {
                ssize_t got = recv(m->fd, bytes, sizeof bytes, 0);
                if (got <= 0)
                    break;
                t.relayed += counted && got > static_cast<ssize_t>(lobby_header_size) &&
                             bytes[5] == lobby_relayed;
            }
        }
    }
    close(ep);
    *out = t;
}

// The probes: one room's two members, and two sockets that speak straight.
struct probe_pair {
    member a, b;
    int straight_a = -1, straight_b = -1;
    std::vector<int64_t> relayed_us, straight_us;
    uint64_t lost = 0;
};

// Whether got is the datagram sent as sent: the whole of it straight, and
// through the relay its payload behind the relayed datagram's head.
bool is_probe(const uint8_t *got, ssize_t got_size, const encoded &sent, bool relayed)
{
    constexpr size_t relay_head = lobby_header_size + lobby_token_size;
    if (!relayed)
        return got_size == static_cast<ssize_t>(sent.size) &&
               memcmp(got, sent.bytes, sent.size) == 0;
    size_t payload = sent.size - relay_head;
    return got_size == static_cast<ssize_t>(lobby_header_size + payload) &&
           got[5] == lobby_relayed &&
           memcmp(got + lobby_header_size, sent.bytes + relay_head, payload) == 0;
}

// One datagram sent from one socket, and another sent back from where it
// arrived: true with the round trip in rtt_us, false if either way took
// longer than 200 ms.  Through the relay, each way is a relay message to the
// server and its relayed datagram; straight, the same bytes from socket to
// socket.  Each probe is numbered, so that one come late is not taken for
// the next.
bool round_trip(int from, int to, const encoded &out, const encoded &back, bool relayed,
                const sockaddr_in &to_at, const sockaddr_in &from_at, int64_t *rtt_us)
{
    uint8_t bytes[lobby_message_max + 1];
    int64_t start = now_us();
    int64_t end = start + 200000;
    const sockaddr_in &first = relayed ? server_at : to_at;
    const sockaddr_in &second = relayed ? server_at : from_at;
    sendto(from, out.bytes, out.size, 0, reinterpret_cast<const sockaddr *>(&first), sizeof first);
    for (int leg = 0; leg < 2; leg++) {
        int fd = leg == 0 ? to : from;
        const encoded &awaited = leg == 0 ? out : back;
        for (;;) {
            int64_t left = end - now_us();
            if (left <= 0)
                return false;
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left / 1000) + 1) != 1)
                continue;
            // Through the relay the keeps' answers come on the same sockets.
            ssize_t got = recv(fd, bytes, sizeof bytes, 0);
            if (got > 0 && is_probe(bytes, got, awaited, relayed))
                break;
        }
        if (leg == 0)
            sendto(to, back.bytes, back.size, 0, reinterpret_cast<const sockaddr *>(&second),
                   sizeof second);
    }
    *rtt_us = now_us() - start;
    return true;
}

// A probe of the inputs' size, numbered, from a room's member.
encoded probe(const lobby_token &token, uint32_t number)
{
    uint8_t payload[match_sizes[0].bytes] = {};
    memcpy(payload, &number, sizeof number);
    lobby_message m;
    m.kind = lobby_relay;
    m.token = token;
    m.payload = payload;
    m.payload_size = sizeof payload;
    return encode(m);
}

void run_probes(probe_pair *p)
{
    sockaddr_in a_at = loopback(0x7F4F0003, port_of(p->straight_a));
    sockaddr_in b_at = loopback(0x7F4F0004, port_of(p->straight_b));
    int64_t next = now_us();
    for (uint32_t number = 0; !step_over.load(std::memory_order_relaxed); number += 2) {
        int64_t now = now_us();
        if (p->a.next_keep_us <= now) {
            send_to_server(p->a.fd, p->a.keep);
            send_to_server(p->b.fd, p->b.keep);
            p->a.next_keep_us = now + keep_every_us;
        }
        encoded out = probe(p->a.token, number), back = probe(p->b.token, number + 1);
        bool counted = measuring.load(std::memory_order_relaxed);
        int64_t rtt = 0;
        if (round_trip(p->a.fd, p->b.fd, out, back, true, b_at, a_at, &rtt)) {
            if (counted)
                p->relayed_us.push_back(rtt);
        } else {
            p->lost += counted;
        }
        // Straight: the same bytes, from socket to socket.
        if (round_trip(p->straight_a, p->straight_b, out, back, false, b_at, a_at, &rtt)) {
            if (counted)
                p->straight_us.push_back(rtt);
        } else {
            p->lost += counted;
        }
        next += send_every_us;
        int64_t wait = next - now_us();
        if (wait > 0)
            usleep(static_cast<useconds_t>(wait));
        else
            next = now_us();
    }
}

int64_t percentile(std::vector<int64_t> v, int per_100)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    size_t at = (v.size() * static_cast<size_t>(per_100) + 99) / 100;
    return v[at > 0 ? at - 1 : 0];
}

std::vector<int> read_steps(const char *list)
{
    std::vector<int> steps;
    for (const char *p = list; *p;) {
        char *end = nullptr;
        long n = strtol(p, &end, 10);
        if (end == p || n < 1 || n > lobby_rooms - 4 || (!steps.empty() && n <= steps.back()))
            fail("--rooms wants rising numbers of rooms from 1 to %d, such as 1,100,500",
                 lobby_rooms - 4);
        steps.push_back(static_cast<int>(n));
        p = *end == ',' ? end + 1 : end;
        if (*end && *end != ',')
            fail("--rooms wants numbers joined by commas, such as 1,100,500");
    }
    if (steps.empty())
        fail("--rooms wants at least one number");
    return steps;
}

double seconds_of(timeval t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double own_cpu_s()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return seconds_of(r.ru_utime) + seconds_of(r.ru_stime);
}

} // namespace

int main(int argc, char **argv)
{
    const char *program = nullptr;
    std::vector<int> steps = {1, 100, 250, 500, 1000};
    long seconds = 10, threads = 4, per_address = rooms_per_address;
    for (int i = 1; i < argc; i++) {
        bool more = i + 1 < argc;
        if (strcmp(argv[i], "--server") == 0 && more) {
            program = argv[++i];
        } else if (strcmp(argv[i], "--rooms") == 0 && more) {
            steps = read_steps(argv[++i]);
        } else if (strcmp(argv[i], "--seconds") == 0 && more) {
            seconds = strtol(argv[++i], nullptr, 10);
            if (seconds < 1 || seconds > 60)
                fail("--seconds wants 1 to 60");
        } else if (strcmp(argv[i], "--rooms-per-address") == 0 && more) {
            per_address = strtol(argv[++i], nullptr, 10);
            if (per_address < 1 || per_address > rooms_per_address)
                fail("--rooms-per-address wants 1 to %d", rooms_per_address);
        } else if (strcmp(argv[i], "--threads") == 0 && more) {
            threads = strtol(argv[++i], nullptr, 10);
            if (threads < 1 || threads > 16)
                fail("--threads wants 1 to 16");
        } else {
            fail("usage: relay_load --server PROGRAM [--rooms 1,100,500] [--seconds S] "
                 "[--rooms-per-address N] [--threads N]");
        }
    }
    if (!program)
        fail("give the match server's program with --server");
    // Two sockets a room, and a few more.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    rlim_t want = static_cast<rlim_t>(2 * steps.back() + 64);
    if (files.rlim_cur < want) {
        files.rlim_cur = std::min(want, files.rlim_max);
        setrlimit(RLIMIT_NOFILE, &files);
        if (files.rlim_cur < want)
            fail("%d rooms want %lu open files; this process may have %lu", steps.back(),
                 static_cast<unsigned long>(want), static_cast<unsigned long>(files.rlim_cur));
    }

    uint16_t port = start_server(program);
    server_at = loopback(0x7F000001, port);
    long hz = sysconf(_SC_CLK_TCK);
    printf("relay: server %s, pid %d, port %u; %ld s a step after 1 s to settle, %ld threads "
           "of members, %ld room%s an address; each member sends 70 datagrams a second of 12 to "
           "59 bytes (mean 29.5) and a keep a second\n",
           program, server_pid, port, seconds, threads, per_address, per_address > 1 ? "s" : "");
    // The server says it listens before it makes its loop's tables: a keep
    // of nobody's, answered, says the loop runs.
    {
        int fd = udp_socket(0x7F4F0005);
        lobby_message keep;
        keep.kind = lobby_keep;
        lobby_message refused;
        uint8_t bytes[lobby_message_max];
        if (!ask(fd, keep, lobby_refused, 25, 200000, &refused, bytes))
            fail("the server did not answer within 5 s");
        close(fd);
    }
    memory_kib idle = server_memory();
    printf("relay: 0 rooms: server VmRSS %ld KiB (its own %ld, program and libraries %ld), "
           "VmHWM %ld KiB\n",
           idle.rss, idle.anon, idle.file, idle.hwm);
    fflush(stdout);

    // The probes' room first, on addresses of its own (127.79.0.1 to .4).
    probe_pair probes;
    if (!open_room(&probes.a, &probes.b, 0x7F4F0001, 0x7F4F0002))
        fail("the server did not answer the probes' room");
    probes.straight_a = udp_socket(0x7F4F0003);
    probes.straight_b = udp_socket(0x7F4F0004);
    // The others: the hosts of a few rooms (--rooms-per-address) on one
    // address of 127.77.x.y, their joiners on the same of 127.78.x.y.  An
    // address the server has no place for is left, and counted.
    std::vector<member> members(static_cast<size_t>(2 * steps.back()));
    int opened = 1, unplaced = 0;
    uint32_t block = 0;
    int in_block = 0;
    int64_t kept_us = now_us();
    for (int rooms : steps) {
        while (opened < rooms) {
            if (block >= 250 * 256)
                fail("no more addresses to open rooms from");
            uint32_t low = ((block / 250) << 8) | (block % 250 + 1);
            member *host = &members[static_cast<size_t>(2 * opened)];
            bool placed = open_room(host, host + 1, 0x7F4D0000 | low, 0x7F4E0000 | low);
            opened += placed;
            unplaced += !placed;
            if (!placed || ++in_block == per_address) {
                block++;
                in_block = 0;
            }
            if (unplaced > steps.back())
                fail("the server had no place for %d addresses: no more steps", unplaced);
            // The rooms opened wait, kept as the game keeps them.
            if (now_us() - kept_us > 5000000) {
                for (int r = 1; r < opened; r++)
                    for (member *m : {&members[2 * r], &members[2 * r + 1]})
                        send_to_server(m->fd, m->keep);
                send_to_server(probes.a.fd, probes.a.keep);
                send_to_server(probes.b.fd, probes.b.keep);
                kept_us = now_us();
            }
        }
        // Every member starts at its own moment within a period.
        int64_t start = now_us();
        for (size_t i = 2; i < static_cast<size_t>(2 * rooms); i++) {
            members[i].next_send_us = start + static_cast<int64_t>(i * 7919) % send_every_us;
            members[i].next_keep_us = start + static_cast<int64_t>(i * 104729) % keep_every_us;
            members[i].sent_count = static_cast<int>(i);
        }
        std::vector<std::vector<member *>> shares(static_cast<size_t>(threads));
        for (size_t i = 2; i < static_cast<size_t>(2 * rooms); i++)
            shares[i % shares.size()].push_back(&members[i]);
        std::vector<tally> tallies(shares.size());
        probes.relayed_us.clear();
        probes.straight_us.clear();
        probes.lost = 0;
        measuring = false;
        step_over = false;
        std::vector<std::thread> workers;
        for (size_t w = 0; w < shares.size(); w++)
            if (!shares[w].empty())
                workers.emplace_back(run_members, shares[w], &tallies[w]);
        workers.emplace_back(run_probes, &probes);
        usleep(1000000);
        long long ticks0 = server_ticks();
        double own0 = own_cpu_s();
        int64_t t0 = now_us();
        measuring = true;
        usleep(static_cast<useconds_t>(seconds * 1000000));
        measuring = false;
        int64_t t1 = now_us();
        long long ticks1 = server_ticks();
        double own1 = own_cpu_s();
        memory_kib held = server_memory();
        step_over = true;
        for (std::thread &t : workers)
            t.join();

        tally all;
        for (const tally &t : tallies) {
            all.sent += t.sent;
            all.relayed += t.relayed;
        }
        // The probes' room relays too, at the same rate.
        all.sent += 2 * probes.relayed_us.size() + probes.lost;
        all.relayed += 2 * probes.relayed_us.size();
        double wall_s = static_cast<double>(t1 - t0) / 1e6;
        double cpu_per_s = static_cast<double>(ticks1 - ticks0) / static_cast<double>(hz) / wall_s;
        // A few sent before the window arrive in it.
        double lost_share =
            all.relayed < all.sent ? 1.0 - double(all.relayed) / double(all.sent) : 0;
        int64_t rm = percentile(probes.relayed_us, 50), r99 = percentile(probes.relayed_us, 99);
        int64_t sm = percentile(probes.straight_us, 50), s99 = percentile(probes.straight_us, 99);
        printf(
            "relay: %d room%s: server CPU %.2f %% of a core, %s%.0f matches a core; relayed %.0f "
            "datagrams a second, %.2f %% lost; round trip median %lld us, 99th %lld us "
            "through the relay, %lld us and %lld us straight: added %lld us, %lld us "
            "(%zu probes, %llu lost); addresses the server had no place for %d; server VmRSS "
            "%ld KiB (its own %ld), VmHWM %ld KiB; this "
            "load %.0f %% of a core\n",
            rooms, rooms > 1 ? "s" : "", 100 * cpu_per_s, ticks1 > ticks0 ? "" : "over ",
            rooms / (ticks1 > ticks0 ? cpu_per_s : 1.0 / hz / wall_s), double(all.relayed) / wall_s,
            100 * lost_share, static_cast<long long>(rm), static_cast<long long>(r99),
            static_cast<long long>(sm), static_cast<long long>(s99),
            static_cast<long long>(rm - sm), static_cast<long long>(r99 - s99),
            probes.relayed_us.size(), static_cast<unsigned long long>(probes.lost), unplaced,
            held.rss, held.anon, held.hwm, 100 * (own1 - own0) / wall_s);
        fflush(stdout);
        if (cpu_per_s > 0.9 || lost_share > 0.02) {
            printf("relay: the server is saturated at %d rooms (%.0f %% of a core, %.2f %% "
                   "lost): no more steps\n",
                   rooms, 100 * cpu_per_s, 100 * lost_share);
            break;
        }
    }
    kill(server_pid, SIGTERM);
    int status = 0;
    waitpid(server_pid, &status, 0);
    server_pid = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("the server did not end cleanly on SIGTERM");
    return 0;
}
