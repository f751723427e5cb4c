// udp_relay.h -- a relay on this machine's loopback between one who joins and a host: it carries
// every datagram both ways, keeps what it carried, and sends an earlier match's datagrams again
// into a later one, from the same addresses, as someone who captured them would.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using datagram = std::vector<uint8_t>;

struct udp_relay {
    int front = -1;       // on the relay's port: one who joins sends here
    int back = -1;        // sends to the host from its own port: the joiner's address, to the host;
                          // it carries back what the host sends there, and nobody else's
    sockaddr_in host{};   // the host, on the loopback
    sockaddr_in joiner{}; // the last address one who joins sent from
    bool joiner_known = false;
    // What the relay carried since the last relay_keep: to the host, to the joiner.
    std::vector<datagram> to_host, to_joiner;
    // Sent again once replay_after datagrams were carried to the host since
    // relay_keep, each to the side it first went to; then forgotten.
    std::vector<datagram> replay_to_host, replay_to_joiner;
    std::atomic<size_t> replay_after{0};
    size_t replayed = 0; // datagrams sent again, both ways
    std::atomic<bool> stop{false};
    std::atomic<bool> keep{false}; // asked: what was carried becomes the replay
    std::thread thread;
};

// Starts a relay on two free ports of the loopback towards a host on
// host_port.  The port one who joins must join (0: none could be had).
uint16_t relay_start(udp_relay *r, uint16_t host_port);

// As relay_start, with front the socket one who joins sends to, bound
// already (in a network namespace of its own, say): the relay owns it.
uint16_t relay_start_at(udp_relay *r, int front, uint16_t host_port);

// Between two matches: what the relay carried becomes what it sends again
// into the next match, once it has carried after datagrams to the host.
void relay_keep(udp_relay *r, size_t after);

// Stops the relay and lets go of its ports.
void relay_stop(udp_relay *r);
