// server_watch.h -- a spectator of a match met through the match server, for the window and the
// headless program alike: its socket to the server, the following kept up, and the lines that
// say why it ended.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lobby/watch.h"

struct watch_link;

// A spectator's side: its socket to the server and what it follows.
struct watch_side {
    watch_link *l;
    lobby_watcher w;
};

// Opens a UDP socket of its own for the server at server:server_port and
// starts asking to watch the room of code (upper case).  False with the
// reason in why when the server's name cannot be resolved or no port had.
bool watch_open(watch_side *s, const char *server, uint16_t server_port, const char *code,
                char *why, size_t why_size);

// The spectator's clock (µs), a steady one.
int64_t watch_clock_us();

// What the server sent read (up to a bounded number of datagrams), and what
// is due sent.  False once the watcher is no longer on.
bool watch_upkeep(watch_side *s);

// Waits up to wait_us for the server to send something.
void watch_wait(watch_side *s, int64_t wait_us);

// Why a spectator ended otherwise than with the whole match, in one line on
// standard error after the program's name; server and its port name the
// server that did not answer.
void say_watch_end(const char *program, const char *server, uint16_t server_port,
                   const lobby_watcher &w);

// The seat given back (best-effort) and the socket closed.
void watch_close(watch_side *s);
