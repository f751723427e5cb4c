// packet.h -- what two machines say to each other in a network match, byte for byte, and the one
// function that reads it.
#pragma once

#include <cstddef>
#include <cstdint>

// The version of what is said here.  A peer speaking another one is told so
// in the handshake and the match does not start.
constexpr uint16_t protocol_version = 2;

enum packet_kind : uint8_t {
    packet_inputs = 1,   // a box's inputs for a run of ticks, and the sender's view of time
    packet_checksum = 2, // the fingerprint of the match after a confirmed tick
    packet_hello = 3,    // one who joins: the protocol version it speaks
    packet_welcome =
        4,             // the host's answer: the match's identity, the shared seed, the joiner's box
    packet_refuse = 5, // the host's answer: no match (another version, or already playing)
    packet_bye = 6,    // the match ends after this tick, which the sender has confirmed
    packet_disagree = 7, // the two games' fingerprints differed after this tick
};

enum refuse_reason : uint8_t {
    refused_version = 1, // the joiner speaks another protocol version
    refused_busy = 2,    // the host is already playing a match
};

// Most inputs one packet carries: every input the other side has not yet
// confirmed, which the session keeps to two rewinds' worth.
constexpr int max_carry = 24;

// No packet is longer.
constexpr size_t packet_max = 32;

// One packet, read.  Which fields mean something depends on the kind.
struct net_packet {
    uint8_t kind;
    // Every kind but the hello and the refusal: the match's identity, 64
    // random bits the host drew for this match and gave in its welcome.  A
    // packet of another match (an earlier one replayed at the same ports)
    // is a stranger's, whatever address it comes from.
    uint64_t match;
    // packet_inputs: ticks travel as their low 16 bits, widened by the
    // receiver against what it knows (a match never has them 32768 apart).
    uint16_t first;            // the first tick whose input is carried
    uint8_t count;             // inputs carried, 0..max_carry
    uint16_t ack;              // ticks of the receiver's inputs the sender has, all in a row
    int8_t advantage_ms;       // how far the sender thinks it is ahead of the receiver
    uint8_t inputs[max_carry]; // one box's input levels (command_plus ...), 4 bits each
    // packet_checksum, packet_bye, packet_disagree: a tick count, 0..2^31 - 1.
    uint32_t tick;
    uint64_t hash; // packet_checksum: the match's fingerprint after that tick
    // packet_hello, packet_welcome, packet_refuse
    uint16_t version; // the sender's protocol version
    uint32_t seed;    // packet_welcome: the shared seed
    uint8_t box;      // packet_welcome: the box the joiner plays, 1 or 2
    uint8_t reason;   // packet_refuse: a refuse_reason
};

// Writes a packet into out (at least packet_max bytes); returns its length.
size_t encode_packet(const net_packet &p, uint8_t *out);

// Reads a packet that came from the network, trusting nothing: the size is
// checked first, then every field against what its kind allows.  Returns
// false for anything malformed, and out then means nothing.  Every packet a
// network match receives passes through here.
bool decode_packet(const uint8_t *data, size_t size, net_packet *out);

// Whether a packet read by decode_packet is of another match than the one
// whose identity is match: it carries an identity, and not that one.  The
// hello and the refusal carry none and are of no match.
bool packet_of_another_match(const net_packet &p, uint64_t match);

// Bytes every packet costs on the wire besides what encode_packet writes:
// the IPv4 header (20), the UDP header (8), and the transport's own: ENet's
// protocol header without a sent time (2), its checksum, keyed by the
// connection, that turns away another connection's datagrams (4), and its
// command header for an unreliable sequenced send (4 + 2 + 2).
constexpr size_t wire_overhead = 20 + 8 + 2 + 4 + 8;
