// net_window_web_sdl.h -- a match against a friend in a web page: the match server's room over the
// page's WebSocket, the match over the server's relay, a step at each of the browser's frames.
#pragma once

#include <cstddef>
#include <cstdint>

struct platform_loop;

// What the page asked for, and how the match is to end.
struct web_friend_request {
    bool hosting;     // a room of its own (its code told), or one joined
    char code[8];     // one who joins: the room's code as typed, or "any" for the quick match
    int32_t ticks;    // end the match after this many confirmed ticks (?ticks=N); 0: played on
    bool random;      // a random player at this machine's keys (?keys=random:SEED)
    uint32_t seed;    //   its seed
    char server[256]; // HOST:PORT the page came from, for the line of a server that does not answer
};

// Starts asking the match server, over the page's WebSocket (open already),
// for a room or to join one (a code in either case: one that is none is
// one line, and the end at the next step, status 1).  Called once, when
// the page says so.
void web_friend_start(const web_friend_request &r, platform_loop *loop);

// Whether a match against a friend has been started.
bool web_friend_on();

// One step at a browser's frame, never waiting: the server's messages
// read, the room kept, the match met and played, its frames at the
// session's pace, drawn and shown as the desktop window shows them.
// table_ready: the match may begin (its table is in).  Returns -1 while
// the match goes on, then once the exit status (0 after a clean end, 1
// after the one line that says why).
int web_friend_step(bool table_ready);

// The page is going away: the peer told goodbye, the room let go.
void web_friend_leave();

// The page's WebSocket to the match server it came from (page.js), for a
// match against a friend and for watching alike: one message sent (false:
// not now); one that came taken into into: its size, 0 when none waits, -1
// when it was longer than capacity (taken and dropped).
bool page_socket_send(const uint8_t *bytes, size_t size);
int page_socket_take(uint8_t *into, size_t capacity);
