// lobby.h -- the match server's rooms: a host gets a code, a joiner gives it (or asks for
// whoever has waited longest), the two are introduced and may talk through the relay; the
// limits that keep one address, or many, from taking more than their share.  No sockets: the
// platform hands in what arrives, the time and random bytes, and sends what comes out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lobby/message.h"

// The limits, per address (an IPv4 address, whatever its ports):
constexpr int lobby_rooms_per_address = 4; // rooms it may be a member of at once
// Its budget: one message costs lobby_message_cost, a request (host, join,
// join_any) lobby_request_cost; it earns lobby_budget_per_s a second and
// keeps no more than that.  So an address sends at most 300 messages a
// second (a relayed match is about 70 each way) and at most 12 requests.
constexpr int32_t lobby_budget_per_s = 300000;
constexpr int32_t lobby_message_cost = 1000;
constexpr int32_t lobby_request_cost = 25000;
// Wrong codes: after this many within lobby_wrong_window_ms the address's
// requests are refused for lobby_refusal_ms.
constexpr int lobby_wrong_codes = 5;
constexpr int64_t lobby_wrong_window_ms = 60000;
constexpr int64_t lobby_refusal_ms = 300000;
// A host whose room nobody joined is let go after this long without a word
// from it (a waiting host keeps once a second); a room of two after this
// long without a word from either (a relayed match's members keep once a
// second, a direct match's have nothing more to say): its match and a minute.
constexpr int64_t lobby_waiting_idle_ms = 10000;
constexpr int64_t lobby_room_idle_ms = 60000;
// Addresses the server remembers (their budgets, wrong codes, rooms): sets
// of a few each, by a keyed hash; a new address takes the place of the one
// heard from least recently in its set among those in no room.
constexpr int lobby_address_sets = 2048;
constexpr int lobby_address_ways = 8;

// Where a message came from and where an answer goes: an address and port,
// and how it is reached: link 0 over UDP, n over the n-th TCP connection.
struct lobby_endpoint {
    lobby_address at;
    uint16_t link = 0;
};

struct lobby_member {
    lobby_endpoint at;  // as the server sees it
    lobby_address lan;  // as it sees itself
    uint8_t secret[16]; // random; in every message of the member's
    uint8_t speaks;     // a lobby_speech, told its peer
};

struct lobby_room_record {
    bool used = false;
    bool paired = false;
    char code[lobby_code_size] = {};
    lobby_member member[2] = {}; // the host, then the joiner
    int64_t opened_ms = 0;       // when the host asked: the longest waiting is joined first
    int64_t heard_ms = 0;        // the last word from either member
    int16_t stream = -1;         // the room's stream for its spectators, -1 while it has none
};

// Spectators.  The host streams the match's confirmed commands (lobby_stream);
// the server keeps them, run by run, in one of lobby_streams buffers of
// lobby_stream_bytes, allocated with the rest of its tables, and passes them
// on to each of the room's spectators (at most lobby_spectators_per_room,
// lobby_spectators in all, lobby_spectators_per_address from one address)
// lobby_watch_delay_ticks behind the match while it goes on, and all of
// them once it has ended.  A stream that fills is cut short there: the
// match goes on, its spectators see it to that tick and are told so.  Once
// its room has gone (the joiner may leave first) the host may still finish
// its stream within lobby_stream_grace_ms, or the stream counts as
// abandoned; then it stays lobby_stream_linger_ms for the spectators still
// watching and for latecomers, and goes.
constexpr int lobby_streams = 64;
constexpr int lobby_stream_bytes = 65536;
constexpr int lobby_stream_runs = lobby_stream_bytes / 2;
constexpr int lobby_stream_index_every = 64; // runs between two ticks of a stream's index
constexpr int lobby_spectators_per_room = 8;
constexpr int lobby_spectators_per_address = 8;
constexpr int32_t lobby_watch_delay_ticks = 200; // 3 s of 15 ms ticks
constexpr int64_t lobby_stream_grace_ms = 5000;
constexpr int64_t lobby_stream_linger_ms = 60000;
// A spectator is sent at most lobby_watch_burst chunks every
// lobby_watch_every_ms, and no further ahead of what it acknowledged than it
// said it has room for; what it did not acknowledge within
// lobby_watch_resend_ms is sent again, and one silent for
// lobby_spectator_idle_ms is let go.
constexpr int lobby_watch_burst = 4;
constexpr int64_t lobby_watch_every_ms = 50;
constexpr int64_t lobby_watch_resend_ms = 500;
constexpr int64_t lobby_spectator_idle_ms = 10000;

struct lobby_stream_record {
    bool used = false;
    int16_t room = -1;      // the room that streams it, -1 once the room has gone
    uint16_t room_was = 0;  // the room's number, for the host's last words after it
    lobby_endpoint host_at; // the room's host, who alone streams
    uint8_t host_secret[16] = {};
    char code[lobby_code_size] = {};
    bool seeded = false;
    uint32_t seed = 0;
    int32_t ticks = 0; // ticks held
    int32_t runs = 0;  // runs held, in the stream's buffer
    uint8_t state = lobby_stream_live;
    uint64_t end_hash = 0; // an ended stream's fingerprint after its ticks
    int64_t heard_ms = 0;  // its last tick, its room's end, or when it was abandoned
    // The tick each lobby_stream_index_every-th run starts at.
    int32_t index[lobby_stream_runs / lobby_stream_index_every] = {};
};

struct lobby_spectator_record {
    bool used = false;
    bool answered = false; // it has answered with its secret: its address is its own
    int16_t stream = -1;
    lobby_endpoint at;
    uint8_t secret[16] = {};
    int32_t acked = 0;                // ticks it has
    int32_t room_for = 0;             // ticks beyond them it can take
    int32_t sent = 0;                 // ticks sent it (what it has, when sent again)
    uint8_t told = lobby_stream_live; // the stream's state as last sent it
    int credit = 0;                   // chunks it may still be sent before refilled_ms moves on
    int64_t refilled_ms = 0;
    int64_t progress_ms = 0; // when it last acknowledged more, or was sent again
    int64_t told_ms = 0;     // when it was last sent an ended stream's news
    int64_t heard_ms = 0;
};

struct lobby_address_record {
    uint32_t ip = 0;
    bool used = false;
    int rooms = 0;        // rooms it is a member of
    int64_t heard_ms = 0; // its last message
    int32_t budget = 0;   // what it may still spend (lobby_message_cost a message)
    int wrong = 0;        // wrong codes since wrong_since_ms
    int64_t wrong_since_ms = 0;
    int64_t refused_until_ms = 0;
};

// What the server counts, for its tests and its operator.
struct lobby_counts {
    uint64_t malformed = 0;   // datagrams the decoder refused
    uint64_t over_budget = 0; // messages of an address that had spent its budget
    uint64_t strangers = 0;   // members' messages whose token or sender did not match
    uint64_t relayed = 0;     // datagrams carried from one member to the other
    uint64_t rooms_opened = 0;
    uint64_t rooms_closed = 0;
    uint64_t stream_ticks = 0; // ticks of streams taken from hosts
    uint64_t chunks = 0;       // chunks sent to spectators
    uint64_t streams_cut = 0;  // streams that filled
    uint64_t signalled = 0;    // signals carried from one member to the other
};

// TURN credentials are good this long after they are given (coturn's
// use-auth-secret: the username is the expiry, the password its HMAC).
constexpr int64_t lobby_credential_ttl_s = 600;
constexpr size_t lobby_turn_secret_max = 256;

// The STUN and TURN servers members are told of (empty: none), and the
// secret shared with the TURN server (secret_size 0 with no TURN server).
struct lobby_ice_config {
    char stun[lobby_ice_address_max + 1] = {}; // HOST:PORT, visible ASCII
    char turn[lobby_ice_address_max + 1] = {};
    uint8_t secret[lobby_turn_secret_max] = {};
    size_t secret_size = 0;
};

// The server's whole state: fixed tables, nothing allocated after the start.
struct lobby_state {
    lobby_room_record rooms[lobby_rooms];
    lobby_address_record addresses[lobby_address_sets * lobby_address_ways];
    lobby_stream_record streams[lobby_streams];
    uint8_t stream_bytes[lobby_streams][lobby_stream_bytes]; // each stream's runs
    lobby_spectator_record spectators[lobby_spectators];
    int watch_cursor = 0; // where lobby_watch_next looks first
    uint64_t hash_key = 0;
    // Fills bytes with unpredictable ones (the platform's getrandom; a
    // test's own): the codes, the secrets and the hash's key.
    void (*random)(void *context, uint8_t *bytes, size_t size) = nullptr;
    void *random_context = nullptr;
    lobby_counts counts;
    // The ICE servers, set after lobby_start, and the wall clock in unix
    // seconds the TURN credentials' expiry is counted on (null: 0).
    lobby_ice_config ice;
    int64_t (*unix_seconds)(void *context) = nullptr;
};

// An answer to send: a message for an endpoint.
struct lobby_send {
    lobby_endpoint to;
    size_t size = 0;
    uint8_t bytes[lobby_message_max];
};

// Writes the TURN credentials for a server's secret that are good until
// expiry (unix seconds) into ice's username and credential.
void lobby_turn_credentials(const uint8_t *secret, size_t secret_size, int64_t expiry,
                            lobby_ice_servers *ice);

// No message is answered with more than two (a join: the joiner and the host).
struct lobby_sends {
    int count = 0;
    lobby_send item[2];
};

// Empties the tables and takes the random source (the ICE servers stay as
// they were); called once before anything.
void lobby_start(lobby_state *s, void (*random)(void *context, uint8_t *bytes, size_t size),
                 void *context);

// One datagram (or TCP frame) from an endpoint at now_ms (a clock that only
// goes forward): read, checked against the sender's budget and what the
// server holds, and answered into out (which it empties first).
void lobby_receive(lobby_state *s, lobby_endpoint from, const uint8_t *bytes, size_t size,
                   int64_t now_ms, lobby_sends *out);

// Lets go the rooms idle too long; called about once a second.
void lobby_expire(lobby_state *s, int64_t now_ms);

// Rooms in use (waiting or paired).
int lobby_rooms_used(const lobby_state &s);

// The next chunk due to a spectator at now_ms, round the spectators in turn,
// written into out; false once none is due.  The platform calls it until
// false every lobby_watch_every_ms or so while there are spectators.
bool lobby_watch_next(lobby_state *s, int64_t now_ms, lobby_send *out);

// Streams and spectators in use.
int lobby_streams_used(const lobby_state &s);
int lobby_spectators_used(const lobby_state &s);
