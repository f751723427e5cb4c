// transport.h -- what carries a network match's datagrams between machines: a plain record of
// functions that ENet, the simulated network and transports to come fill in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rollback/packet.h"

enum net_event_kind {
    net_nothing,   // nothing happened within the wait
    net_connected, // a peer can be sent to (one who joins hears this of its host once)
    net_received,  // a datagram came
    net_gone,      // a peer disconnected or timed out
};

// One thing the transport reports.  Peers are numbered by the transport: a
// host sees one number per machine that comes, one who joins sees its host.
struct net_event {
    net_event_kind kind;
    int peer;                  // which peer
    uint8_t bytes[packet_max]; // the datagram's first bytes
    size_t size;               // its whole size (more than packet_max: nothing a match sends)
    char address[64];          // the peer as lines name it ("1.2.3.4:5678")
};

// A transport: its functions, each given context.  Every time is the
// transport's own clock in µs (the steady clock, or a simulated one), which
// the session that plays over it uses too.
struct transport {
    void *context;
    // Sends a datagram to a peer: reliable ones arrive, in order; the others
    // at most once, and never older than one that came before.  False when
    // the peer is unknown or the datagram cannot be queued.
    bool (*send)(void *context, int peer, bool reliable, const uint8_t *bytes, size_t size);
    // Waits until the clock reads until_us for one event, doing the
    // transport's own work (resending, acknowledging) meanwhile; returns at
    // once with what has arrived already.  A time past gives only that.
    void (*wait)(void *context, int64_t until_us, net_event *ev);
    // The transport's clock, µs.
    int64_t (*now_us)(void *context);
    // Sends what is queued now.
    void (*flush)(void *context);
    // Lets a peer go (one who must not play here), after what was sent to it.
    void (*drop)(void *context, int peer);
};

// Encodes a packet and sends it to a peer, as transport.send.
bool net_send_packet(const transport &t, int peer, const net_packet &p, bool reliable);
