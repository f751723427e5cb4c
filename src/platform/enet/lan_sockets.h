// lan_sockets.h -- discovery over the machine's own UDP sockets: a host that answers the queries
// of its network while it waits, and one who would join looking for it by broadcast.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/discovery.h"
#include "net/handshake.h"

// A host's ear for queries, open while it waits for an opponent.
struct lan_answerer;

// The clock discovery keeps, µs: the steady clock, as the transport's.
int64_t lan_clock_us();

// Hears queries on UDP port (every address of the machine, shared with
// other hosts on it) for a host whose game waits on game_port and has
// waited since since_us (lan_clock_us).  Null with the reason in why when
// the port cannot be had.
lan_answerer *lan_answer_open(uint16_t game_port, uint16_t port, int64_t since_us, char *why,
                              size_t why_size);

// Answers the queries that came, without waiting; anything else is read
// and left.  Called by a host between its waits for an opponent.
void lan_answer_queries(lan_answerer *a);

// Stops answering (once a match is under way) and lets go of the port.
void lan_answer_close(lan_answerer *a);

// How long one who would join looks, and how long it listens on once a
// host has answered (for others that have waited longer).
constexpr int64_t lan_search_us = 1000000;
constexpr int64_t lan_gather_us = 150000;

// Where the queries go: to port on the addresses given (IPv4, host order),
// or, with none, to 255.255.255.255 and every interface's broadcast address.
struct lan_search_options {
    uint16_t port = lan_port;
    const uint32_t *to = nullptr;
    size_t to_count = 0;
};

enum lan_search_status {
    lan_search_found,   // a host of this version waits: in host and address
    lan_search_none,    // none answered within lan_search_us
    lan_search_stopped, // the player stopped the search
    lan_search_failed,  // no query could be sent: why says so
};

struct lan_search_result {
    lan_search_status status;
    lan_host host;
    char address[16]; // the host's address, "A.B.C.D"
    char why[128];
};

// Asks a few times within lan_search_us which hosts wait, and takes, of the
// answers of this protocol version, the host that has waited longest;
// waiting.go_on is asked between the waits (at least every step_us).
lan_search_result lan_search(const lan_search_options &o, net_waiting waiting);
