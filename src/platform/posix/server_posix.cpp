// server_posix.cpp -- the match server's UDP and TCP sockets, one poll loop over them and the
// signals that end it.
#include "platform/posix/server_posix.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// One TCP connection: what it sent that is not yet a whole frame, and what
// waits to be sent to it.
struct connection {
    int fd = -1;
    lobby_address peer;
    int64_t opened_ms = 0;
    int64_t heard_ms = 0;
    bool spoke = false; // a whole frame came
    size_t in_size = 0;
    uint8_t in[2 + lobby_message_max];
    size_t out_size = 0;
    uint8_t out[server_out_size];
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
    c->fd = -1;
    c->in_size = c->out_size = 0;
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
        if (c->fd < 0 || c->peer.ip != out.to.at.ip || c->peer.port != out.to.at.port ||
            c->out_size + 2 + out.size > server_out_size)
            continue;
        c->out[c->out_size] = static_cast<uint8_t>(out.size >> 8);
        c->out[c->out_size + 1] = static_cast<uint8_t>(out.size);
        memcpy(c->out + c->out_size + 2, out.bytes, out.size);
        c->out_size += 2 + out.size;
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
        connection *free = nullptr;
        int same = 0;
        for (connection &c : t->connections) {
            if (c.fd < 0 && !free)
                free = &c;
            same += c.fd >= 0 && c.peer.ip == peer.ip;
        }
        if (!free || same >= server_connections_per_address) {
            close(fd);
            continue;
        }
        free->fd = fd;
        free->peer = peer;
        free->opened_ms = free->heard_ms = now_ms();
        free->spoke = false;
    }
}

// What a connection sent: whole frames to the rooms; a frame longer than
// any message (or empty) ends it, as does its end.
void read_connection(const server_sockets &s, server_tables *t, connection *c, lobby_state *rooms,
                     lobby_sends *sends)
{
    uint16_t link = static_cast<uint16_t>(c - t->connections + 1);
    for (int reads = 0; reads < 16 && c->fd >= 0; reads++) {
        ssize_t got = read(c->fd, c->in + c->in_size, sizeof c->in - c->in_size);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return close_connection(c);
        if (got < 0)
            return;
        c->in_size += static_cast<size_t>(got);
        while (c->fd >= 0 && c->in_size >= 2) {
            size_t length = static_cast<size_t>(c->in[0] << 8 | c->in[1]);
            if (length == 0 || length > lobby_message_max)
                return close_connection(c);
            if (c->in_size < 2 + length)
                break;
            c->spoke = true;
            c->heard_ms = now_ms();
            lobby_receive(rooms, {c->peer, link}, c->in + 2, length, c->heard_ms, sends);
            send_all(s, t, *sends);
            memmove(c->in, c->in + 2 + length, c->in_size - 2 - length);
            c->in_size -= 2 + length;
        }
    }
}

void write_connection(connection *c)
{
    ssize_t put = write(c->fd, c->out, c->out_size);
    if (put < 0 && errno != EAGAIN && errno != EINTR)
        return close_connection(c);
    if (put > 0) {
        memmove(c->out, c->out + put, c->out_size - static_cast<size_t>(put));
        c->out_size -= static_cast<size_t>(put);
    }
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
            *out = {udp, tcp, bound};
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
            t->polled[n++] = {c.fd, static_cast<short>(POLLIN | (c.out_size ? POLLOUT : 0)), 0};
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
                write_connection(c);
        }
        int64_t now = now_ms();
        for (connection &c : t->connections)
            if (c.fd >= 0 && ((!c.spoke && now - c.opened_ms > server_silent_ms) ||
                              now - c.heard_ms > server_idle_ms))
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
