// sim_link.h -- a bad network between two sessions, on a simulated clock: delay, jitter (packets
// overtaking each other), loss and duplication, one way.
#pragma once

#include <cstdint>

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

// Puts a packet on the link at now_us.
void link_send(sim_link *l, const outgoing_packet &p, int64_t now_us);

// Takes the next packet that has arrived by now_us, the earliest first;
// false when none has.
bool link_receive(sim_link *l, int64_t now_us, outgoing_packet *out);
