// The match server program on loopback, with clients of the test's own: a host and a joiner
// introduced and relayed, a stranger dropped, a TCP member, the TCP limits, a flood from many
// addresses with memory flat and a pair still served, a restart, a port already taken.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "lobby/message.h"
#include "platform/posix/server_posix.h"
#include "support/lobby_words.h"
#include "support/process.h"

namespace
{

using bytes = std::vector<uint8_t>;

// The server, started in the background; its stdout read line by line.
struct server_run {
    pid_t pid = -1;
    int out = -1;
    uint16_t port = 0;
};

int64_t ms_now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Starts the server on port (0: one it chooses) and waits up to 10 s for its line.
server_run start_server(uint16_t port)
{
    server_run r;
    int pipe_out[2];
    if (pipe(pipe_out) != 0)
        return r;
    std::string program = build_path("softcourt_server"), port_word = std::to_string(port);
    r.pid = fork();
    if (r.pid == 0) {
        dup2(pipe_out[1], 1);
        close(pipe_out[0]);
        close(pipe_out[1]);
        execl(program.c_str(), program.c_str(), "--port", port_word.c_str(), nullptr);
        _exit(127);
    }
    close(pipe_out[1]);
    r.out = pipe_out[0];
    std::string line;
    for (int64_t end = ms_now() + 10000; ms_now() < end && line.find('\n') == std::string::npos;) {
        pollfd p = {r.out, POLLIN, 0};
        char c;
        if (poll(&p, 1, 100) == 1 && read(r.out, &c, 1) == 1)
            line += c;
    }
    size_t at = line.find("listening on port ");
    if (at != std::string::npos)
        r.port = static_cast<uint16_t>(std::stoi(line.substr(at + 18)));
    return r;
}

// Ends it with a signal; its exit status, or -1 for another end.
int stop_server(server_run *r, int sig)
{
    if (r->pid <= 0)
        return -1;
    kill(r->pid, sig);
    int status = 0;
    for (int64_t end = ms_now() + 10000; waitpid(r->pid, &status, WNOHANG) == 0;) {
        if (ms_now() > end)
            kill(r->pid, SIGKILL);
        usleep(10000);
    }
    close(r->out);
    r->pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A line of /proc/PID/status in KiB (VmHWM: the peak of resident memory).
long status_kib(pid_t pid, const std::string &name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name, 0) == 0)
            return std::stol(line.substr(name.size()));
    return -1;
}

sockaddr_in loopback(uint8_t last, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000000u | last);
    a.sin_port = htons(port);
    return a;
}

// A UDP client on 127.0.0.LAST, speaking to the server.
struct client {
    int fd = -1;
    sockaddr_in server{};
    lobby_address self;
};

client udp_client(uint8_t last, uint16_t server_port)
{
    client c;
    c.fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(last, 0);
    socklen_t n = sizeof a;
    bind(c.fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(c.fd, reinterpret_cast<sockaddr *>(&a), &n);
    c.self = {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
    c.server = loopback(1, server_port);
    return c;
}

void send_bytes(const client &c, const bytes &b)
{
    sendto(c.fd, b.data(), b.size(), 0, reinterpret_cast<const sockaddr *>(&c.server),
           sizeof c.server);
}

// The next message from the server within timeout_ms, read into m with its bytes kept in b;
// false if none came.
bool next_message(const client &c, int timeout_ms, lobby_message *m, bytes *b)
{
    for (int64_t end = ms_now() + timeout_ms; ms_now() < end;) {
        pollfd p = {c.fd, POLLIN, 0};
        if (poll(&p, 1, 50) != 1)
            continue;
        b->resize(2048);
        ssize_t n = recv(c.fd, b->data(), b->size(), 0);
        if (n <= 0)
            continue;
        b->resize(static_cast<size_t>(n));
        if (decode_lobby_message(b->data(), b->size(), m))
            return true;
    }
    return false;
}

// Asks and waits for an answer of the kind, asking again every 200 ms, for up to 5 s.
lobby_message ask(const client &c, const lobby_message &m, uint8_t kind)
{
    lobby_message got;
    bytes b;
    for (int i = 0; i < 25; i++) {
        send_bytes(c, encoded(m));
        for (int64_t end = ms_now() + 200; next_message(c, int(end - ms_now()), &got, &b);)
            if (got.kind == kind)
                return got;
    }
    return lobby_message{};
}

lobby_message request(uint8_t kind, lobby_address lan, const char *code = nullptr)
{
    lobby_message m;
    m.kind = kind;
    m.lan = lan;
    if (code)
        memcpy(m.code, code, lobby_code_size);
    return m;
}

// A host and a joiner introduced through the server: their tokens.
struct pair_tokens {
    lobby_message host_peer, joiner_peer;
};

pair_tokens introduce(const client &host, const client &joiner)
{
    pair_tokens p;
    lobby_message room = ask(host, request(lobby_host, {0xC0A80102, 7788}), lobby_room);
    EXPECT_EQ(room.kind, lobby_room) << "no room for the host";
    p.joiner_peer = ask(joiner, request(lobby_join, {0xC0A80203, 7788}, room.code), lobby_peer);
    EXPECT_EQ(p.joiner_peer.kind, lobby_peer) << "the joiner was not introduced";
    lobby_message keep = member_message(lobby_keep, room.token);
    keep.knows_peer = 0;
    p.host_peer = ask(host, keep, lobby_peer);
    EXPECT_EQ(p.host_peer.kind, lobby_peer) << "the host was not introduced";
    return p;
}

// A relayed datagram from one member reaches the other, as it was sent, next after whatever
// the server said to it before (an introduction sent twice).
void expect_relayed(const client &from, const lobby_token &t, const client &to, const bytes &game)
{
    send_bytes(from, encoded(member_message(lobby_relay, t, game)));
    lobby_message m;
    bytes b;
    bool got = false;
    for (int64_t end = ms_now() + 3000; !got && next_message(to, int(end - ms_now()), &m, &b);)
        got = m.kind == lobby_relayed;
    ASSERT_TRUE(got) << "nothing relayed";
    EXPECT_EQ(bytes(m.payload, m.payload + m.payload_size), game);
}

struct server_fixture : ::testing::Test {
    server_run server;
    std::deque<client> clients; // stable: tests hold references to them
    void SetUp() override
    {
        server = start_server(0);
        ASSERT_NE(server.port, 0) << "the server printed no port";
    }
    void TearDown() override
    {
        for (client &c : clients)
            close(c.fd);
        EXPECT_EQ(stop_server(&server, SIGTERM), 0) << "the server did not end on SIGTERM";
    }
    const client &add(uint8_t last)
    {
        clients.push_back(udp_client(last, server.port));
        return clients.back();
    }
};

} // namespace

// Introduced, each member learns the other's address as the server sees it and as it sees
// itself; datagrams go through the relay both ways; a stranger's, with a wrong secret or the
// right one from elsewhere, are dropped.  Killed and started again, the server answers either
// member's keep with the room gone, which ends a relayed match on both sides at once.
TEST_F(server_fixture, IntroducesRelaysAndDropsStrangers)
{
    const client &host = add(2), &joiner = add(3), &stranger = add(4);
    pair_tokens p = introduce(host, joiner);
    EXPECT_EQ(p.joiner_peer.peer_public.ip, host.self.ip);
    EXPECT_EQ(p.joiner_peer.peer_public.port, host.self.port);
    EXPECT_EQ(p.joiner_peer.peer_lan.ip, 0xC0A80102u);
    EXPECT_EQ(p.host_peer.peer_public.port, joiner.self.port);
    EXPECT_EQ(p.host_peer.peer_lan.ip, 0xC0A80203u);
    EXPECT_EQ(p.host_peer.your_public.port, host.self.port);

    expect_relayed(host, p.host_peer.token, joiner, {1, 2, 3});
    expect_relayed(joiner, p.joiner_peer.token, host, bytes(lobby_payload_max, 0x5A));

    lobby_token wrong = p.host_peer.token;
    wrong.secret[0] ^= 0x80;
    send_bytes(stranger, encoded(member_message(lobby_relay, wrong, {6, 6, 6})));
    send_bytes(stranger, encoded(member_message(lobby_relay, p.host_peer.token, {6, 6, 6})));
    send_bytes(host, encoded(member_message(lobby_relay, wrong, {6, 6, 6})));
    // What the joiner has next is the host's, sent after the strangers' (one queue, in order).
    expect_relayed(host, p.host_peer.token, joiner, {9});

    ASSERT_EQ(stop_server(&server, SIGKILL), -1);
    server_run again = start_server(server.port);
    server = again;
    ASSERT_NE(server.port, 0) << "not started again on its port";
    for (auto [member, t] : {std::pair{&host, p.host_peer.token}, {&joiner, p.joiner_peer.token}}) {
        lobby_message gone = ask(*member, member_message(lobby_keep, t), lobby_refused);
        EXPECT_EQ(gone.reason, lobby_room_gone);
    }
}

namespace
{

int tcp_client(uint8_t last, uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in self = loopback(last, 0), server = loopback(1, port);
    bind(fd, reinterpret_cast<sockaddr *>(&self), sizeof self);
    if (connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void send_frame(int fd, const bytes &b)
{
    bytes frame = {static_cast<uint8_t>(b.size() >> 8), static_cast<uint8_t>(b.size())};
    frame.insert(frame.end(), b.begin(), b.end());
    EXPECT_EQ(write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
}

// Reads exactly n bytes within the deadline; false on the connection's end or the deadline.
bool read_exactly(int fd, uint8_t *out, size_t n, int64_t end)
{
    while (n > 0 && ms_now() < end) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) != 1)
            continue;
        ssize_t got = read(fd, out, n);
        if (got <= 0)
            return false;
        out += got;
        n -= static_cast<size_t>(got);
    }
    return n == 0;
}

bool next_frame(int fd, int timeout_ms, lobby_message *m, bytes *b)
{
    int64_t end = ms_now() + timeout_ms;
    uint8_t length[2];
    if (!read_exactly(fd, length, 2, end))
        return false;
    b->resize(static_cast<size_t>(length[0] << 8 | length[1]));
    return read_exactly(fd, b->data(), b->size(), end) &&
           decode_lobby_message(b->data(), b->size(), m);
}

// How long, in ms, until the server ends the connection (-1: not within timeout_ms).
int64_t closed_within(int fd, int timeout_ms)
{
    int64_t start = ms_now();
    for (int64_t end = start + timeout_ms; ms_now() < end;) {
        pollfd p = {fd, POLLIN, 0};
        char c[256];
        if (poll(&p, 1, 50) == 1 && read(fd, c, sizeof c) <= 0)
            return ms_now() - start;
    }
    return -1;
}

} // namespace

// A host over TCP, framed, and a joiner over UDP are introduced and relayed both ways.
TEST_F(server_fixture, TcpMemberPlaysWithUdpMember)
{
    int host = tcp_client(5, server.port);
    ASSERT_GE(host, 0);
    const client &joiner = add(6);
    send_frame(host, encoded(request(lobby_host, {0xC0A80105, 7788})));
    lobby_message room, m;
    bytes b;
    ASSERT_TRUE(next_frame(host, 5000, &room, &b));
    ASSERT_EQ(room.kind, lobby_room);
    lobby_message intro = ask(joiner, request(lobby_join, {0, 0}, room.code), lobby_peer);
    ASSERT_EQ(intro.kind, lobby_peer);
    ASSERT_TRUE(next_frame(host, 5000, &m, &b));
    EXPECT_EQ(m.kind, lobby_peer);
    EXPECT_EQ(m.peer_public.port, joiner.self.port);

    send_frame(host, encoded(member_message(lobby_relay, room.token, {4, 5})));
    ASSERT_TRUE(next_message(joiner, 3000, &m, &b));
    EXPECT_EQ(bytes(m.payload, m.payload + m.payload_size), (bytes{4, 5}));
    send_bytes(joiner, encoded(member_message(lobby_relay, intro.token, {7})));
    ASSERT_TRUE(next_frame(host, 3000, &m, &b));
    EXPECT_EQ(m.kind, lobby_relayed);
    EXPECT_EQ(bytes(m.payload, m.payload + m.payload_size), (bytes{7}));
    close(host);
}

// TCP is bounded: a frame longer than the longest message ends its connection at once; one
// that says nothing is closed after server_silent_ms (5 s); an address has
// server_connections_per_address (8) at most, and one more is closed at once.
TEST_F(server_fixture, TcpConnectionsAreBounded)
{
    int too_long = tcp_client(7, server.port);
    ASSERT_GE(too_long, 0);
    // Its length alone: the server need not wait for the rest to know.
    const uint8_t length[2] = {(lobby_message_max + 1) >> 8, (lobby_message_max + 1) & 0xFF};
    ASSERT_EQ(write(too_long, length, 2), 2);
    EXPECT_GE(closed_within(too_long, 3000), 0) << "a frame too long kept its connection";
    close(too_long);

    std::vector<int> silent;
    for (int i = 0; i < server_connections_per_address; i++)
        silent.push_back(tcp_client(8, server.port));
    int fifth = tcp_client(8, server.port);
    EXPECT_GE(closed_within(fifth, 3000), 0) << "one connection too many from one address";
    for (int fd : silent) {
        int64_t after = closed_within(fd, 9000);
        EXPECT_GE(after, 0) << "a silent connection was kept";
        close(fd);
    }
    close(fifth);
    // The address may connect again once its silent ones are gone.
    int later = tcp_client(8, server.port);
    send_frame(later, encoded(request(lobby_join_any, {0, 0})));
    lobby_message m;
    bytes b;
    ASSERT_TRUE(next_frame(later, 5000, &m, &b));
    EXPECT_EQ(m.reason, lobby_nobody_waiting);
    close(later);
}

// Tens of thousands of datagrams, malformed, requests, keeps and relays with made-up tokens,
// from one address and from fifty: the server's peak memory grows by little (its tables are
// fixed), and a real pair from other addresses is still introduced and relayed.
TEST_F(server_fixture, FloodLeavesMemoryFlatAndAPairServed)
{
    // A first pair, so the server has done everything once before its peak is read.
    pair_tokens warm = introduce(add(100), add(101));
    long before = status_kib(server.pid, "VmHWM:");
    ASSERT_GT(before, 0);

    std::vector<client> flooders;
    for (int i = 0; i < 51; i++)
        flooders.push_back(udp_client(static_cast<uint8_t>(10 + i), server.port));
    uint64_t x = 12345;
    auto next = [&]() { return x = x * 6364136223846793005ull + 1442695040888963407ull; };
    for (int i = 0; i < 60000; i++) {
        // Half from the one address, half spread over the fifty.
        const client &c = flooders[i % 2 == 0 ? 0 : 1 + (next() >> 33) % 50];
        bytes b;
        lobby_token t = warm.host_peer.token;
        t.room = static_cast<uint16_t>((next() >> 33) % lobby_rooms);
        t.secret[next() % 16] ^= 1;
        switch (i % 6) {
        case 0:
            b = bytes((next() >> 40) % 1500, static_cast<uint8_t>(next()));
            break;
        case 1:
            b = encoded(request(lobby_host, {0, 0}));
            break;
        case 2:
            b = encoded(request(lobby_join, {0, 0}, "ZZZZZZ"));
            break;
        case 3:
            b = encoded(member_message(lobby_keep, t));
            break;
        default:
            b = encoded(member_message(lobby_relay, t, bytes(lobby_payload_max, 1)));
            break;
        }
        send_bytes(c, b);
    }
    const client &host = add(200), &joiner = add(201);
    pair_tokens p = introduce(host, joiner);
    expect_relayed(host, p.host_peer.token, joiner, {1});
    expect_relayed(joiner, p.joiner_peer.token, host, {2});
    long after = status_kib(server.pid, "VmHWM:");
    EXPECT_LT(after - before, 512) << "peak memory " << before << " KiB, then " << after << " KiB";
    for (client &c : flooders)
        close(c.fd);
}

// A port already taken, for UDP or for TCP: one line naming it, and status 1.
TEST(ServerProgram, PortTakenIsOneLineAndStatusOne)
{
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        // A port this test holds of the one kind.  For TCP, one whose UDP
        // port is free as well, so that the server, which takes UDP first,
        // fails on TCP and not on a port some other program holds.
        int fd = -1;
        sockaddr_in any{};
        for (int attempt = 0; attempt < 50 && fd < 0; attempt++) {
            fd = socket(AF_INET, type, 0);
            any = sockaddr_in{};
            any.sin_family = AF_INET;
            socklen_t n = sizeof any;
            ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&any), sizeof any), 0);
            if (type == SOCK_STREAM)
                listen(fd, 1);
            getsockname(fd, reinterpret_cast<sockaddr *>(&any), &n);
            if (type == SOCK_STREAM) {
                int udp = socket(AF_INET, SOCK_DGRAM, 0);
                sockaddr_in same = any;
                same.sin_addr.s_addr = htonl(INADDR_ANY);
                bool udp_free = bind(udp, reinterpret_cast<sockaddr *>(&same), sizeof same) == 0;
                close(udp);
                if (!udp_free) {
                    close(fd);
                    fd = -1;
                }
            }
        }
        ASSERT_GE(fd, 0) << "no port whose UDP and TCP are both free";
        std::string port = std::to_string(ntohs(any.sin_port));
        run_options opt;
        opt.timeout_ms = 10000;
        run_result r = run_program({build_path("softcourt_server"), "--port", port}, opt);
        EXPECT_EQ(r.exit_status, 1) << r.out;
        EXPECT_EQ(r.out, "");
        const char *proto = type == SOCK_DGRAM ? "UDP" : "TCP";
        EXPECT_EQ(r.err, "softcourt_server: cannot listen on " + std::string(proto) + " port " +
                             port + ": Address already in use\n");
        close(fd);
    }
    run_result bad = run_program({build_path("softcourt_server"), "--port", "65536"}, {});
    EXPECT_EQ(bad.exit_status, 1);
    EXPECT_EQ(bad.err, "usage: softcourt_server [--port PORT] [--web DIR] [--stun HOST:PORT] "
                       "[--turn HOST:PORT --turn-secret-file FILE] [--proxy ADDRESS]...\n");
}
