// discovery.h -- how a game finds, on its own network, a host that waits for an opponent: the
// query one who would join broadcasts, a host's answer, their one checked decoder, and the choices
// each side makes.
#pragma once

#include <cstddef>
#include <cstdint>

// The UDP port hosts hear queries on, whatever port their game waits on:
// the neighbour of the game's own 7788.
constexpr uint16_t lan_port = 7790;

// Every query and every answer is this long, so that an answer is never
// longer than the query it answers.
constexpr size_t lan_message_size = 18;

// The longest wait an answer can tell: about 24 days (a host that has waited
// longer says this much).
constexpr uint32_t lan_waited_max_ms = 0x7fffffff;

enum lan_kind : uint8_t {
    lan_query = 1,  // one who would join: which hosts wait?
    lan_answer = 2, // a host: I wait, on this port, for so long
};

// One message, read.
struct lan_message {
    uint8_t kind;     // a lan_kind
    uint16_t version; // the sender's protocol version, 1 or more
    uint32_t nonce;   // drawn by one who asks, given back in the answer
    uint16_t port;    // an answer: the UDP port the host's game waits on, 1..65535; a query: 0
    uint32_t
        waited_ms; // an answer: how long the host has waited, up to lan_waited_max_ms; a query: 0
};

// Writes a message into out, lan_message_size bytes.
void lan_encode(const lan_message &m, uint8_t out[lan_message_size]);

// Reads a datagram that came from anyone, trusting nothing: its size, its
// magic, its kind, and every field against what the kind allows.  False for
// anything else, and m then means nothing.  Every datagram discovery
// receives passes through here.
bool lan_decode(const uint8_t *bytes, size_t size, lan_message *m);

// A host's answer to a datagram: true, with the answer in out, when it is a
// query (of any version: the one who asks picks its own), false for
// anything else.  The host waits on game_port, and has for waited_ms
// (more is told as lan_waited_max_ms).
bool lan_answer_to(const uint8_t *bytes, size_t size, uint16_t game_port, uint64_t waited_ms,
                   uint8_t out[lan_message_size]);

// How often a host answers, whoever asks: at most lan_answers_per_second
// in each second (µs on the host's clock), so that a flood of queries
// brings out no more than that.
constexpr int lan_answers_per_second = 20;
struct lan_rate {
    int64_t second_start_us;
    int answered;
};
// Whether one more answer may go at now_us; counts it when it may.
bool lan_rate_take(lan_rate *r, int64_t now_us);

// A host found: its IPv4 address (host order), its game's port, and when it
// began to wait, on the clock of the one who asked (µs).
struct lan_host {
    bool found;
    uint32_t address;
    uint16_t port;
    int64_t waiting_since_us;
};

// One who asked takes a datagram that came from address at now_us: an
// answer to its own query (nonce), of its own protocol version, from a host
// that has waited longer than *best, becomes *best (the first of those that
// began alike stays).  False when *best stays as it was.
bool lan_take_answer(const uint8_t *bytes, size_t size, uint32_t nonce, uint32_t address,
                     int64_t now_us, lan_host *best);
