// server_posix.cpp -- the match server's UDP and TCP sockets, one poll loop over them and the
// signals that end it; on TCP, framed messages, HTTP (the page's files) and WebSockets.
#include "platform/posix/server_posix.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lobby/http.h"
#include "lobby/websocket.h"

namespace
{

// What a connection turned out to speak, by its first bytes.
enum connection_kind : uint8_t {
    kind_unknown = 0, // nothing yet
    kind_frames = 1,  // lobby messages, each after its length
    kind_http = 2,    // HTTP requests
    kind_websocket = 3,
};

// One TCP connection: what it sent that is not yet a whole frame, and what
// waits to be sent to it.
struct connection {
    int fd = -1;
    lobby_address peer; // the socket's
    // Whose it is: the peer, or behind a proxy the client it named (with the
    // proxy's port, which tells this connection from others of that client's);
    // the rooms know the connection's member by it.
    lobby_address at;
    bool proxied = false;  // the peer is a proxy of --proxy
    bool counted = false;  // it counts against at.ip's connections
    int64_t opened_ms = 0; // its start, or the end of its last HTTP answer
    int64_t heard_ms = 0;  // its last frame; an HTTP answer's last progress
    bool spoke = false;    // a whole frame (or message, or request) came
    uint8_t kind = kind_unknown;
    bool closing = false;    // closed once what waits is sent
    bool lingering = false;  // sent, and shut for writing: waiting for the client's end
    bool keep_alive = false; // HTTP: the next request is read after this answer
    int file = -1;           // HTTP: the file being sent after the head
    uint64_t file_left = 0;
    size_t in_size = 0;
    uint8_t in[http_head_max];
    size_t out_size = 0;
    uint8_t out[server_out_size];
    websocket_reader websocket;
};

struct server_tables {
    connection connections[server_connections];
    pollfd polled[3 + server_connections];
    int polled_connection[3 + server_connections];
};

int64_t now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

lobby_address address_of(const sockaddr_in &a)
{
    return {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
}

sockaddr_in sockaddr_of(lobby_address a)
{
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(a.ip);
    s.sin_port = htons(a.port);
    return s;
}

int open_socket(int type, uint16_t port, int *error)
{
    int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    int one = 1;
    // TCP only: a restarted server gets its port back while old
    // connections linger; Linux still refuses two listeners on one port.
    if (type == SOCK_STREAM)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = sockaddr_of({INADDR_ANY, port});
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        (type == SOCK_STREAM && listen(fd, 64) != 0)) {
        *error = errno;
        close(fd);
        return -1;
    }
    return fd;
}

uint16_t bound_port(int fd)
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
    return ntohs(a.sin_port);
}

void close_connection(connection *c)
{
    close(c->fd);
    if (c->file >= 0)
        close(c->file);
    c->fd = c->file = -1;
    c->in_size = c->out_size = 0;
}

// Room for size more bytes to send.
bool out_room(const connection &c, size_t size)
{
    return c.out_size + size <= server_out_size;
}

void put_out(connection *c, const void *bytes, size_t size)
{
    memcpy(c->out + c->out_size, bytes, size);
    c->out_size += size;
}

// A server's WebSocket frame, if it fits whole.
bool put_frame(connection *c, uint8_t opcode, const uint8_t *payload, size_t size)
{
    uint8_t head[websocket_head_max];
    size_t n = websocket_frame_head(opcode, size, head);
    if (!out_room(*c, n + size))
        return false;
    put_out(c, head, n);
    put_out(c, payload, size);
    return true;
}

// An HTTP answer in progress: its head or its file not yet sent.
bool answering(const connection &c)
{
    return c.kind == kind_http && (c.out_size > 0 || c.file >= 0);
}

bool is_proxy(const server_sockets &s, uint32_t ip)
{
    for (int i = 0; i < s.proxies; i++)
        if (s.proxy[i] == ip)
            return true;
    return false;
}

// Whether one more connection may count against the address: under
// server_connections_per_address, once the oldest of its HTTP connections
// kept open between requests (a browser's, which gives way to its next) has
// been closed if need be.
bool room_for(server_tables *t, uint32_t ip)
{
    connection *idle = nullptr;
    int same = 0;
    for (connection &c : t->connections) {
        if (c.fd < 0 || !c.counted || c.at.ip != ip)
            continue;
        same++;
        if (c.kind == kind_http && c.spoke == false && !answering(c) && !c.closing &&
            c.in_size == 0 && (!idle || c.opened_ms < idle->opened_ms))
            idle = &c;
    }
    if (same >= server_connections_per_address && idle) {
        close_connection(idle);
        same--;
    }
    return same < server_connections_per_address;
}

// Sends what the rooms answered: over UDP, or framed into the connection
// it names, if that still is the one it was (else, or when it holds too
// much already, it is dropped as a datagram would be).
void send_all(const server_sockets &s, server_tables *t, const lobby_sends &sends)
{
    for (int i = 0; i < sends.count; i++) {
        const lobby_send &out = sends.item[i];
        if (out.to.link == 0) {
            sockaddr_in a = sockaddr_of(out.to.at);
            sendto(s.udp, out.bytes, out.size, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&a),
                   sizeof a);
            continue;
        }
        connection *c = &t->connections[out.to.link - 1];
        if (c->fd < 0 || c->at.ip != out.to.at.ip || c->at.port != out.to.at.port || c->closing)
            continue;
        if (c->kind == kind_websocket) {
            put_frame(c, websocket_binary, out.bytes, out.size);
        } else if (c->kind == kind_frames && out_room(*c, 2 + out.size)) {
            const uint8_t length[2] = {static_cast<uint8_t>(out.size >> 8),
                                       static_cast<uint8_t>(out.size)};
            put_out(c, length, 2);
            put_out(c, out.bytes, out.size);
        }
    }
}

// Datagrams waiting on the UDP socket, a bounded number a turn so that the
// connections get theirs.
void read_udp(const server_sockets &s, server_tables *t, lobby_state *rooms, lobby_sends *sends)
{
    for (int n = 0; n < 1024; n++) {
        uint8_t bytes[lobby_message_max + 1]; // one more: a longer datagram is seen as such
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        ssize_t got = recvfrom(s.udp, bytes, sizeof bytes, MSG_DONTWAIT | MSG_TRUNC,
                               reinterpret_cast<sockaddr *>(&from), &from_size);
        if (got < 0)
            return;
        size_t size = static_cast<size_t>(got) > sizeof bytes ? sizeof bytes : got;
        lobby_receive(rooms, {address_of(from), 0}, bytes, size, now_ms(), sends);
        send_all(s, t, *sends);
    }
}

void accept_connections(const server_sockets &s, server_tables *t)
{
    for (;;) {
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        int fd = accept4(s.tcp, reinterpret_cast<sockaddr *>(&from), &from_size,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        lobby_address peer = address_of(from);
        // A proxy's connection is counted once it says whose it is.
        bool proxied = is_proxy(s, peer.ip);
        connection *free = nullptr;
        if (proxied || room_for(t, peer.ip))
            for (connection &c : t->connections)
                if (c.fd < 0) {
                    free = &c;
                    break;
                }
        if (!free) {
            close(fd);
            continue;
        }
        free->fd = fd;
        free->peer = free->at = peer;
        free->proxied = proxied;
        free->counted = !proxied;
        free->opened_ms = free->heard_ms = now_ms();
        free->spoke = free->closing = free->lingering = free->keep_alive = false;
        free->kind = kind_unknown;
        free->file = -1;
        free->in_size = free->out_size = 0;
        free->websocket.in_message = false;
    }
}

// Opens a file beneath the folder, every name on the way without following
// a symbolic link: a regular file, or -1.
int open_beneath(int folder, const char *path, struct stat *st)
{
    char names[http_path_max + 4];
    snprintf(names, sizeof names, "%s", path);
    int at = folder;
    char *name = names;
    for (char *slash; (slash = strchr(name, '/')) != nullptr; name = slash + 1) {
        *slash = '\0';
        int next = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (at != folder)
            close(at);
        if (next < 0)
            return -1;
        at = next;
    }
    // Non-blocking: a FIFO put there does not hold the loop.
    int fd = openat(at, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (at != folder)
        close(at);
    if (fd >= 0 && (fstat(fd, st) != 0 || !S_ISREG(st->st_mode))) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// A short answer, and the connection closed after it.
void refuse_http(connection *c, int status, const char *body, bool head)
{
    char answer[512];
    size_t n = http_short_answer(status, body, head, answer);
    c->out_size = 0;
    put_out(c, answer, n);
    c->closing = true;
}

const char *refusal_body(int status)
{
    switch (status) {
    case 405:
        return "GET and HEAD only\n";
    case 413:
        return "no request bodies here\n";
    case 503:
        return "too many connections from your address\n";
    case 431:
        return "request head too long\n";
    }
    return "bad request\n";
}

void read_websocket(const server_sockets &s, server_tables *t, connection *c, lobby_state *rooms,
                    lobby_sends *sends);

// The requests a connection sent, one at a time: a file of the page, the
// upgrade to a WebSocket, or a refusal.
void read_http(const server_sockets &s, server_tables *t, connection *c, lobby_state *rooms,
               lobby_sends *sends)
{
    while (c->fd >= 0 && !c->closing && !answering(*c)) {
        http_request r;
        int status = http_read_request(c->in, c->in_size, &r);
        if (status == 0)
            return;
        if (status != 200)
            return refuse_http(c, status, refusal_body(status), false);
        c->spoke = true;
        c->heard_ms = now_ms();
        const char *target = reinterpret_cast<const char *>(c->in + r.target_at);
        bool head = r.method == http_head;
        if (c->proxied) {
            // The proxy says whose request this is; a request it carries
            // for no one it names is not taken as the proxy's own.
            if (r.forwarded != http_forwarded_ok)
                return refuse_http(c, 400, "no client address from the proxy\n", head);
            if (!c->counted || c->at.ip != r.forwarded_ip) {
                c->counted = false;
                if (!room_for(t, r.forwarded_ip))
                    return refuse_http(c, 503, refusal_body(503), head);
                c->at = {r.forwarded_ip, c->peer.port};
                c->counted = true;
            }
        }
        bool ws = r.target_size == 3 && memcmp(target, "/ws", 3) == 0;
        char path[http_path_max + 4];
        struct stat st {
        };
        int file = -1;
        bool gzip = false;
        if (ws) {
            if (!r.upgrade || head || r.websocket_version != 13 ||
                !http_websocket_key_ok(r.websocket_key))
                return refuse_http(c, 400, "a WebSocket (version 13) only, here\n", head);
            char answer[256];
            size_t n = http_websocket_upgrade(r.websocket_key, answer);
            put_out(c, answer, n);
            c->kind = kind_websocket;
            c->spoke = false; // its first message within server_silent_ms
            c->opened_ms = c->heard_ms;
        } else if (s.web < 0) {
            return refuse_http(c, 404, "this server serves no page\n", head);
        } else if (!http_file_path(target, r.target_size, path)) {
            return refuse_http(c, 400, "bad path\n", head);
        } else {
            if (r.accepts_gzip) {
                size_t n = strlen(path);
                memcpy(path + n, ".gz", 4);
                file = open_beneath(s.web, path, &st);
                path[n] = '\0';
                gzip = file >= 0;
            }
            if (file < 0)
                file = open_beneath(s.web, path, &st);
            if (file < 0)
                return refuse_http(c, 404, "not found\n", head);
            char answer[512];
            uint64_t size = static_cast<uint64_t>(st.st_size);
            size_t n = http_file_head(http_content_type(path), size, gzip, r.keep_alive, answer);
            put_out(c, answer, n);
            c->keep_alive = r.keep_alive;
            c->closing = !r.keep_alive;
            if (head || size == 0) {
                close(file);
            } else {
                c->file = file;
                c->file_left = size;
            }
        }
        memmove(c->in, c->in + r.head_size, c->in_size - r.head_size);
        c->in_size -= r.head_size;
        if (c->kind == kind_websocket)
            return read_websocket(s, t, c, rooms, sends);
    }
}

// A WebSocket's frames: each binary message to the rooms as one lobby
// message; a ping answered, a close answered and the connection closed, a
// frame against the rules closed with its code.
void read_websocket(const server_sockets &s, server_tables *t, connection *c, lobby_state *rooms,
                    lobby_sends *sends)
{
    uint16_t link = static_cast<uint16_t>(c - t->connections + 1);
    while (c->fd >= 0 && !c->closing) {
        websocket_event e;
        size_t took = websocket_read(&c->websocket, c->in, c->in_size, &e);
        if (e.kind == websocket_failed || e.kind == websocket_closed) {
            // The close goes out after what waits, or alone if there is no room for it.
            uint8_t code[2] = {static_cast<uint8_t>(e.code >> 8), static_cast<uint8_t>(e.code)};
            size_t size = e.kind == websocket_closed && e.code == websocket_no_code ? 0 : 2;
            if (!put_frame(c, websocket_close, code, size)) {
                c->out_size = 0;
                put_frame(c, websocket_close, code, size);
            }
            c->closing = true;
            c->in_size = 0;
            return;
        }
        if (took == 0)
            return;
        c->heard_ms = now_ms();
        if (e.kind == websocket_message) {
            c->spoke = true;
            lobby_receive(rooms, {c->at, link}, e.payload, e.payload_size, c->heard_ms, sends);
            send_all(s, t, *sends);
        } else if (e.kind == websocket_pinged) {
            put_frame(c, websocket_pong, e.payload, e.payload_size); // dropped if it finds no room
        }
        memmove(c->in, c->in + took, c->in_size - took);
        c->in_size -= took;
    }
}

// Whole frames to the rooms; a frame longer than any message (or empty)
// ends the connection.
void read_frames(const server_sockets &s, server_tables *t, connection *c, lobby_state *rooms,
                 lobby_sends *sends)
{
    uint16_t link = static_cast<uint16_t>(c - t->connections + 1);
    while (c->fd >= 0 && c->in_size >= 2) {
        size_t length = static_cast<size_t>(c->in[0] << 8 | c->in[1]);
        if (length == 0 || length > lobby_message_max)
            return close_connection(c);
        if (c->in_size < 2 + length)
            break;
        c->spoke = true;
        c->heard_ms = now_ms();
        lobby_receive(rooms, {c->at, link}, c->in + 2, length, c->heard_ms, sends);
        send_all(s, t, *sends);
        memmove(c->in, c->in + 2 + length, c->in_size - 2 - length);
        c->in_size -= 2 + length;
    }
}

// What a connection sent, to whatever it speaks; its end closes it.  Its
// first byte tells which: a frame's length is below 256 (its high byte
// small), a request begins with its method's capital letters.
void read_connection(const server_sockets &s, server_tables *t, connection *c, lobby_state *rooms,
                     lobby_sends *sends)
{
    for (int reads = 0; reads < 16 && c->fd >= 0; reads++) {
        uint8_t scrap[512];
        if (c->in_size == sizeof c->in && !c->closing)
            return; // an answer is under way: the next request waits
        bool discard = c->closing;
        ssize_t got = discard ? read(c->fd, scrap, sizeof scrap)
                              : read(c->fd, c->in + c->in_size, sizeof c->in - c->in_size);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return close_connection(c);
        if (got < 0 || discard)
            return;
        c->in_size += static_cast<size_t>(got);
        if (c->kind == kind_unknown) {
            c->kind = c->in[0] >= 'A' ? kind_http : kind_frames;
            // A proxy carries HTTP; frames from its address are a client's
            // there, counted as any other.
            if (c->proxied && c->kind == kind_frames) {
                if (!room_for(t, c->peer.ip))
                    return close_connection(c);
                c->counted = true;
            }
        }
        if (c->kind == kind_frames)
            read_frames(s, t, c, rooms, sends);
        else if (c->kind == kind_http)
            read_http(s, t, c, rooms, sends);
        else
            read_websocket(s, t, c, rooms, sends);
    }
}

// Sends what waits: the bytes, then the file of an HTTP answer; once all is
// sent, a closing connection is shut for writing and lingers for the
// client's end, and an HTTP connection kept alive reads its next request.
void write_connection(const server_sockets &s, server_tables *t, connection *c, lobby_state *rooms,
                      lobby_sends *sends)
{
    if (c->out_size > 0) {
        ssize_t put = write(c->fd, c->out, c->out_size);
        if (put < 0 && errno != EAGAIN && errno != EINTR)
            return close_connection(c);
        if (put > 0) {
            memmove(c->out, c->out + put, c->out_size - static_cast<size_t>(put));
            c->out_size -= static_cast<size_t>(put);
            c->heard_ms = c->kind == kind_http ? now_ms() : c->heard_ms;
        }
    }
    if (c->out_size == 0 && c->file >= 0) {
        size_t chunk = c->file_left < 65536 ? static_cast<size_t>(c->file_left) : 65536;
        ssize_t put = sendfile(c->fd, c->file, nullptr, chunk);
        if (put == 0 || (put < 0 && errno != EAGAIN && errno != EINTR))
            return close_connection(c); // the file shrank, or the client is gone
        if (put > 0) {
            c->file_left -= static_cast<uint64_t>(put);
            c->heard_ms = now_ms();
        }
        if (c->file_left == 0) {
            close(c->file);
            c->file = -1;
        }
    }
    if (c->out_size > 0 || c->file >= 0)
        return;
    if (c->closing && !c->lingering) {
        shutdown(c->fd, SHUT_WR);
        c->lingering = true;
        c->heard_ms = now_ms();
    } else if (c->kind == kind_http && !c->closing) {
        c->spoke = false; // the next request, whole within server_silent_ms
        c->opened_ms = now_ms();
        // A proxy's next request on it may be another client's.
        c->counted = !c->proxied;
        read_http(s, t, c, rooms, sends);
    }
}

// A connection that has had its time: lingering past server_linger_ms, an
// HTTP answer that made no progress for server_idle_ms, nothing whole within
// server_silent_ms, or nothing for server_idle_ms.
bool overdue(const connection &c, int64_t now)
{
    if (c.lingering)
        return now - c.heard_ms > server_linger_ms;
    if (answering(c) || c.closing)
        return now - c.heard_ms > server_idle_ms;
    if (!c.spoke)
        return now - c.opened_ms > server_silent_ms;
    return now - c.heard_ms > server_idle_ms;
}

} // namespace

bool open_server(uint16_t port, server_sockets *out, char *why, size_t why_size)
{
    // Port 0: the kernel's free UDP port, then TCP on it, a few times over
    // should TCP have it taken.
    for (int attempt = 0; attempt < (port == 0 ? 16 : 1); attempt++) {
        int error = 0;
        int udp = open_socket(SOCK_DGRAM, port, &error);
        if (udp < 0) {
            snprintf(why, why_size, "cannot listen on UDP port %u: %s", port, strerror(error));
            return false;
        }
        uint16_t bound = bound_port(udp);
        int tcp = open_socket(SOCK_STREAM, bound, &error);
        if (tcp >= 0) {
            out->udp = udp;
            out->tcp = tcp;
            out->port = bound;
            return true;
        }
        close(udp);
        snprintf(why, why_size, "cannot listen on TCP port %u: %s", bound, strerror(error));
        if (error != EADDRINUSE)
            break;
    }
    return false;
}

bool server_random_works()
{
    uint8_t byte;
    return getrandom(&byte, 1, 0) == 1;
}

void server_random(void *, uint8_t *bytes, size_t size)
{
    while (size > 0) {
        ssize_t got = getrandom(bytes, size, 0);
        if (got < 0 && errno != EINTR)
            abort(); // it worked at the start (server_random_works): it does not stop
        if (got > 0) {
            bytes += got;
            size -= static_cast<size_t>(got);
        }
    }
}

bool serve(server_sockets *sockets, lobby_state *rooms, char *why, size_t why_size)
{
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    int signals = -1;
    if (sigprocmask(SIG_BLOCK, &ending, nullptr) != 0 ||
        (signals = signalfd(-1, &ending, SFD_NONBLOCK | SFD_CLOEXEC)) < 0) {
        snprintf(why, why_size, "cannot wait on signals: %s", strerror(errno));
        return false;
    }
    std::unique_ptr<server_tables> t(new server_tables);
    std::unique_ptr<lobby_sends> sends(new lobby_sends);
    int64_t expired_ms = now_ms(), watched_ms = expired_ms;
    for (;;) {
        int n = 0;
        t->polled[n++] = {sockets->udp, POLLIN, 0};
        t->polled[n++] = {sockets->tcp, POLLIN, 0};
        t->polled[n++] = {signals, POLLIN, 0};
        for (int i = 0; i < server_connections; i++) {
            connection &c = t->connections[i];
            if (c.fd < 0)
                continue;
            t->polled_connection[n] = i;
            bool sending = c.out_size > 0 || c.file >= 0 || (c.closing && !c.lingering);
            // An HTTP connection's next request waits for the answer to its last.
            bool reading = !answering(c) || c.in_size < sizeof c.in;
            t->polled[n++] = {
                c.fd, static_cast<short>((reading ? POLLIN : 0) | (sending ? POLLOUT : 0)), 0};
        }
        // Spectators are sent their chunks in turns of lobby_watch_every_ms.
        bool watched = lobby_spectators_used(*rooms) > 0;
        int wait_ms = watched ? static_cast<int>(lobby_watch_every_ms / 2) : 250;
        if (poll(t->polled, static_cast<nfds_t>(n), wait_ms) < 0 && errno != EINTR) {
            snprintf(why, why_size, "cannot wait on the sockets: %s", strerror(errno));
            close(signals);
            return false;
        }
        if (t->polled[2].revents & POLLIN)
            break;
        if (t->polled[0].revents & POLLIN)
            read_udp(*sockets, t.get(), rooms, sends.get());
        if (t->polled[1].revents & POLLIN)
            accept_connections(*sockets, t.get());
        for (int p = 3; p < n; p++) {
            connection *c = &t->connections[t->polled_connection[p]];
            if (c->fd >= 0 && (t->polled[p].revents & (POLLIN | POLLHUP | POLLERR)))
                read_connection(*sockets, t.get(), c, rooms, sends.get());
            if (c->fd >= 0 && (t->polled[p].revents & POLLOUT))
                write_connection(*sockets, t.get(), c, rooms, sends.get());
        }
        int64_t now = now_ms();
        for (connection &c : t->connections)
            if (c.fd >= 0 && overdue(c, now))
                close_connection(&c);
        if (watched && now - watched_ms >= lobby_watch_every_ms) {
            sends->count = 1;
            while (lobby_watch_next(rooms, now, &sends->item[0]))
                send_all(*sockets, t.get(), *sends);
            sends->count = 0;
            watched_ms = now;
        }
        if (now - expired_ms >= 1000) {
            lobby_expire(rooms, now);
            expired_ms = now;
        }
    }
    close(signals);
    for (connection &c : t->connections)
        if (c.fd >= 0)
            close_connection(&c);
    return true;
}

bool open_web_folder(const char *path, server_sockets *s, char *why, size_t why_size)
{
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        snprintf(why, why_size, "cannot serve the page's folder %s: %s", path, strerror(errno));
        return false;
    }
    s->web = fd;
    return true;
}

bool read_turn_secret(const char *path, lobby_ice_config *ice, char *why, size_t why_size)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {
    };
    if (fd < 0 || fstat(fd, &st) != 0) {
        snprintf(why, why_size, "cannot read the TURN secret %s: %s", path, strerror(errno));
        if (fd >= 0)
            close(fd);
        return false;
    }
    const char *wrong = nullptr;
    if (!S_ISREG(st.st_mode))
        wrong = "is not a regular file";
    else if (st.st_mode & S_IROTH)
        wrong = "is readable by everyone (chmod o-r it)";
    uint8_t bytes[lobby_turn_secret_max + 2];
    ssize_t got = wrong ? 0 : read(fd, bytes, sizeof bytes);
    close(fd);
    size_t n = got > 0 ? static_cast<size_t>(got) : 0;
    size_t line = 0;
    while (line < n && bytes[line] != '\n')
        line++;
    if (line > 0 && line < n && bytes[line - 1] == '\r')
        line--;
    if (!wrong && got < 0)
        wrong = "cannot be read";
    else if (!wrong && line > lobby_turn_secret_max)
        wrong = "holds a line longer than 256 bytes";
    else if (!wrong && line == 0)
        wrong = "is empty";
    if (wrong) {
        snprintf(why, why_size, "the TURN secret %s %s", path, wrong);
        return false;
    }
    memcpy(ice->secret, bytes, line);
    ice->secret_size = line;
    return true;
}

int64_t server_unix_seconds(void *)
{
    return static_cast<int64_t>(time(nullptr));
}
