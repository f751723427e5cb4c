// stranger.h -- a stranger at a host, played by a test over this machine's loopback: ENet's own
// datagrams written by hand from a UDP socket on an address of its own (127.0.0.x), as no ENet
// client would send them: knocks never completed, connections that never say hello, and messages
// far longer than the game's.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

struct stranger {
    int fd = -1;
    sockaddr_in host{};
    uint32_t knocks = 0;     // connect requests sent, each its own connect ID
    uint16_t peer = 0xFFF;   // the host's peer for the last knock it answered
    uint8_t session = 0;     // and the session the host expects of it
    bool connected = false;  // an answer acknowledged: the host holds a connection
    uint16_t reliable = 0;   // the connection's last reliable sequence number
    uint16_t unreliable = 0; // and its last on the inputs' channel
    uint8_t key[4] = {};     // the connection's number, in its checksums
};

// A stranger on address from (a loopback address, "127.0.0.x") at the host
// on this UDP port of 127.0.0.1.  False, a failure noted, without its socket.
bool stranger_open(stranger *s, const char *from, uint16_t port);

// Sends count connect requests, each a knock of its own, and reads what
// came back: with complete, the host's answers are acknowledged, so that
// every knock it answered holds a connection that never says hello.
void stranger_knock(stranger *s, int count, bool complete);

// Knocks until the host holds a connection, at most wait_ms.
bool stranger_connect(stranger *s, int wait_ms);

// Sends bytes on the connection as one reliable message on the game's
// reliable channel: in one datagram up to 1 200 bytes, otherwise in ENet's
// fragments, of which only the first sent_bytes go (all: 0).  Needs no
// acknowledgement, and so sends at once.
void stranger_send(stranger *s, const uint8_t *bytes, size_t size, size_t sent_bytes = 0);

// Sends bytes on the connection as one message on the game's channel for
// inputs (unreliable, sequenced): its own datagram, never waiting on the
// reliable channel.
void stranger_send_input(stranger *s, const uint8_t *bytes, size_t size);

// Sends datagrams full of empty reliable messages on the connection.
void stranger_send_empty(stranger *s, int datagrams);

void stranger_close(stranger *s);
