// sim_link.h -- a bad network on a simulated clock: delay, jitter (packets overtaking each other),
// loss and duplication, one way; machines joined by it as a transport, and a bad link put in
// front of another transport's way out.
#pragma once

#include <cstdint>

#include "net/transport.h"
#include "rollback/session.h"

struct link_options {
    int32_t delay_ms;  // one way, every packet
    int32_t jitter_ms; // and a further 0..jitter_ms each, drawn anew: later packets may overtake
    double loss;       // share of packets lost, 0..1 (reliable ones are sent again instead)
    double duplicate;  // share of unreliable packets that arrive twice
};

// Packets in flight at most; more are lost (a link that slow is not a link).
constexpr int link_capacity = 1024;

struct link_packet {
    int64_t due_us; // when it arrives
    uint32_t order; // for packets due at the same time: the order they were sent in
    int32_t to;     // the peer it is for, as the sender numbers it
    outgoing_packet packet;
};

struct sim_link {
    link_options opt;
    uint64_t rng;
    link_packet flight[link_capacity];
    int32_t count;
    uint32_t sent;
    int64_t reliable_due_us; // reliable packets arrive in the order they were sent
    int64_t packets, bytes, lost, duplicated;
};

void link_start(sim_link *l, link_options opt, uint64_t seed);

// Puts a packet for peer to on the link at now_us.
void link_send(sim_link *l, const outgoing_packet &p, int32_t to, int64_t now_us);

// Takes the next packet for peer to (-1: for anyone) that has arrived by
// now_us, the earliest first; false when none has.  *to_out, if given,
// says whom it is for.
bool link_receive(sim_link *l, int64_t now_us, int32_t to, outgoing_packet *out,
                  int32_t *to_out = nullptr);

// When the next packet for peer to (-1: anyone) arrives; INT64_MAX: none
// is on its way.
int64_t link_next_due(const sim_link &l, int32_t to = -1);

// Machines on one simulated network, each an end numbered as it is added,
// which is also how the others' transports name it ("sim:N").
constexpr int sim_max_ends = 4;

struct sim_net;

struct sim_end {
    sim_net *net;
    int32_t me;
    sim_link out;  // what this end sends, on its way to the others
    int32_t joins; // the end this one joins (-1: none), told connected at its first wait
    bool told_connected;
};

struct sim_net {
    int64_t now_us; // the clock of every end
    int32_t count;
    sim_end *ends[sim_max_ends];
};

void sim_net_start(sim_net *n, int64_t now_us);

// Adds an end whose way out is a link with these options; joins: the end
// it joins (-1: none, a host).  Returns its number.
int32_t sim_net_add(sim_net *n, sim_end *e, link_options out, uint64_t seed, int32_t joins);

// The end as a transport.  Its wait moves the network's clock on, to the
// earlier of the time asked and the next packet for it, when nothing has
// arrived: one machine waiting at a time (a test's handshake) needs no
// other clock; several machines on one clock are moved on by their caller,
// who only ever asks what is there now.  Peers are ends.
transport sim_transport(sim_end *e);

// When the next packet arrives anywhere on the network; INT64_MAX: none.
int64_t sim_net_next_due(const sim_net &n);

// A bad link in front of another transport's way out: what is sent waits on
// the link and goes out through the other transport when it arrives.
struct delayed_transport {
    transport inner;
    sim_link link;
};

void delayed_start(delayed_transport *d, transport inner, link_options opt, uint64_t seed);

// The delayed way out as a transport; the rest is the inner one's.
transport delayed(delayed_transport *d);

// Sends everything still on the link at once, as it was sent.
void delayed_release(delayed_transport *d);
