// session.h -- the rollback session: one machine's side of a network match, with no sockets.
//
// Each machine acts on its own box's input at once, in the very next tick,
// whatever the latency, and predicts the other box's (the last input it knows
// of it, held on).  When the real input arrives and differs from the
// prediction, the match is put back to the tick it first differed at and
// played again to the present.  A tick whose inputs from both sides are known
// and played is confirmed: only confirmed ticks print score lines, go into a
// record and are compared between the machines.
//
// The session knows nothing of sockets: what it would send it leaves in its
// outbox, and what arrives is handed to it as bytes.  A real transport, a
// browser's, or the simulated network of the tests carry them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "audio/mixer.h"
#include "game/game.h"
#include "game/shared_match.h"
#include "rollback/packet.h"

struct record_writer;

// The furthest a match is put back: a side that would run further ahead of
// the other side's last known input waits instead.
constexpr int32_t rollback_max = 8;

// Ticks the session keeps inputs, snapshots and what each tick did for
// (a power of two, more than the furthest rewind and every unconfirmed input).
constexpr int32_t session_ring = 64;

// Confirmed ticks between two comparisons of the match's fingerprint.
constexpr int32_t checksum_every = 60;

// Microseconds of one tick at full speed.
constexpr int64_t tick_us = 15000;

// Why a packet was not used.
enum drop_reason {
    drop_malformed,     // decode_packet refused it
    drop_too_old,       // carried nothing the session still needed
    drop_too_far_ahead, // spoke of ticks the other side cannot have reached
    drop_contradicts,   // an input for a tick differing from the one already known
    drop_unexpected,    // a kind that has no place in a match under way
    drop_stranger,      // from another address than the peer's (counted by the transport's side)
    drop_reasons
};

enum session_status : uint8_t {
    session_playing,  // ticks go on
    session_over,     // the match ended at end_tick on both sides, cleanly
    session_disagree, // the two games' fingerprints differed (disagree_tick)
};

// What a session has done, for the tests and the figures.
struct session_stats {
    int64_t ticks;            // ticks played for the first time
    int64_t predicted;        // of those, played with the other side's input predicted
    int64_t rewinds;          // times the match was put back
    int64_t resimulated;      // ticks played again after a rewind
    int32_t longest_rewind;   // the most ticks played again at once
    int64_t waits;            // frames that played no tick: too far ahead of the other side
    int64_t slowed_frames;    // frames made longer to let the other side catch up
    int64_t sounds_late;      // sounds first heard on a tick played again
    int64_t packets_sent;     // packets put in the outbox
    int64_t bytes_sent;       // their bytes, as encode_packet wrote them
    int64_t packets_received; // packets used
    int64_t dropped[drop_reasons];
    int64_t checksums_compared;
};

// A packet for the transport.
struct outgoing_packet {
    uint8_t bytes[packet_max];
    uint8_t size;
    uint8_t reliable; // the handshake, fingerprints and the end: must arrive, in order
};

constexpr int outbox_size = 16;

struct rollback_session {
    uint8_t side;   // the box this machine plays, 1 (joins) or 2 (hosts)
    uint32_t seed;  // the shared seed
    uint64_t match; // the match's identity, which every packet sent carries
    game g;         // the match at the newest tick played, predictions included: what is shown
    session_status status;
    FILE *score_lines;     // where confirmed score lines go; null: nowhere
    record_writer *record; // where confirmed inputs go; null: nowhere

    int32_t tick;         // ticks played: the next tick to play
    int32_t confirmed;    // ticks confirmed: played with both sides' real inputs
    int32_t remote_known; // the other side's inputs known for every tick before this
    int32_t acked;        // this side's inputs the other side has, every tick before this
    int32_t end_tick;     // the match stops after this many ticks (INT32_MAX: no end yet)
    int32_t disagree_tick;
    bool bye_sent, bye_received;

    // By tick modulo session_ring.
    uint8_t local_input[session_ring];
    int32_t remote_tick[session_ring]; // which tick remote_input holds (-1: none)
    uint8_t remote_input[session_ring];
    uint8_t used_remote[session_ring];   // the other side's input the tick was last played with
    match_state before[session_ring];    // the match before the tick
    char line[session_ring][32];         // the score line the tick printed, or ""
    uint8_t heard[session_ring];         // the sounds of the tick started (held_starts bits)
    int64_t first_sent_us[session_ring]; // when this side's input for the tick was first sent

    // Time: the round trip, and where the other side was by its last packet.
    int64_t rtt_us;
    int32_t remote_tick_seen; // the other side's ticks played, by its last packet
    int64_t remote_seen_us;   // when that packet came
    int32_t remote_advantage_ms;
    int64_t last_heard_us;
    int64_t last_frame_us; // when this side's last frame was played

    // Fingerprints after confirmed ticks, this side's and the other's, kept
    // until the other arrives.
    struct fingerprint_note {
        int32_t tick; // -1: none
        uint64_t hash;
    } mine[8], theirs[8];

    outgoing_packet outbox[outbox_size];
    int32_t outbox_count;
    session_stats stats;
};

// Starts one side of a match: side is the box this machine plays, seed and
// match the shared seed and the match's identity the handshake agreed on,
// now_us the session's clock.  The ballistics table must be loaded.  Called
// once both machines are in.
void session_start(rollback_session *s, uint8_t side, uint32_t seed, uint64_t match,
                   int64_t now_us);

// Hands the session one packet from the other side, as it came.  Anything
// malformed or out of place is dropped and counted.  A packet of another
// match never gets here: the driver turns it away (packet_of_another_match).
void session_receive(rollback_session *s, const uint8_t *bytes, size_t size, int64_t now_us);

// One frame of the match: takes this side's input (command_plus ...), puts the
// match back and plays it again if an input of the other side proved a
// prediction wrong, plays the next tick unless too far ahead of the other
// side (then it waits: returns false), confirms what it can (score lines,
// record, fingerprints) and leaves a packet of inputs in the outbox.  Sounds
// of a tick are started when it is first played, and held back when it is
// played again.  Called once per frame, at the frame's time.
bool session_advance(rollback_session *s, uint8_t input, int64_t now_us);

// How long the frame that starts now should last: a tick, or a little more
// when this side is ahead of the other, so that the two stay within a couple
// of ticks of each other without either ever freezing.
int64_t session_frame_us(const rollback_session &s, int64_t now_us);

// Ends the match after tick end (at most the ticks played): no tick beyond
// it is played; the session says goodbye once both sides have everything up
// to it.  Called for Escape (end: s->tick) and for a tick limit.
void session_end_at(rollback_session *s, int32_t end);

// Whether the match is over: ended cleanly on both sides, or disagreeing.
bool session_finished(const rollback_session &s);

// Microseconds since the last packet from the other side (since the start,
// before the first).  A window dims after 3 s; the match is lost after 10 s.
int64_t session_silent_us(const rollback_session &s, int64_t now_us);

// Takes the oldest packet from the outbox; false when it is empty.
bool session_take_packet(rollback_session *s, outgoing_packet *out);

// Counts a packet that never reached the session (the transport's own drops).
void session_count_drop(rollback_session *s, drop_reason why);

// The fingerprint of the match after tick n, for n from the ticks still kept
// (s->tick - session_ring < n <= s->tick).
uint64_t session_hash_at(rollback_session *s, int32_t n);

// The inputs of both boxes for tick t, box 1's and box 2's, as last played.
void session_inputs(const rollback_session &s, int32_t t, uint8_t *input1, uint8_t *input2);
