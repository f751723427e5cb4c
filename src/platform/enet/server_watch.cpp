// server_watch.cpp -- a spectator's plain UDP socket to the match server, its upkeep and its
// ending lines.
#include "platform/enet/server_watch.h"

#include <enet/enet.h>

#include <chrono>
#include <cstdio>

#include "lobby/client.h"

// Carries datagrams between a lobby_watcher, which decides what to send and when the following
// ends, and one non-blocking socket. watch_open must succeed before watch_upkeep or watch_wait,
// since both use the link unchecked. watch_wait reads nothing: what wakes it stays in the socket
// for the next watch_upkeep. The watcher's times are in milliseconds, taken from the microsecond
// clock here.
struct watch_link {
    ENetSocket socket;
    ENetAddress server;
};

namespace
{

// The most datagrams read in one upkeep, so that a flood cannot hold the
// spectator's frames.
constexpr int reads_per_upkeep = 64;

} // namespace

int64_t watch_clock_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool watch_open(watch_side *s, const char *server, uint16_t server_port, const char *code,
                char *why, size_t why_size)
{
    // Cleared before anything can fail, so that watch_close after a failed open finds no link and
    // returns.
    s->l = nullptr;
    if (enet_initialize() != 0) {
        snprintf(why, why_size, "the network cannot be started");
        return false;
    }
    ENetAddress at{};
    if (enet_address_set_host(&at, server) != 0) {
        snprintf(why, why_size, "no such host");
        return false;
    }
    at.port = server_port;
    ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    // The port stays 0, so the system picks a free one.
    ENetAddress any{};
    any.host = ENET_HOST_ANY;
    if (socket == ENET_SOCKET_NULL || enet_socket_bind(socket, &any) != 0 ||
        enet_socket_set_option(socket, ENET_SOCKOPT_NONBLOCK, 1) != 0) {
        if (socket != ENET_SOCKET_NULL)
            enet_socket_destroy(socket);
        snprintf(why, why_size, "no UDP port could be had");
        return false;
    }
    s->l = new watch_link{socket, at};
    lobby_watcher_start(&s->w, code, watch_clock_us() / 1000);
    return true;
}

bool watch_upkeep(watch_side *s)
{
    uint8_t b[lobby_message_max + 1]; // one more: a longer datagram is seen as such
    int64_t now = watch_clock_us() / 1000;
    for (int i = 0; i < reads_per_upkeep; i++) {
        ENetAddress from{};
        ENetBuffer buffer{b, sizeof b};
        int got = enet_socket_receive(s->l->socket, &from, &buffer, 1);
        // The socket does not block: 0 means nothing is waiting, and a negative result is an
        // error; either ends the reading.
        if (got <= 0)
            break;
        // Only the server's, and none longer than its longest.
        if (from.host != s->l->server.host || from.port != s->l->server.port ||
            static_cast<size_t>(got) > lobby_message_max)
            continue;
        lobby_watcher_read(&s->w, b, static_cast<size_t>(got), now);
    }
    // Asked after the reading, so that what just came counts; b is free to be written over by
    // then.
    if (size_t n = lobby_watcher_due(&s->w, now, b)) {
        ENetBuffer buffer{b, n};
        enet_socket_send(s->l->socket, &s->l->server, &buffer, 1);
    }
    return lobby_watcher_on(s->w);
}

void watch_wait(watch_side *s, int64_t wait_us)
{
    enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
    // Rounded up to whole milliseconds: 1500 µs waits 2 ms, and 1 µs waits 1 ms, not 0, which
    // would make a caller's loop spin. Zero or less only polls.
    enet_socket_wait(s->l->socket, &condition,
                     static_cast<enet_uint32>(wait_us > 0 ? (wait_us + 999) / 1000 : 0));
}

void say_watch_end(const char *program, const char *server, uint16_t server_port,
                   const lobby_watcher &w)
{
    char at[300], words[400];
    snprintf(at, sizeof at, "%s:%u", server, server_port);
    lobby_watch_end_words(w, at, words, sizeof words);
    fprintf(stderr, "%s: %s\n", program, words);
}

void watch_close(watch_side *s)
{
    if (!s->l)
        return;
    uint8_t b[lobby_message_max];
    // Sent once, with no wait for an answer, while the socket still exists.
    if (size_t n = lobby_watcher_leave(s->w, b)) {
        ENetBuffer buffer{b, n};
        enet_socket_send(s->l->socket, &s->l->server, &buffer, 1);
    }
    enet_socket_destroy(s->l->socket);
    delete s->l;
    s->l = nullptr;
}
