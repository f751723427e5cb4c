// page_standin.h -- a member of the match server that speaks plain datagrams, as a web page does,
// but over UDP (no WebSocket needed): the lobby client saying so, the datagram link through the
// relay, the driver and a session with random keys, for tests against the desktop's programs.
#pragma once

#include <cstdint>

struct page_standin_options {
    bool hosting = false;
    const char *code = nullptr; // one who joins: the room's code (upper case) or "any"
    const char *server = "127.0.0.1";
    uint16_t server_port = 0;
    int32_t ticks = 600;    // the match ends after this many confirmed ticks
    uint32_t keys_seed = 1; // random keys for its box
};

// Plays one side of a match through the server: a host prints "code CODE"
// first, both print the confirmed score lines and "state HEX at tick N"
// last, as softcourt_match does.  Returns the exit status: 0 after a clean
// end, 1 after one line on standard error ("page_standin: ...", or the
// driver's own).  The ballistics table must be loaded.
int run_page_standin(const page_standin_options &opt);
