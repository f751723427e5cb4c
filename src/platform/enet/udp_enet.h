// udp_enet.h -- the network match's transport: datagrams over UDP through ENet, behind a small
// interface.  The core never sees it; the programs that play a network match do.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rollback/packet.h"

// One machine's end: a host listening for its opponent, or one who joined.
struct udp_link;

enum udp_event_kind {
    udp_nothing,   // nothing happened within the wait
    udp_connected, // a peer connected (the host sees each one who comes)
    udp_received,  // a packet came
    udp_gone,      // a peer disconnected or timed out
};

struct udp_event {
    udp_event_kind kind;
    int peer;                  // which peer: 0 for the one joined, the host's slot otherwise
    uint8_t bytes[packet_max]; // the packet's first bytes
    size_t size;               // its whole size (more than packet_max: nothing a match sends)
    char address[64];          // the peer's address, "1.2.3.4:5678"
};

// Listens on UDP port for those who join (on every address of the machine).
// Null with the reason in why when the port cannot be had.
udp_link *udp_host(uint16_t port, char *why, size_t why_size);

// Joins a host, waiting up to timeout_ms for it to answer.  Null with the
// reason in why when it cannot be reached.
udp_link *udp_join(const char *host, uint16_t port, uint32_t timeout_ms, char *why,
                   size_t why_size);

// Starts joining a host without waiting: the link is there at once, and
// udp_wait reports udp_connected (peer 0) once the host has answered; until
// then it knocks again whenever the host turns the knock away (it may not
// be listening yet).  Null with the reason in why when the host's name
// cannot be resolved or no UDP port can be had.  Called by a window, which
// must go on answering its player while it waits.
udp_link *udp_join_start(const char *host, uint16_t port, char *why, size_t why_size);

// Waits up to wait_ms for one event; the transport's own work (resending,
// acknowledging) is done meanwhile.
void udp_wait(udp_link *l, uint32_t wait_ms, udp_event *ev);

// Sends a packet to a peer: reliable ones arrive, in order; the others on a
// channel of their own, at most once and never older than one that came
// before.
bool udp_send(udp_link *l, int peer, bool reliable, const uint8_t *bytes, size_t size);

// Encodes a packet and sends it to a peer, as udp_send.
bool udp_send_packet(udp_link *l, int peer, const net_packet &p, bool reliable);

// Tells a peer it cannot play here (another protocol version, or the match
// is taken), sends it at once and lets the peer go.
void udp_refuse(udp_link *l, int peer, refuse_reason why);

// Sends what is queued now.
void udp_flush(udp_link *l);

// Lets a peer go (one who must not join), after what was sent to it.
void udp_drop(udp_link *l, int peer);

// What went over the wire so far: UDP datagrams and their bytes (the
// transport's headers included, IP and UDP's not).
struct udp_totals {
    uint64_t packets_sent, bytes_sent, packets_received, bytes_received;
};
udp_totals udp_traffic(const udp_link *l);

// Sends what is queued, says goodbye to every peer, waits up to linger_ms
// for them to hear it, and lets go of the port.
void udp_close(udp_link *l, uint32_t linger_ms);
