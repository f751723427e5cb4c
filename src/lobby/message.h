// message.h -- what the match server and the game say to each other, byte for byte, and the one
// function that reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "command_line/args.h"

// Every message begins with these four bytes and the version, so that the
// game tells the server's datagrams from ENet's on the one socket it plays on.
constexpr uint8_t lobby_magic[4] = {0xF5, 'S', 'C', 'M'};
constexpr uint8_t lobby_version = 2;

// What a member speaks to its peer, said in its request and told the peer
// in the introduction.
enum lobby_speech : uint8_t {
    lobby_speaks_enet = 0,      // the game's ENet over UDP
    lobby_speaks_datagrams = 1, // plain datagrams (datagram_link), through the relay: a web page
};
constexpr uint8_t lobby_speaks_last = lobby_speaks_datagrams;

enum lobby_kind : uint8_t {
    // The game's requests and its member's messages.
    lobby_host = 0x01,     // give me a room and its code
    lobby_join = 0x02,     // put me in the room of this code
    lobby_join_any = 0x03, // put me in the room of the host who has waited longest
    lobby_keep = 0x04,     // a member is still there (and whether it knows its peer)
    lobby_relay = 0x05,    // a member's datagram for the other member
    lobby_leave = 0x06,    // a member is done: the room goes
    lobby_stream = 0x07,   // the host's confirmed commands, for the room's spectators
    lobby_watch = 0x08,    // a spectator: let me watch the room of this code, or what I have of it
    // The server's answers.
    lobby_room = 0x81,     // the host's room: its number, the host's secret and the code
    lobby_peer = 0x82,     // the introduction: the other member's addresses, and this one's
    lobby_alive = 0x83,    // the answer to a keep
    lobby_relayed = 0x84,  // the other member's datagram, as it sent it
    lobby_refused = 0x85,  // a request or a member's message refused, and why
    lobby_streamed = 0x86, // the answer to a stream: the ticks the server holds of it
    lobby_watching = 0x87, // the answer to a spectator's first watch: its number and secret
    lobby_chunk = 0x88,    // a stretch of the room's stream for a spectator

    // A web page's: its signals for a WebRTC connection to the other member,
    // and the STUN and TURN servers it may use for it.
    lobby_signal = 0x09,    // a member's signal for the other member, opaque to the server
    lobby_ask_ice = 0x0A,   // a member asks for the ICE servers and its TURN credentials
    lobby_signalled = 0x89, // the other member's signal, as it sent it
    lobby_ice = 0x8A,       // the ICE servers, and credentials good until their expiry
};

enum lobby_refusal : uint8_t {
    lobby_no_such_code = 1,   // no host waits under that code
    lobby_wait_a_while = 2,   // this address tried wrong codes too often: refused for a while
    lobby_too_many_rooms = 3, // this address is in as many rooms as it may be
    lobby_server_full = 4,    // every room of the server is taken
    lobby_nobody_waiting = 5, // a quick match, and no host waits
    lobby_room_gone = 6,      // the room of this member is no more (or never was)
    lobby_no_seat = 7,        // the room, or the server, has as many spectators as it takes
};
constexpr uint8_t lobby_refusal_last = lobby_no_seat;

// A room's code: the command line's (room_code_alphabet, upper case only:
// the game writes what the player types in upper case before it asks).
inline constexpr const char (&lobby_alphabet)[sizeof room_code_alphabet] = room_code_alphabet;
constexpr int lobby_alphabet_size = sizeof lobby_alphabet - 1; // 31
constexpr int lobby_code_size = room_code_size;

// Rooms of the server; a room number is below this.
constexpr int lobby_rooms = 1024;

// The longest datagram of the game's the relay carries: ENet's largest (its
// default MTU) and no more.
constexpr size_t lobby_payload_max = 1400;

// Sizes, header included: the header is the magic, the version and the kind.
constexpr size_t lobby_header_size = 6;
// A request is padded with zeros to this length, longer than any answer to
// it, so that nobody can make the server send an address more than it sent.
constexpr size_t lobby_request_size = 48;
constexpr size_t lobby_token_size = 2 + 1 + 16;                              // room, side, secret
constexpr size_t lobby_keep_size = lobby_header_size + lobby_token_size + 1; // 26
constexpr size_t lobby_leave_size = lobby_header_size + lobby_token_size;    // 25
constexpr size_t lobby_room_size = lobby_header_size + lobby_token_size + lobby_code_size; // 31
constexpr size_t lobby_peer_size = lobby_header_size + lobby_token_size + 3 * 6 + 1;       // 44
constexpr size_t lobby_alive_size = lobby_header_size + 2 + 1 + 1;                         // 10
constexpr size_t lobby_refused_size = lobby_header_size + 1;                               // 7
// The ICE servers' answer: the expiry (unix seconds), then four texts of
// visible ASCII each padded with zeros to its width: the STUN server's
// HOST:PORT, the TURN server's, the TURN username and credential (empty when
// the server names none).  Asking for it is as long as the answer.
constexpr size_t lobby_ice_address_max = 80;
constexpr size_t lobby_ice_secret_max = 32;
constexpr size_t lobby_ice_size =
    lobby_header_size + 4 + 2 * lobby_ice_address_max + 2 * lobby_ice_secret_max; // 234
constexpr size_t lobby_ask_ice_size = lobby_ice_size;
// No message is longer than a relayed datagram at its largest.
constexpr size_t lobby_message_max = lobby_header_size + lobby_token_size + lobby_payload_max;

// A match's stream: its ticks' commands, both boxes' inputs in one byte
// (box 1's in the low four bits, box 2's in the high), in runs of the same
// byte: commands change rarely, so a run is two bytes, the byte and how many
// ticks hold it (1 to 255).  A message carries up to lobby_runs_max runs;
// ticks are counted from the match's first (0) and stay below
// lobby_tick_limit (more than 180 days of play).
struct lobby_run {
    uint8_t commands = 0;
    uint8_t count = 0; // 1..255
};
constexpr int lobby_runs_max = 512;
constexpr int32_t lobby_tick_limit = 1 << 30;
constexpr uint32_t lobby_no_end = 0xFFFFFFFF; // a stream's end while the match goes on

// What has become of a stream, as the host's stream and the chunks tell it.
enum lobby_stream_state : uint8_t {
    lobby_stream_live = 0,      // the match goes on
    lobby_stream_ended = 1,     // the match ended after end ticks, in the state of end_hash
    lobby_stream_cut_short = 2, // the server holds no more of it than end ticks
    lobby_stream_abandoned = 3, // the room went before the match's end reached the server
};

// Spectators of the server; a spectator's number is below this, and a
// first watch, which has none yet, says lobby_no_spectator.
constexpr int lobby_spectators = 256;
constexpr uint16_t lobby_no_spectator = 0xFFFF;

constexpr size_t lobby_stream_head_size =
    lobby_header_size + lobby_token_size + 4 + 4 + 4 + 8;                                // 45
constexpr size_t lobby_streamed_size = lobby_header_size + 2 + 4 + 1;                    // 13
constexpr size_t lobby_watching_size = lobby_header_size + lobby_code_size + 2 + 16;     // 30
constexpr size_t lobby_chunk_head_size = lobby_header_size + 2 + 16 + 4 + 4 + 4 + 8 + 1; // 45

// An IPv4 address and a UDP port, as numbers (127.0.0.1 is 0x7f000001).
struct lobby_address {
    uint32_t ip = 0;
    uint16_t port = 0;
};

// What proves a message comes from a room's member: the room's number, the
// member's side (0 the host, 1 the joiner) and the secret the server gave it.
struct lobby_token {
    uint16_t room = 0; // below lobby_rooms
    uint8_t side = 0;  // 0 or 1
    uint8_t secret[16] = {};
};

// The STUN and TURN servers of lobby_ice, as NUL-ended texts.
struct lobby_ice_servers {
    uint32_t expiry = 0; // unix seconds: the credentials are good until then
    char stun[lobby_ice_address_max + 1] = {};
    char turn[lobby_ice_address_max + 1] = {};
    char username[lobby_ice_secret_max + 1] = {};   // "EXPIRY:softcourt"
    char credential[lobby_ice_secret_max + 1] = {}; // base64(HMAC-SHA1(secret, username))
};

// One message, read.  Which fields mean something depends on the kind.
struct lobby_message {
    uint8_t kind = 0;
    char code[lobby_code_size] = {};  // join, room: from lobby_alphabet
    lobby_address lan;                // host, join, join_any: the sender's own address on its LAN
    lobby_token token;                // keep, relay, leave, room, peer, signal, ask_ice
    uint8_t knows_peer = 0;           // keep: 1 once the member has had its peer's introduction
    lobby_address peer_public;        // peer: the other member as the server sees it
    lobby_address peer_lan;           //   the other member as it sees itself
    lobby_address your_public;        //   this member as the server sees it
    uint8_t speaks = 0;               // host, join, join_any: the sender's; peer: the other's
    uint8_t paired = 0;               // alive: 0 the host still waits, 1 the room has both
    uint8_t reason = 0;               // refused: a lobby_refusal
    const uint8_t *payload = nullptr; // relay, relayed: the game's datagram, 1..lobby_payload_max
    size_t payload_size = 0; //   bytes, pointing into what was read (signal, signalled too)
    lobby_ice_servers ice;   // ice
    // Spectators' messages.
    uint32_t seed = 0;           // stream, chunk: the match's shared seed
    int32_t first = 0;           // stream, chunk: the tick of the first run's first tick
    uint32_t end = lobby_no_end; // stream, chunk: the ticks of a match that ended (or was cut)
    uint64_t end_hash = 0;       //   the fingerprint of the match after them (stream, chunk)
    uint8_t stream_state = 0;    // chunk, streamed: a lobby_stream_state (streamed: 0 to 2)
    uint16_t spectator = lobby_no_spectator; // watch, watching, chunk: the spectator's number
    uint8_t spectator_secret[16] = {};       //   and its secret (all zeros in a first watch)
    int32_t have = 0;              // watch: the ticks the spectator has; streamed: the server's
    int32_t room_for = 0;          // watch: ticks more it can take (0: it is done watching)
    const uint8_t *runs = nullptr; // stream, chunk: run_count lobby_runs, two bytes each,
    int run_count = 0;             //   pointing into what was read
};

// The run i of a message's runs.
inline lobby_run lobby_run_at(const lobby_message &m, int i)
{
    return {m.runs[2 * i], m.runs[2 * i + 1]};
}

// The ticks a message's runs hold together.
int32_t lobby_run_ticks(const lobby_message &m);

// Writes a message into out (at least lobby_message_max bytes); returns its length.
size_t encode_lobby_message(const lobby_message &m, uint8_t *out);

// Reads a message from the network, trusting nothing: the magic, the
// version, the kind and its size first, then every field against what it
// allows (a room number below lobby_rooms, a side 0 or 1, a code from the
// alphabet, a lobby_speech, padding all zeros, a payload of 1 to lobby_payload_max bytes).
// Returns false for anything else, and out then means nothing.  It accepts
// exactly what encode_lobby_message writes.  Every message the server
// receives passes through here, and the game's side reads with it too.
bool decode_lobby_message(const uint8_t *bytes, size_t size, lobby_message *out);

// True for bytes that begin as the server's messages do (the magic and the
// version), whatever follows: how the game's socket tells them from ENet's.
bool looks_like_lobby_message(const uint8_t *bytes, size_t size);
