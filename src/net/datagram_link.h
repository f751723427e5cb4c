// datagram_link.h -- the transport over plain datagrams that may be lost, duplicated or reordered
// (a web page's data channel, the match server's relay): the session's packets behind a small
// header, the reliable ones numbered, acknowledged and sent again, and the one decoder of frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/transport.h"
#include "rollback/packet.h"

// What carries the frames: one datagram at a time, as it is, each way.
struct datagram_carrier {
    void *context;
    // Sends one datagram as it is; false: not now (it counts as lost).
    bool (*send)(void *context, const uint8_t *bytes, size_t size);
    // One datagram that arrived by the clock's until_us (at once if that is
    // past) into bytes; its size, 0: none.  One longer than capacity is
    // taken and dropped, and 0 returned.
    size_t (*receive)(void *context, int64_t until_us, uint8_t *bytes, size_t capacity);
    // The carrier's clock, µs.
    int64_t (*now_us)(void *context);
};

// A frame: its kind, then the sequence number and the acknowledgement, each
// 16 bits low byte first, then for data the session's packet as it is.
enum datagram_kind : uint8_t {
    frame_reliable = 0xD1,   // a reliable packet: seq numbers it among the reliable ones
    frame_unreliable = 0xD2, // an unreliable one: seq numbers it among those
    frame_ack = 0xD3,        // nothing but the acknowledgement
    frame_bye = 0xD4,        // goodbye: seq is how many reliable packets the sender sent
};

constexpr size_t datagram_header_size = 5;
// The longest frame: the header and the longest packet.
constexpr size_t datagram_frame_max = datagram_header_size + packet_max;

// One frame, read.
struct datagram_frame {
    uint8_t kind;
    uint16_t seq;
    uint16_t ack;           // reliable packets the sender has taken from us, all in a row
    const uint8_t *payload; // data: the packet, 1..packet_max bytes, pointing into the frame
    size_t payload_size;
};

// Writes a frame into out (at least datagram_frame_max bytes); its length.
size_t encode_datagram_frame(const datagram_frame &f, uint8_t *out);

// Reads a datagram from the carrier, trusting nothing: its size, its kind,
// and a payload of 1..packet_max bytes for data and none for the others.
// False for anything else, and out then means nothing.  Every frame a
// link receives passes through here.
bool decode_datagram_frame(const uint8_t *bytes, size_t size, datagram_frame *out);

// Reliable packets on their way at most, unacknowledged: with one more to
// send the transport's send says no.
constexpr int datagram_window = 32;
// A reliable packet unacknowledged this long is sent again (µs).
constexpr int64_t datagram_resend_us = 100000;
// Frames taken from the carrier at most in one wait: a flood cannot hold
// the caller for ever.
constexpr int datagram_frames_per_wait = 64;
// A goodbye is heard once every reliable packet sent before it has come,
// or this long after it came (µs), whichever is sooner.
constexpr int64_t datagram_bye_linger_us = 1000000;
// How many times the goodbye goes out.
constexpr int datagram_bye_times = 3;

// What a link counts, for the books.
struct datagram_counts {
    uint64_t frames_sent, bytes_sent, frames_received, bytes_received;
    uint64_t resent;    // reliable packets sent again
    uint64_t malformed; // datagrams the decoder refused, or of no sense here (an ack of nothing)
    uint64_t dropped;   // frames well formed but of no use: duplicates, too old, too far ahead
};

// One reliable packet, sent and not yet acknowledged, or come early.
struct datagram_slot {
    bool used;
    uint8_t size;
    int64_t sent_us; // sender's: when it last went out
    uint8_t bytes[packet_max];
};

struct datagram_link {
    datagram_carrier c;
    bool hosting;
    bool connected; // a host: the peer's first frame came (one who joins: from the start)
    bool told;      // net_connected reported
    bool closed;    // datagram_link_close called, or the goodbye reported: nothing more
    // Reliable packets sent: numbered from 0, [out_base, out_next) awaiting
    // their acknowledgement, in out[number % datagram_window].
    uint32_t out_base, out_next;
    datagram_slot out[datagram_window];
    uint32_t unreliable_next; // the number of the next unreliable packet sent
    // Reliable packets taken: in_next is the next to deliver, those after it
    // that came early wait in in[number % datagram_window].
    uint32_t in_next;
    datagram_slot in[datagram_window];
    uint32_t unreliable_in; // no unreliable packet numbered below this is delivered
    // The first frame a host heard, held while its net_connected is reported.
    uint8_t held[datagram_frame_max];
    size_t held_size;
    // The peer's goodbye: heard at bye_us, after bye_count reliable packets.
    bool bye;
    uint32_t bye_count;
    int64_t bye_us;
    datagram_counts counts;
};

// Starts a link over carrier c: a host hears net_connected with its peer's
// first frame; one who joins counts its host connected at once (its first
// wait reports it).
void datagram_link_start(datagram_link *l, datagram_carrier c, bool hosting);

// The link as a transport.  Its one peer is always 0; its wait takes frames,
// acknowledges and sends again meanwhile; flush has nothing to do (frames go
// at once); drop says goodbye.
transport datagram_transport(datagram_link *l);

// The goodbye, sent datagram_bye_times: the other side hears net_gone.
// After it the link sends and reports nothing.
void datagram_link_close(datagram_link *l);

// Whether every reliable packet sent has been acknowledged.
bool datagram_link_settled(const datagram_link &l);
