// The match server's HTTP and WebSockets on loopback, with clients of the test's own: the
// page's files served (gzip'd where the browser takes it), hostile requests refused in one
// line each of a table, a slow request dropped, a big file sent with memory flat; a WebSocket
// host and a UDP joiner introduced, relayed and signalling both ways, ICE servers handed to
// members only, hostile frames closed, a flood with memory flat; the options refused in one line;
// behind a proxy (loopback, then nginx over TLS) each client counted by the address it forwards,
// and a header from anyone else ignored.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lobby/lobby.h"
#include "lobby/message.h"
#include "platform/posix/server_posix.h"
#include "support/lobby_words.h"
#include "support/process.h"
#include "support/websocket.h"

namespace fs = std::filesystem;

namespace
{

using bytes = std::vector<uint8_t>;

int64_t ms_now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The server, started in the background with these words after --port 0.
struct web_server {
    pid_t pid = -1;
    uint16_t port = 0;
    std::string line; // what it said first
};

web_server start_web_server(const std::vector<std::string> &words)
{
    web_server r;
    int out[2];
    if (pipe(out) != 0)
        return r;
    std::vector<std::string> argv = {build_path("softcourt_server"), "--port", "0"};
    argv.insert(argv.end(), words.begin(), words.end());
    r.pid = fork();
    if (r.pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        exec_or_exit(argv);
    }
    close(out[1]);
    for (int64_t end = ms_now() + 10000;
         ms_now() < end && r.line.find('\n') == std::string::npos;) {
        pollfd p = {out[0], POLLIN, 0};
        char c;
        if (poll(&p, 1, 100) == 1 && read(out[0], &c, 1) == 1)
            r.line += c;
    }
    close(out[0]);
    size_t at = r.line.find("listening on port ");
    if (at != std::string::npos)
        r.port = static_cast<uint16_t>(std::stoi(r.line.substr(at + 18)));
    return r;
}

int stop_web_server(web_server *r)
{
    if (r->pid <= 0)
        return -1;
    kill(r->pid, SIGTERM);
    int status = 0;
    for (int64_t end = ms_now() + 10000; waitpid(r->pid, &status, WNOHANG) == 0;) {
        if (ms_now() > end)
            kill(r->pid, SIGKILL);
        usleep(10000);
    }
    r->pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long peak_kib(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

void write_file(const fs::path &p, const std::string &text)
{
    std::ofstream(p, std::ios::binary) << text;
}

// An HTTP answer: its head and body.
struct answer {
    std::string head, body;
    bool closed = false; // the server ended the connection after it
};

std::string header_of(const answer &a, const std::string &name)
{
    size_t at = a.head.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return "";
    at += name.size() + 4;
    return a.head.substr(at, a.head.find("\r\n", at) - at);
}

// Reads one answer from the link (its body by Content-Length, none for HEAD), and whether the
// server then closed within a while.
answer read_answer(websocket_link *l, bool head_only, int timeout_ms = 5000)
{
    answer a;
    int64_t end = ms_now() + timeout_ms;
    auto more = [&]() {
        pollfd p = {l->in, POLLIN, 0};
        int64_t left = end - ms_now();
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1)
            return false;
        uint8_t b[65536];
        ssize_t got = read(l->in, b, sizeof b);
        if (got <= 0)
            return false;
        l->pending.insert(l->pending.end(), b, b + got);
        return true;
    };
    std::string text;
    for (;;) {
        text.assign(l->pending.begin(), l->pending.end());
        size_t blank = text.find("\r\n\r\n");
        if (blank != std::string::npos) {
            a.head = text.substr(0, blank + 4);
            break;
        }
        if (!more())
            return a;
    }
    size_t length = head_only ? 0 : std::stoul("0" + header_of(a, "Content-Length"));
    while (l->pending.size() < a.head.size() + length)
        if (!more())
            break;
    size_t have = std::min(l->pending.size() - a.head.size(), length);
    a.body.assign(l->pending.begin() + static_cast<long>(a.head.size()),
                  l->pending.begin() + static_cast<long>(a.head.size() + have));
    l->pending.erase(l->pending.begin(),
                     l->pending.begin() + static_cast<long>(a.head.size() + have));
    return a;
}

// True when the server ends the link within timeout_ms.
bool ends_within(websocket_link *l, int timeout_ms)
{
    for (int64_t end = ms_now() + timeout_ms; ms_now() < end;) {
        pollfd p = {l->in, POLLIN, 0};
        char c[4096];
        if (poll(&p, 1, 50) == 1 && read(l->in, c, sizeof c) <= 0)
            return true;
    }
    return false;
}

bool send_text(const websocket_link &l, const std::string &s)
{
    return link_write(l, bytes(s.begin(), s.end()));
}

std::string get(const std::string &path, const std::string &more = "")
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + more + "\r\n";
}

// A site of the test's own beside a secret outside it, with the ways out of it one might try.
struct server_site : ::testing::Test {
    std::string scratch;
    fs::path site;
    web_server server;
    std::string wasm; // a big file of made-up bytes
    void SetUp() override
    {
        scratch = make_scratch_dir("server_web");
        site = fs::path(scratch) / "site";
        fs::create_directories(site / "pics");
        write_file(site / "index.html", "<!doctype html><title>court</title>\n");
        write_file(site / "softcourt.js", "console.log('court');\n");
        write_file(site / "softcourt.js.gz", "made-up gzip bytes");
        write_file(site / "pics" / "ball one.png", "\x89PNG made up");
        write_file(site / ".hidden", "not for the page");
        write_file(fs::path(scratch) / "secret", "the secret outside\n");
        fs::create_symlink("../secret", site / "link.html");
        fs::create_symlink("/", site / "root");
        fs::create_directory_symlink("..", site / "up");
        mkfifo((site / "pipe.html").c_str(), 0644);
        fs::create_directories(site / "folder.html");
        uint32_t x = 1;
        wasm.resize(24 << 20);
        for (char &c : wasm)
            c = static_cast<char>((x = x * 1664525 + 1013904223) >> 24);
        write_file(site / "softcourt.wasm", wasm);
        server = start_web_server({"--web", site.string()});
        ASSERT_NE(server.port, 0) << "the server printed no port: " << server.line;
    }
    void TearDown() override
    {
        EXPECT_EQ(stop_web_server(&server), 0) << "the server did not end on SIGTERM";
        fs::remove_all(scratch);
    }
};

} // namespace

// Every file by its name, with its type; "/" is index.html; a gzip'd copy beside a file for
// a browser that takes gzip, the file itself for one that does not; HEAD without a body; one
// connection kept for requests one after the other, and two sent at once answered in order.
TEST_F(server_site, ServesThePage)
{
    websocket_link l = tcp_link(2, server.port);
    ASSERT_GE(l.in, 0);
    struct {
        std::string request;
        std::string type, body, encoding;
    } cases[] = {
        {get("/"), "text/html; charset=utf-8", "<!doctype html><title>court</title>\n", ""},
        {get("/index.html?v=3"), "text/html; charset=utf-8",
         "<!doctype html><title>court</title>\n", ""},
        {get("/softcourt.js"), "text/javascript; charset=utf-8", "console.log('court');\n", ""},
        {get("/softcourt.js", "Accept-Encoding: gzip, deflate, br\r\n"),
         "text/javascript; charset=utf-8", "made-up gzip bytes", "gzip"},
        {get("/softcourt.js", "Accept-Encoding: gzip;q=0\r\n"), "text/javascript; charset=utf-8",
         "console.log('court');\n", ""},
        {get("/index.html", "Accept-Encoding: gzip\r\n"), "text/html; charset=utf-8",
         "<!doctype html><title>court</title>\n", ""},
        {get("/pics/ball%20one.png"), "image/png", "\x89PNG made up", ""},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(send_text(l, c.request));
        answer a = read_answer(&l, false);
        EXPECT_EQ(a.head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << c.request << a.head;
        EXPECT_EQ(header_of(a, "Content-Type"), c.type) << c.request;
        EXPECT_EQ(header_of(a, "Content-Encoding"), c.encoding) << c.request;
        EXPECT_EQ(a.body, c.body) << c.request;
    }
    ASSERT_TRUE(send_text(l, "HEAD /softcourt.wasm HTTP/1.1\r\n\r\n" + get("/softcourt.wasm")));
    answer head = read_answer(&l, true), whole = read_answer(&l, false, 20000);
    EXPECT_EQ(header_of(head, "Content-Length"), std::to_string(wasm.size()));
    EXPECT_EQ(header_of(head, "Content-Type"), "application/wasm");
    EXPECT_EQ(whole.body.size(), wasm.size());
    EXPECT_TRUE(whole.body == wasm) << "the big file came back other than it is";
    link_close(&l);

    websocket_link once = tcp_link(2, server.port);
    ASSERT_TRUE(send_text(once, "GET / HTTP/1.0\r\n\r\n"));
    answer a = read_answer(&once, false);
    EXPECT_EQ(header_of(a, "Connection"), "close");
    EXPECT_TRUE(ends_within(&once, 3000)) << "an HTTP/1.0 request's connection was kept";
    link_close(&once);
}

// Each hostile or broken request is answered with its status, and its connection closed.
TEST_F(server_site, RefusesWhatItShould)
{
    struct {
        std::string request;
        std::string status;
    } cases[] = {
        {get("/../secret"), "400"},
        {get("/%2e%2e/secret"), "400"},
        {get("/pics/%2e%2e%2f%2e%2e%2fsecret"), "400"},
        {get("/pics\\..\\..\\secret"), "400"},
        {get("/index.html%00.png"), "400"},
        {get("/.hidden"), "400"},
        {get("/link.html"), "404"},       // a link out of the folder
        {get("/root/etc/passwd"), "404"}, // a link to a folder
        {get("/up/secret"), "404"},
        {get("/pipe.html"), "404"}, // a FIFO: not a regular file, and not waited on
        {get("/folder.html"), "404"},
        {get("/nothing.html"), "404"},
        {get("/ws"), "400"}, // not an upgrade
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\n\r\nx", "405"},
        {"GET / HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789", "413"},
        {"GET / HTTP/1.1\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n", "431"},
        {"GET / HTTP/9.9\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\nBad Header: x\r\n\r\n", "400"},
        {get("/", "Upgrade: websocket\r\nConnection: Upgrade\r\n"), "200"}, // not at /ws
    };
    for (const auto &c : cases) {
        websocket_link l = tcp_link(3, server.port);
        ASSERT_GE(l.in, 0);
        send_text(l, c.request);
        answer a = read_answer(&l, false);
        EXPECT_EQ(a.head.substr(0, 12), "HTTP/1.1 " + c.status) << c.request.substr(0, 60);
        if (c.status != "200") {
            EXPECT_EQ(header_of(a, "Connection"), "close") << c.request.substr(0, 60);
            EXPECT_TRUE(ends_within(&l, 4000)) << c.request.substr(0, 60);
        }
        EXPECT_EQ(a.body.find("the secret outside"), std::string::npos);
        link_close(&l);
    }
}

// A request sent a byte at a time is dropped once its 5 s are up, however it trickles, and
// those of others are answered meanwhile; a big file fetched by four at once leaves the
// server's peak memory far below the file's size.
TEST_F(server_site, SlowClientsDroppedAndFilesStreamed)
{
    websocket_link slow = tcp_link(4, server.port);
    ASSERT_GE(slow.in, 0);
    int64_t start = ms_now();
    std::string request = "GET / HTTP/1.1\r\nX-Slow: " + std::string(200, 'a');
    bool ended = false;
    for (size_t i = 0; i < request.size() && !ended; i++) {
        send_text(slow, request.substr(i, 1));
        ended = ends_within(&slow, 100);
        if (i == 5) {
            websocket_link other = tcp_link(5, server.port);
            send_text(other, get("/"));
            EXPECT_EQ(read_answer(&other, false).head.substr(0, 12), "HTTP/1.1 200");
            link_close(&other);
        }
    }
    int64_t took = ms_now() - start;
    EXPECT_TRUE(ended) << "a request trickling for " << took << " ms was kept";
    EXPECT_GE(took, 4500);
    EXPECT_LT(took, 8000);
    link_close(&slow);

    long before = peak_kib(server.pid);
    std::vector<websocket_link> fetchers;
    for (int i = 0; i < 4; i++) {
        fetchers.push_back(tcp_link(static_cast<uint8_t>(6 + i), server.port));
        send_text(fetchers.back(), get("/softcourt.wasm"));
    }
    for (websocket_link &f : fetchers) {
        answer a = read_answer(&f, false, 30000);
        EXPECT_EQ(a.body.size(), wasm.size());
        link_close(&f);
    }
    long after = peak_kib(server.pid);
    EXPECT_LT(after - before, 2048)
        << "peak memory " << before << " KiB, then " << after << " KiB, for four fetches of 24 MB";
}

// Without --web, the WebSocket is there, and any other request is a short 404 saying so.
TEST(ServerWeb, NoPageWithoutWeb)
{
    web_server server = start_web_server({});
    ASSERT_NE(server.port, 0);
    websocket_link l = tcp_link(2, server.port);
    send_text(l, get("/"));
    answer a = read_answer(&l, false);
    EXPECT_EQ(a.head.substr(0, 12), "HTTP/1.1 404");
    EXPECT_EQ(a.body, "this server serves no page\n");
    link_close(&l);
    websocket_link ws = tcp_link(2, server.port);
    std::string head;
    EXPECT_TRUE(websocket_handshake(&ws, "/ws", &head)) << head;
    link_close(&ws);
    EXPECT_EQ(stop_web_server(&server), 0);
}

namespace
{

// A UDP member on 127.0.0.LAST.
struct udp_member {
    int fd = -1;
    sockaddr_in server{};
};

udp_member udp_to(uint8_t last, uint16_t port)
{
    udp_member u;
    u.fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in self{};
    self.sin_family = u.server.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(0x7F000000u | last);
    u.server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    u.server.sin_port = htons(port);
    bind(u.fd, reinterpret_cast<sockaddr *>(&self), sizeof self);
    return u;
}

void udp_send(const udp_member &u, const bytes &b)
{
    sendto(u.fd, b.data(), b.size(), 0, reinterpret_cast<const sockaddr *>(&u.server),
           sizeof u.server);
}

// The next message of this kind within timeout_ms (others skipped); its kind 0 if none came.
lobby_message udp_next(const udp_member &u, uint8_t kind, int timeout_ms, bytes *keep)
{
    for (int64_t end = ms_now() + timeout_ms; ms_now() < end;) {
        pollfd p = {u.fd, POLLIN, 0};
        if (poll(&p, 1, 50) != 1)
            continue;
        keep->resize(2048);
        ssize_t n = recv(u.fd, keep->data(), keep->size(), 0);
        lobby_message m;
        if (n > 0 && decode_lobby_message(keep->data(), static_cast<size_t>(n), &m) &&
            m.kind == kind)
            return m;
    }
    return lobby_message{};
}

// The next lobby message of this kind on a WebSocket within timeout_ms (others skipped).
lobby_message ws_next(websocket_link *l, uint8_t kind, int timeout_ms, bytes *keep)
{
    for (int64_t end = ms_now() + timeout_ms; ms_now() < end;) {
        uint8_t opcode = 0;
        if (!websocket_next(l, static_cast<int>(std::max<int64_t>(1, end - ms_now())), &opcode,
                            keep))
            break;
        lobby_message m;
        if (opcode == 2 && decode_lobby_message(keep->data(), keep->size(), &m) && m.kind == kind)
            return m;
    }
    return lobby_message{};
}

lobby_message request(uint8_t kind, const char *code = nullptr)
{
    lobby_message m;
    m.kind = kind;
    m.lan = {0xC0A80105, 7788};
    if (code)
        memcpy(m.code, code, lobby_code_size);
    return m;
}

// A WebSocket host and a UDP joiner, introduced; their tokens.
struct ws_pair {
    websocket_link host;
    udp_member joiner;
    lobby_token host_token, joiner_token;
};

ws_pair introduce(uint16_t port, uint8_t host_last, uint8_t joiner_last)
{
    ws_pair p;
    p.host = tcp_link(host_last, port);
    std::string head;
    EXPECT_TRUE(websocket_handshake(&p.host, "/ws", &head)) << head;
    bytes keep;
    websocket_send(p.host, encoded(request(lobby_host)));
    lobby_message room = ws_next(&p.host, lobby_room, 5000, &keep);
    EXPECT_EQ(room.kind, lobby_room) << "no room for the WebSocket host";
    p.host_token = room.token;
    p.joiner = udp_to(joiner_last, port);
    udp_send(p.joiner, encoded(request(lobby_join, room.code)));
    lobby_message intro = udp_next(p.joiner, lobby_peer, 5000, &keep);
    EXPECT_EQ(intro.kind, lobby_peer) << "the UDP joiner was not introduced";
    p.joiner_token = intro.token;
    lobby_message host_intro = ws_next(&p.host, lobby_peer, 5000, &keep);
    EXPECT_EQ(host_intro.kind, lobby_peer) << "the WebSocket host was not introduced";
    EXPECT_EQ(host_intro.peer_public.ip, 0x7F000000u | joiner_last);
    return p;
}

const char turn_secret[] = "the court's own secret";

struct server_websocket : ::testing::Test {
    std::string scratch;
    web_server server;
    void SetUp() override
    {
        scratch = make_scratch_dir("server_ws");
        std::string secret = scratch + "/turn-secret";
        write_file(secret, std::string(turn_secret) + "\n");
        chmod(secret.c_str(), 0640);
        server = start_web_server({"--stun", "stun.court.example:3478", "--turn", "127.0.0.1:3479",
                                   "--turn-secret-file", secret});
        ASSERT_NE(server.port, 0) << server.line;
    }
    void TearDown() override
    {
        EXPECT_EQ(stop_web_server(&server), 0) << "the server did not end on SIGTERM";
        fs::remove_all(scratch);
    }
};

} // namespace

// A WebSocket member plays with a UDP one: relayed both ways, signals both ways (each kept
// apart from the relay's), the ICE servers and credentials good for ten minutes for a member
// and none for a stranger; a ping answered with its pong, a close with a close.
TEST_F(server_websocket, WebSocketMemberRelaysAndSignalsWithUdpMember)
{
    ws_pair p = introduce(server.port, 2, 3);
    bytes keep;
    websocket_send(p.host, encoded(member_message(lobby_relay, p.host_token, {1, 2, 3})));
    lobby_message m = udp_next(p.joiner, lobby_relayed, 3000, &keep);
    EXPECT_EQ(bytes(m.payload, m.payload + m.payload_size), (bytes{1, 2, 3}));
    udp_send(p.joiner,
             encoded(member_message(lobby_relay, p.joiner_token, bytes(lobby_payload_max, 0x5A))));
    m = ws_next(&p.host, lobby_relayed, 3000, &keep);
    EXPECT_EQ(bytes(m.payload, m.payload + m.payload_size), bytes(lobby_payload_max, 0x5A));

    const std::string offer = "{\"type\":\"offer\",\"sdp\":\"v=0...\"}";
    websocket_send(p.host, encoded(member_message(lobby_signal, p.host_token,
                                                  bytes(offer.begin(), offer.end()))));
    m = udp_next(p.joiner, lobby_signalled, 3000, &keep);
    EXPECT_EQ(std::string(m.payload, m.payload + m.payload_size), offer);
    udp_send(p.joiner, encoded(member_message(lobby_signal, p.joiner_token, {'o', 'k'})));
    m = ws_next(&p.host, lobby_signalled, 3000, &keep);
    EXPECT_EQ(std::string(m.payload, m.payload + m.payload_size), "ok");

    int64_t now = time(nullptr);
    websocket_send(p.host, encoded(member_message(lobby_ask_ice, p.host_token)));
    m = ws_next(&p.host, lobby_ice, 3000, &keep);
    ASSERT_EQ(m.kind, lobby_ice);
    EXPECT_STREQ(m.ice.stun, "stun.court.example:3478");
    EXPECT_STREQ(m.ice.turn, "127.0.0.1:3479");
    EXPECT_GE(int64_t(m.ice.expiry), now + lobby_credential_ttl_s - 5);
    EXPECT_LE(int64_t(m.ice.expiry), now + lobby_credential_ttl_s + 5);
    lobby_ice_servers expected;
    lobby_turn_credentials(reinterpret_cast<const uint8_t *>(turn_secret), strlen(turn_secret),
                           m.ice.expiry, &expected);
    EXPECT_STREQ(m.ice.username, expected.username);
    EXPECT_STREQ(m.ice.credential, expected.credential);
    udp_send(p.joiner, encoded(member_message(lobby_ask_ice, p.joiner_token)));
    EXPECT_EQ(udp_next(p.joiner, lobby_ice, 3000, &keep).kind, lobby_ice);

    udp_member stranger = udp_to(4, server.port);
    lobby_token wrong = p.joiner_token;
    wrong.secret[3] ^= 1;
    udp_send(stranger, encoded(member_message(lobby_ask_ice, p.joiner_token)));
    udp_send(p.joiner, encoded(member_message(lobby_ask_ice, wrong)));
    EXPECT_EQ(udp_next(stranger, lobby_ice, 1000, &keep).kind, 0) << "a stranger got the ICE";
    EXPECT_EQ(udp_next(p.joiner, lobby_ice, 1000, &keep).kind, 0) << "a wrong secret got it";

    ASSERT_TRUE(link_write(p.host, websocket_client_frame(0x89, {'p', 'i', 'n', 'g'})));
    uint8_t opcode = 0;
    ASSERT_TRUE(websocket_next(&p.host, 3000, &opcode, &keep));
    EXPECT_EQ(opcode, 0xA);
    EXPECT_EQ(keep, (bytes{'p', 'i', 'n', 'g'}));
    ASSERT_TRUE(link_write(p.host, websocket_client_frame(0x88, {0x03, 0xE8})));
    ASSERT_TRUE(websocket_next(&p.host, 3000, &opcode, &keep));
    EXPECT_EQ(opcode, 0x8);
    EXPECT_EQ(keep, (bytes{0x03, 0xE8}));
    EXPECT_TRUE(ends_within(&p.host, 4000));
    link_close(&p.host);
    close(p.joiner.fd);
    close(stranger.fd);
}

// Frames against the rules are closed with their code and their connection ended; a message
// in two fragments is one message; a bad handshake is refused before any frame.
TEST_F(server_websocket, WebSocketRefusesHostileFrames)
{
    struct {
        const char *what;
        bytes frame;
        uint16_t code;
    } cases[] = {
        {"unmasked", {0x82, 0x01, 0x00}, 1002},
        {"text", websocket_client_frame(0x81, {'h', 'i'}), 1003},
        {"longer than any message", websocket_client_frame(0x82, bytes(lobby_message_max + 1)),
         1009},
        {"a head saying 4 GB", {0x82, 0xFF, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2, 3, 4}, 1009},
        {"reserved bits", websocket_client_frame(0xF2, {1}), 1002},
    };
    for (const auto &c : cases) {
        websocket_link l = tcp_link(5, server.port);
        std::string head;
        ASSERT_TRUE(websocket_handshake(&l, "/ws", &head)) << head;
        link_write(l, c.frame);
        uint8_t opcode = 0;
        bytes payload;
        ASSERT_TRUE(websocket_next(&l, 3000, &opcode, &payload)) << c.what;
        EXPECT_EQ(opcode, 0x8) << c.what;
        ASSERT_EQ(payload.size(), 2u) << c.what;
        EXPECT_EQ(payload[0] << 8 | payload[1], c.code) << c.what;
        EXPECT_TRUE(ends_within(&l, 4000)) << c.what;
        link_close(&l);
    }

    websocket_link l = tcp_link(6, server.port);
    std::string head;
    ASSERT_TRUE(websocket_handshake(&l, "/ws", &head));
    bytes ask = encoded(request(lobby_join_any));
    bytes first(ask.begin(), ask.begin() + 10), rest(ask.begin() + 10, ask.end());
    link_write(l, websocket_client_frame(0x02, first));
    link_write(l, websocket_client_frame(0x80, rest));
    bytes keep;
    EXPECT_EQ(ws_next(&l, lobby_refused, 3000, &keep).reason, lobby_nobody_waiting);
    link_close(&l);

    for (const std::string &bad :
         {get("/ws", "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: "
                     "13\r\n"),
          get("/ws", "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: "
                     "8\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"),
          get("/ws", "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: "
                     "13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=!\r\n")}) {
        websocket_link b = tcp_link(7, server.port);
        send_text(b, bad);
        EXPECT_EQ(read_answer(&b, false).head.substr(0, 12), "HTTP/1.1 400") << bad;
        link_close(&b);
    }
}

// Tens of thousands of WebSocket messages and pings, malformed and with made-up tokens, from
// four connections of one address, pings unread: the server's peak memory grows by little,
// and a pair from other addresses is served all along.
TEST_F(server_websocket, WebSocketFloodLeavesMemoryFlat)
{
    ws_pair warm = introduce(server.port, 10, 11);
    long before = peak_kib(server.pid);
    std::vector<websocket_link> flooders;
    for (int i = 0; i < 4; i++) {
        flooders.push_back(tcp_link(20, server.port));
        std::string head;
        ASSERT_TRUE(websocket_handshake(&flooders.back(), "/ws", &head));
    }
    uint64_t x = 99;
    auto next = [&]() { return x = x * 6364136223846793005ull + 1442695040888963407ull; };
    for (int i = 0; i < 20000; i++) {
        websocket_link &l = flooders[i % 4];
        lobby_token t = warm.host_token;
        t.secret[next() % 16] ^= 1;
        bytes frame;
        switch (i % 4) {
        case 0:
            frame = websocket_client_frame(0x82, bytes((next() >> 40) % 1400, uint8_t(next())));
            break;
        case 1:
            frame = websocket_client_frame(0x89, bytes(125, 1));
            break;
        case 2:
            frame = websocket_client_frame(0x82, encoded(request(lobby_join, "ZZZZZZ")));
            break;
        default:
            frame = websocket_client_frame(
                0x82, encoded(member_message(lobby_relay, t, bytes(lobby_payload_max, 1))));
        }
        // Those the server is slow to take are not waited for.
        pollfd p = {l.out, POLLOUT, 0};
        if (poll(&p, 1, 0) == 1)
            send(l.out, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    ws_pair p = introduce(server.port, 30, 31);
    bytes keep;
    websocket_send(p.host, encoded(member_message(lobby_relay, p.host_token, {1})));
    EXPECT_EQ(udp_next(p.joiner, lobby_relayed, 3000, &keep).payload_size, 1u);
    long after = peak_kib(server.pid);
    EXPECT_LT(after - before, 512) << "peak memory " << before << " KiB, then " << after << " KiB";
    for (websocket_link &l : flooders)
        link_close(&l);
    link_close(&warm.host);
    link_close(&p.host);
    close(warm.joiner.fd);
    close(p.joiner.fd);
}

namespace
{

// A framed lobby message's answer on a TCP link within timeout_ms; kind 0 if none came.
lobby_message frame_next(websocket_link *l, int timeout_ms)
{
    for (int64_t end = ms_now() + timeout_ms; ms_now() < end;) {
        if (l->pending.size() >= 2) {
            size_t n = static_cast<size_t>(l->pending[0] << 8 | l->pending[1]);
            lobby_message m;
            if (l->pending.size() >= 2 + n && decode_lobby_message(l->pending.data() + 2, n, &m))
                return m;
        }
        pollfd p = {l->in, POLLIN, 0};
        uint8_t b[2048];
        ssize_t got = poll(&p, 1, 50) == 1 ? read(l->in, b, sizeof b) : -1;
        if (got == 0)
            break;
        if (got > 0)
            l->pending.insert(l->pending.end(), b, b + got);
    }
    return lobby_message{};
}

std::string forwarded_for(const std::string &address)
{
    return "X-Forwarded-For: " + address + "\r\n";
}

// A WebSocket from 127.0.0.LAST with these headers: upgraded or not, and when it asks for
// one, given a room or not.
struct ws_host {
    websocket_link link;
    bool upgraded = false;
    lobby_message room;
    std::string head;
};

ws_host ws_host_from(uint8_t last, uint16_t port, const std::string &more, bool host = true)
{
    ws_host h;
    h.link = tcp_link(last, port);
    h.upgraded = websocket_handshake(&h.link, "/ws", &h.head, more);
    bytes keep;
    if (host && h.upgraded && websocket_send(h.link, encoded(request(lobby_host))))
        h.room = ws_next(&h.link, lobby_room, 3000, &keep);
    return h;
}

struct server_behind_proxy : server_site {
    void SetUp() override
    {
        scratch = make_scratch_dir("server_proxy");
        site = fs::path(scratch) / "site";
        fs::create_directories(site);
        write_file(site / "index.html", "<!doctype html><title>court</title>\n");
        server = start_web_server({"--web", site.string(), "--proxy", "127.0.0.1"});
        ASSERT_NE(server.port, 0) << server.line;
    }
};

} // namespace

// The proxy's requests are the address its X-Forwarded-For's last entry names, and refused
// without one; anyone else's header changes nothing.
TEST_F(server_behind_proxy, ForwardedAddressTakenFromTheProxyOnly)
{
    struct {
        uint8_t from;
        std::string headers;
        std::string status, body;
    } cases[] = {
        {1, forwarded_for("198.19.113.9"), "200", "<!doctype html><title>court</title>\n"},
        {1, forwarded_for("198.18.9.9, 198.19.113.9"), "200",
         "<!doctype html><title>court</title>\n"},
        {1, "", "400", "no client address from the proxy\n"},
        {1, forwarded_for("198.19.113.9, ::1"), "400", "no client address from the proxy\n"},
        {1, forwarded_for("unknown"), "400", "no client address from the proxy\n"},
        {1, forwarded_for("198.19.113.9") + forwarded_for("198.19.113.10"), "400",
         "no client address from the proxy\n"},
        {1, "X-Real-IP: 198.19.113.9\r\n", "400", "no client address from the proxy\n"},
        {2, "", "200", "<!doctype html><title>court</title>\n"},
        {2, forwarded_for("junk"), "200", "<!doctype html><title>court</title>\n"},
    };
    for (const auto &c : cases) {
        websocket_link l = tcp_link(c.from, server.port);
        ASSERT_GE(l.in, 0);
        send_text(l, get("/", c.headers));
        answer a = read_answer(&l, false);
        EXPECT_EQ(a.head.substr(0, 12), "HTTP/1.1 " + c.status) << int(c.from) << " " << c.headers;
        EXPECT_EQ(a.body, c.body) << int(c.from) << " " << c.headers;
        link_close(&l);
    }

    // One kept-alive connection of the proxy's carries requests of two clients, each checked.
    websocket_link l = tcp_link(1, server.port);
    send_text(l, get("/", forwarded_for("198.19.113.1")));
    EXPECT_EQ(read_answer(&l, false).head.substr(0, 12), "HTTP/1.1 200");
    send_text(l, get("/", forwarded_for("198.19.113.2")));
    EXPECT_EQ(read_answer(&l, false).head.substr(0, 12), "HTTP/1.1 200");
    send_text(l, get("/"));
    EXPECT_EQ(read_answer(&l, false).head.substr(0, 12), "HTTP/1.1 400");
    link_close(&l);
}

// Through the proxy each client has its own share: WebSockets of more addresses than one
// address has connections or rooms all upgraded and hosting; one address's connections and no
// more (one more refused with 503); the introduction naming the client's address. A client
// straight to the server gains nothing by forging the header, and framed messages from the
// proxy's address count as that address's own.
TEST_F(server_behind_proxy, EachClientCountedByItsOwnAddress)
{
    const int share = server_connections_per_address;
    std::vector<ws_host> hosts;
    for (int i = 1; i <= share + 2; i++) {
        hosts.push_back(
            ws_host_from(1, server.port, forwarded_for("198.19.113." + std::to_string(i))));
        EXPECT_TRUE(hosts.back().upgraded) << i << ": " << hosts.back().head;
        EXPECT_EQ(hosts.back().room.kind, lobby_room) << i;
    }
    for (int i = 0; i < share; i++) {
        hosts.push_back(ws_host_from(1, server.port, forwarded_for("198.19.113.50"), false));
        EXPECT_TRUE(hosts.back().upgraded) << i << ": " << hosts.back().head;
    }
    ws_host over = ws_host_from(1, server.port, forwarded_for("198.19.113.50"), false);
    EXPECT_FALSE(over.upgraded);
    EXPECT_EQ(over.head.substr(0, 12), "HTTP/1.1 503") << over.head;
    link_close(&over.link);

    // The joiner is told the client's address, and the client its own.
    udp_member joiner = udp_to(40, server.port);
    bytes keep;
    udp_send(joiner, encoded(request(lobby_join, hosts[0].room.code)));
    lobby_message intro = udp_next(joiner, lobby_peer, 3000, &keep);
    ASSERT_EQ(intro.kind, lobby_peer);
    EXPECT_EQ(intro.peer_public.ip, 0xC6137101u) << "the joiner was not told the client's address";
    lobby_message host_intro = ws_next(&hosts[0].link, lobby_peer, 3000, &keep);
    ASSERT_EQ(host_intro.kind, lobby_peer);
    EXPECT_EQ(host_intro.your_public.ip, 0xC6137101u);
    EXPECT_EQ(host_intro.peer_public.ip, 0x7F000028u);

    // Straight to the server a forged header is ignored: 127.0.0.3's share, its own address.
    std::vector<ws_host> forgers;
    for (int i = 0; i <= share; i++)
        forgers.push_back(ws_host_from(
            3, server.port, forwarded_for("198.19.100." + std::to_string(i + 1)), i == 0));
    for (int i = 0; i < share; i++)
        EXPECT_TRUE(forgers[i].upgraded) << i << ": " << forgers[i].head;
    EXPECT_FALSE(forgers[share].upgraded) << "one connection too many, by a forged header";
    udp_member forger_joiner = udp_to(41, server.port);
    udp_send(forger_joiner, encoded(request(lobby_join, forgers[0].room.code)));
    EXPECT_EQ(udp_next(forger_joiner, lobby_peer, 3000, &keep).peer_public.ip, 0x7F000003u)
        << "a forged header named the client in its introduction";

    // Framed from the proxy's address: its share, counted as 127.0.0.1 like any client's.
    std::vector<websocket_link> framed;
    bytes ask = encoded(request(lobby_join, "ZZZZZZ"));
    ask.insert(ask.begin(), {uint8_t(ask.size() >> 8), uint8_t(ask.size())});
    for (int i = 0; i <= share; i++) {
        framed.push_back(tcp_link(1, server.port));
        link_write(framed.back(), ask);
    }
    for (int i = 0; i < share; i++)
        EXPECT_EQ(frame_next(&framed[i], 3000).kind, lobby_refused) << i;
    EXPECT_EQ(frame_next(&framed[share], 3000).kind, 0) << "one framed connection too many served";
    EXPECT_TRUE(ends_within(&framed[share], 3000));

    for (auto *group : {&hosts, &forgers})
        for (ws_host &h : *group)
            link_close(&h.link);
    for (websocket_link &f : framed)
        link_close(&f);
    close(joiner.fd);
    close(forger_joiner.fd);
}

// Options refused in one line each, status 1.
TEST(ServerWeb, OptionsRefusedInOneLine)
{
    std::string scratch = make_scratch_dir("server_options");
    std::string open_secret = scratch + "/open", fifo = scratch + "/fifo", empty = scratch + "/e";
    write_file(open_secret, "everyone reads me\n");
    chmod(open_secret.c_str(), 0644);
    write_file(empty, "");
    chmod(empty.c_str(), 0600);
    mkfifo(fifo.c_str(), 0600);
    const std::string usage = "usage: softcourt_server [--port PORT] [--web DIR] [--stun "
                              "HOST:PORT] [--turn HOST:PORT --turn-secret-file FILE] [--proxy "
                              "ADDRESS]...\n";
    struct {
        std::vector<std::string> words;
        std::string err;
    } cases[] = {
        {{"--web", scratch + "/none"},
         "softcourt_server: cannot serve the page's folder " + scratch +
             "/none: No such file or directory\n"},
        {{"--web", open_secret},
         "softcourt_server: cannot serve the page's folder " + open_secret + ": Not a directory\n"},
        {{"--turn", "127.0.0.1:3478", "--turn-secret-file", open_secret},
         "softcourt_server: the TURN secret " + open_secret +
             " is readable by everyone (chmod o-r it)\n"},
        {{"--turn", "127.0.0.1:3478", "--turn-secret-file", fifo},
         "softcourt_server: the TURN secret " + fifo + " is not a regular file\n"},
        {{"--turn", "127.0.0.1:3478", "--turn-secret-file", empty},
         "softcourt_server: the TURN secret " + empty + " is empty\n"},
        {{"--turn", "127.0.0.1:3478", "--turn-secret-file", scratch + "/none"},
         "softcourt_server: cannot read the TURN secret " + scratch +
             "/none: No such file or directory\n"},
        {{"--turn", "127.0.0.1:3478"}, usage},
        {{"--turn-secret-file", empty}, usage},
        {{"--stun", "stun.example"}, usage},
        {{"--stun", "stun.example:0"}, usage},
        {{"--stun", "a b:3478"}, usage},
        {{"--stun", std::string(80, 'a') + ":1"}, usage},
        {{"--web"}, usage},
        {{"--proxy", "localhost"}, usage},
        {{"--proxy", "127.1"}, usage},
        {{"--proxy", "::1"}, usage},
        {{"--proxy", "127.0.0.1", "--proxy", "127.0.0.1"}, usage},
        {{"--proxy"}, usage},
        {{"--proxy", "127.0.0.1", "--proxy", "127.0.0.2", "--proxy", "127.0.0.3", "--proxy",
          "127.0.0.4", "--proxy", "127.0.0.5", "--proxy", "127.0.0.6", "--proxy", "127.0.0.7",
          "--proxy", "127.0.0.8", "--proxy", "127.0.0.9"},
         usage},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {build_path("softcourt_server"), "--port", "0"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        run_options opt;
        opt.timeout_ms = 10000;
        run_result r = run_program(argv, opt);
        EXPECT_EQ(r.exit_status, 1) << c.words[0];
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    fs::remove_all(scratch);
}

namespace
{

constexpr const char *turnserver = "/usr/bin/turnserver";
constexpr const char *turn_client = "/usr/bin/turnutils_uclient";

// A free port of loopback for UDP and TCP both (the TURN server listens on both).
uint16_t free_port()
{
    for (int attempt = 0; attempt < 50; attempt++) {
        int udp = socket(AF_INET, SOCK_DGRAM, 0), tcp = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        bool ok = bind(udp, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                  getsockname(udp, reinterpret_cast<sockaddr *>(&a), &n) == 0 &&
                  bind(tcp, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        close(udp);
        close(tcp);
        if (ok)
            return ntohs(a.sin_port);
    }
    return 0;
}

// A TURN allocation by coturn's own client with these credentials: its exit status.
int allocate(uint16_t port, const std::string &user, const std::string &password)
{
    run_options opt;
    opt.timeout_ms = 15000;
    run_result r = run_program({turn_client, "-u", user, "-w", password, "-p", std::to_string(port),
                                "-n", "1", "-m", "1", "-y", "127.0.0.1"},
                               opt);
    return r.exit_status;
}

} // namespace

// Debian's coturn, started by the test on loopback with use-auth-secret and the server's
// secret, gives an allocation for the credentials the server hands a member, and refuses a
// wrong credential and credentials whose time is up.
TEST(ServerTurn, CoturnTakesTheServersCredentials)
{
    if (access(turnserver, X_OK) != 0 || access(turn_client, X_OK) != 0)
        GTEST_SKIP() << "coturn is not installed (scripts/install-deps test installs it)";
    std::string scratch = make_scratch_dir("server_turn");
    std::string secret_file = scratch + "/turn-secret";
    write_file(secret_file, std::string(turn_secret) + "\n");
    chmod(secret_file.c_str(), 0600);
    uint16_t turn_port = free_port();
    ASSERT_NE(turn_port, 0);

    pid_t turn = fork();
    if (turn == 0) {
        std::string port = "--listening-port=" + std::to_string(turn_port);
        std::string secret = std::string("--static-auth-secret=") + turn_secret;
        std::string log = "--log-file=" + scratch + "/turn.log";
        std::string pid = "--pidfile=" + scratch + "/turn.pid";
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(turnserver, turnserver, "-n", "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1",
              port.c_str(), "--use-auth-secret", secret.c_str(), "--realm=softcourt", "--no-tls",
              "--no-dtls", "--no-cli", "--no-stdout-log", log.c_str(), pid.c_str(),
              "--allow-loopback-peers", "--min-port=49152", "--max-port=65535", nullptr);
        _exit(127);
    }
    ASSERT_GT(turn, 0);
    std::string turn_address = "127.0.0.1:" + std::to_string(turn_port);
    web_server server =
        start_web_server({"--turn", turn_address, "--turn-secret-file", secret_file});
    ASSERT_NE(server.port, 0) << server.line;

    ws_pair p = introduce(server.port, 2, 3);
    bytes keep;
    websocket_send(p.host, encoded(member_message(lobby_ask_ice, p.host_token)));
    lobby_message ice = ws_next(&p.host, lobby_ice, 3000, &keep);
    ASSERT_EQ(ice.kind, lobby_ice);
    EXPECT_EQ(std::string(ice.ice.turn), turn_address);

    // Asked again until coturn listens, for up to 10 s.
    int status = -1;
    for (int64_t end = ms_now() + 10000; status != 0 && ms_now() < end;)
        status = allocate(turn_port, ice.ice.username, ice.ice.credential);
    EXPECT_EQ(status, 0) << "coturn refused the server's credentials";

    std::string wrong = ice.ice.credential;
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    EXPECT_NE(allocate(turn_port, ice.ice.username, wrong), 0) << "a wrong credential taken";
    lobby_ice_servers expired;
    lobby_turn_credentials(reinterpret_cast<const uint8_t *>(turn_secret), strlen(turn_secret),
                           time(nullptr) - 60, &expired);
    EXPECT_NE(allocate(turn_port, expired.username, expired.credential), 0)
        << "credentials a minute past their time taken";

    link_close(&p.host);
    close(p.joiner.fd);
    EXPECT_EQ(stop_web_server(&server), 0);
    kill(turn, SIGTERM);
    int turn_status = 0;
    for (int64_t end = ms_now() + 10000; waitpid(turn, &turn_status, WNOHANG) == 0;) {
        if (ms_now() > end)
            kill(turn, SIGKILL);
        usleep(10000);
    }
    fs::remove_all(scratch);
}

namespace
{

constexpr const char *nginx = "/usr/sbin/nginx";
constexpr const char *openssl = "/usr/bin/openssl";
constexpr const char *curl = "/usr/bin/curl";

// A program started with its standard input and output on pipes of the test's (its errors to
// /dev/null): a link to talk through it.
pid_t start_piped(const std::vector<std::string> &argv, websocket_link *l)
{
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(to[0], 0);
        dup2(from[1], 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(to[1]);
        close(from[0]);
        exec_or_exit(argv);
    }
    close(to[0]);
    close(from[1]);
    l->in = from[0];
    l->out = to[1];
    return pid;
}

void end_process(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    for (int64_t end = ms_now() + 10000; waitpid(pid, &status, WNOHANG) == 0;) {
        if (ms_now() > end)
            kill(pid, SIGKILL);
        usleep(10000);
    }
}

} // namespace

namespace
{

// Debian's nginx in front of servers, as docs/network.md sets it up, with TLS on a
// certificate the test makes: a port of loopback for each server it carries.
struct tls_front {
    std::string scratch;
    pid_t pid = -1;
    websocket_link io;
    std::vector<uint16_t> ports;
};

bool start_tls_front(const std::string &scratch, const std::vector<uint16_t> &servers, tls_front *f)
{
    f->scratch = scratch;
    run_options quiet;
    quiet.timeout_ms = 30000;
    run_result made = run_program(
        {openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", scratch + "/key.pem", "-out", scratch + "/cert.pem", "-days", "1",
         "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
        quiet);
    if (made.exit_status != 0)
        return false;
    std::string conf = "daemon off; master_process off; worker_processes 1;\n"
                       "pid " +
                       scratch + "/nginx.pid; error_log " + scratch +
                       "/error.log;\n"
                       "events { worker_connections 256; }\n"
                       "http {\n"
                       "  access_log off;\n";
    for (const char *temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf += std::string("  ") + temp + "_temp_path " + scratch + "/" + temp + ";\n";
    for (uint16_t server : servers) {
        f->ports.push_back(free_port());
        conf += "  server {\n"
                "    listen 127.0.0.1:" +
                std::to_string(f->ports.back()) +
                " ssl;\n"
                "    ssl_certificate " +
                scratch +
                "/cert.pem;\n"
                "    ssl_certificate_key " +
                scratch +
                "/key.pem;\n"
                "    location / {\n"
                "      proxy_pass http://127.0.0.1:" +
                std::to_string(server) +
                ";\n"
                "      proxy_http_version 1.1;\n"
                "      proxy_set_header Upgrade $http_upgrade;\n"
                "      proxy_set_header Connection \"upgrade\";\n"
                "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
                "    }\n"
                "  }\n";
    }
    conf += "}\n";
    write_file(scratch + "/nginx.conf", conf);
    f->pid = start_piped(
        {nginx, "-p", scratch, "-e", scratch + "/error.log", "-c", scratch + "/nginx.conf"},
        &f->io);
    // Ready once every port takes a connection, for up to 10 s.
    for (uint16_t port : f->ports) {
        bool up = false;
        for (int64_t end = ms_now() + 10000; !up && ms_now() < end; usleep(up ? 0 : 20000)) {
            websocket_link l = tcp_link(1, port);
            up = l.in >= 0;
            link_close(&l);
        }
        if (!up)
            return false;
    }
    return f->pid > 0;
}

void stop_tls_front(tls_front *f)
{
    end_process(f->pid);
    link_close(&f->io);
}

// A link over wss through the front's port, from 127.0.0.LAST (openssl s_client as the pipe).
struct wss_link {
    pid_t pid = -1;
    websocket_link link;
};

wss_link wss_from(const tls_front &f, uint16_t port, uint8_t last)
{
    wss_link w;
    w.pid = start_piped({openssl, "s_client", "-quiet", "-nocommands", "-connect",
                         "127.0.0.1:" + std::to_string(port), "-bind",
                         "127.0.0." + std::to_string(last) + ":0", "-CAfile",
                         f.scratch + "/cert.pem", "-verify_return_error"},
                        &w.link);
    return w;
}

void wss_close(wss_link *w)
{
    link_close(&w->link);
    end_process(w->pid);
}

bool tls_tools_missing(std::string *which)
{
    for (const char *program : {nginx, openssl, curl})
        if (access(program, X_OK) != 0) {
            *which = program;
            return true;
        }
    return false;
}

} // namespace

// nginx in front: the page fetched over https (gzip'd and not), and over wss a WebSocket
// upgraded through it whose host is given a room, a lobby message's round trip.
TEST(ServerBehindNginx, PageAndWebSocketOverTls)
{
    std::string missing;
    if (tls_tools_missing(&missing))
        GTEST_SKIP() << missing << " is not installed (scripts/install-deps test installs it)";
    std::string scratch = make_scratch_dir("server_nginx");
    fs::create_directories(scratch + "/site");
    write_file(scratch + "/site/index.html", "<!doctype html><title>court</title>\n");
    write_file(scratch + "/site/index.html.gz", "made-up gzip bytes");
    web_server server = start_web_server({"--web", scratch + "/site", "--proxy", "127.0.0.1"});
    ASSERT_NE(server.port, 0) << server.line;
    tls_front front;
    ASSERT_TRUE(start_tls_front(scratch, {server.port}, &front)) << "nginx did not start";

    run_options quiet;
    quiet.timeout_ms = 30000;
    std::string url = "https://127.0.0.1:" + std::to_string(front.ports[0]) + "/";
    run_result page = run_program(
        {curl, "-sS", "--max-time", "5", "--cacert", scratch + "/cert.pem", url}, quiet);
    EXPECT_EQ(page.exit_status, 0) << page.err;
    EXPECT_EQ(page.out, "<!doctype html><title>court</title>\n");
    run_result gzip = run_program({curl, "-sS", "--max-time", "5", "--cacert",
                                   scratch + "/cert.pem", "-H", "Accept-Encoding: gzip", url},
                                  quiet);
    EXPECT_EQ(gzip.out, "made-up gzip bytes");

    wss_link tls = wss_from(front, front.ports[0], 1);
    ASSERT_GT(tls.pid, 0);
    std::string head;
    EXPECT_TRUE(websocket_handshake(&tls.link, "/ws", &head)) << head;
    websocket_send(tls.link, encoded(request(lobby_host)));
    bytes keep;
    lobby_message room = ws_next(&tls.link, lobby_room, 5000, &keep);
    EXPECT_EQ(room.kind, lobby_room) << "no room over wss through nginx";

    wss_close(&tls);
    stop_tls_front(&front);
    EXPECT_EQ(stop_web_server(&server), 0);
    fs::remove_all(scratch);
}

// Behind nginx each browser is counted by its own address with --proxy: WebSockets from more
// addresses than one address has connections or rooms all upgraded and hosting, the
// introduction naming the browser's address; those of one address forging the header they
// send nginx get that address's share, no more.  Without --proxy the same browsers share
// nginx's one address: its connections, and its rooms among them.
TEST(ServerBehindNginx, EachBrowserCountedByItsOwnAddress)
{
    std::string missing;
    if (tls_tools_missing(&missing))
        GTEST_SKIP() << missing << " is not installed (scripts/install-deps test installs it)";
    std::string scratch = make_scratch_dir("server_nginx_counted");
    web_server trusting = start_web_server({"--proxy", "127.0.0.1"}), plain = start_web_server({});
    ASSERT_NE(trusting.port, 0) << trusting.line;
    ASSERT_NE(plain.port, 0) << plain.line;
    tls_front front;
    ASSERT_TRUE(start_tls_front(scratch, {trusting.port, plain.port}, &front))
        << "nginx did not start";

    // Through the front's port from 127.0.0.LAST, with these headers for nginx: upgraded, and
    // then given a room, or not.
    std::vector<wss_link> links;
    bytes keep;
    int upgraded = 0, hosting = 0;
    auto browser = [&](uint16_t port, uint8_t last, const std::string &more) {
        links.push_back(wss_from(front, port, last));
        wss_link *w = &links.back();
        std::string head;
        lobby_message room;
        if (w->pid <= 0 || !websocket_handshake(&w->link, "/ws", &head, more))
            return room;
        upgraded++;
        // The room, or its refusal: the first answer.
        uint8_t opcode = 0;
        if (websocket_send(w->link, encoded(request(lobby_host))) &&
            websocket_next(&w->link, 5000, &opcode, &keep) && opcode == 2)
            decode_lobby_message(keep.data(), keep.size(), &room);
        hosting += room.kind == lobby_room;
        return room;
    };
    const int share = server_connections_per_address, browsers = share + 2;
    static_assert(lobby_rooms_per_address < server_connections_per_address + 2);

    lobby_message first = browser(front.ports[0], 10, "");
    for (int i = 1; i < browsers; i++)
        browser(front.ports[0], static_cast<uint8_t>(10 + i), "");
    EXPECT_EQ(upgraded, browsers);
    EXPECT_EQ(hosting, browsers);
    udp_member joiner = udp_to(60, trusting.port);
    udp_send(joiner, encoded(request(lobby_join, first.code)));
    lobby_message intro = udp_next(joiner, lobby_peer, 3000, &keep);
    EXPECT_EQ(intro.peer_public.ip, 0x7F00000Au) << "the joiner was not told the browser's address";
    lobby_message host_intro = ws_next(&links[0].link, lobby_peer, 3000, &keep);
    EXPECT_EQ(host_intro.your_public.ip, 0x7F00000Au);

    upgraded = hosting = 0;
    for (int i = 0; i <= share; i++)
        browser(front.ports[0], 40,
                "X-Forwarded-For: 198.19.100." + std::to_string(i + 1) + "\r\n");
    EXPECT_EQ(upgraded, share) << "a forged header sent through nginx changed the count";
    EXPECT_EQ(hosting, lobby_rooms_per_address);

    upgraded = hosting = 0;
    for (int i = 0; i < browsers; i++)
        browser(front.ports[1], static_cast<uint8_t>(10 + i), "");
    EXPECT_EQ(upgraded, share) << "without --proxy, nginx's one address has one share";
    EXPECT_EQ(hosting, lobby_rooms_per_address);

    for (wss_link &w : links)
        wss_close(&w);
    close(joiner.fd);
    stop_tls_front(&front);
    EXPECT_EQ(stop_web_server(&trusting), 0);
    EXPECT_EQ(stop_web_server(&plain), 0);
    fs::remove_all(scratch);
}
