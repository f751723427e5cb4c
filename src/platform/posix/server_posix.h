// server_posix.h -- the match server's sockets: UDP and TCP on one port, and the loop that hands
// what arrives on them to the rooms and sends their answers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lobby/lobby.h"

// TCP, for networks where UDP cannot reach the server: each frame is a
// message of lobby/message.h after its length in two bytes, high first.
// The same port answers HTTP (a request begins with a capital letter, a
// frame with a length below 256): the page's files with --web, and at /ws a
// WebSocket whose every binary message is one lobby message.  The limits
// hold for every kind of connection alike; a request's head must be whole
// within server_silent_ms of its connection (or of the answer before it).
constexpr int server_connections = 256;           // connections at once, from everyone
constexpr int server_connections_per_address = 8; // from one address: a browser's six
                                                  // for a page, and its pages' WebSockets
constexpr int64_t server_silent_ms = 5000;        // closed if no whole frame within this
constexpr int64_t server_idle_ms = 60000;         // closed after this long without a frame
constexpr size_t server_out_size = 8192;          // unsent bytes a connection may hold; a
                                                  // relayed frame that finds no room is dropped
constexpr int64_t server_linger_ms = 2000;        // an HTTP refusal waits this long at most for
                                                  // the client to stop sending, then closes

// Proxies in front (--proxy ADDRESS, nginx carrying TLS): an HTTP request
// from one of these addresses is the client's whose address it names in its
// X-Forwarded-For's last entry, and is refused (400) without one.  That
// client's connections count against its own address's share while one of
// its requests is answered or its WebSocket is open; between requests a
// proxy's connection counts for no one, its proxy's connections are bound by
// server_connections only, and what it sends framed counts as its own.
constexpr int server_proxies_max = 8;

// The two sockets, open and bound, and what the TCP port trusts.
struct server_sockets {
    int udp = -1;
    int tcp = -1;
    uint16_t port = 0;
    int web = -1; // the page's folder (--web), or -1: no page
    uint32_t proxy[server_proxies_max] = {};
    int proxies = 0;
};

// Opens the folder whose files the server's HTTP gives (--web).  False with
// the reason in why.
bool open_web_folder(const char *path, server_sockets *s, char *why, size_t why_size);

// Reads the secret shared with the TURN server from a file: a regular file
// that only its owner and group may read (anyone else could make TURN
// credentials with it), its first line, 1 to lobby_turn_secret_max bytes.
// False with the reason in why.
bool read_turn_secret(const char *path, lobby_ice_config *ice, char *why, size_t why_size);

// The wall clock in unix seconds, for the TURN credentials' expiry.
int64_t server_unix_seconds(void *unused);

// Opens UDP and TCP on port on every IPv4 address of the machine (port 0:
// the same free port for both).  False with the reason, in one line without
// its line break, in why.
bool open_server(uint16_t port, server_sockets *out, char *why, size_t why_size);

// Fills bytes from the kernel's random source (getrandom); false if it gives none.
bool server_random_works();
void server_random(void *unused, uint8_t *bytes, size_t size);

// Serves the rooms until SIGTERM or SIGINT (which it blocks and waits on
// with the sockets).  False, with the reason in why, if it cannot start.
bool serve(server_sockets *sockets, lobby_state *rooms, char *why, size_t why_size);
