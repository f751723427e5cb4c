// client.h -- the game's side of the match server: asking for a room or joining one, keeping it,
// the introduction, the relay's wrapping, and when the server is gone.  No sockets: the platform
// sends what is due and hands in what arrives, on a clock it gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lobby/message.h"

// How often a request is asked again until it is answered, and for how long.
constexpr int64_t lobby_ask_every_ms = 500;
constexpr int64_t lobby_ask_for_ms = 5000;
// How often a member keeps its room, and how long without an answer before
// the server counts as gone.
constexpr int64_t lobby_keep_every_ms = 1000;
constexpr int64_t lobby_silent_ms = 4000;

enum lobby_client_status {
    lobby_asking,     // the request sent, no answer yet
    lobby_waiting,    // a host with its room and code, no opponent yet
    lobby_introduced, // both are in: the peer's addresses are known
    lobby_refused_us, // the server refused: reason says why
    lobby_no_answer,  // the server never answered the request
    lobby_gone,       // the room went (refused at a keep), or the server fell silent
};

struct lobby_client {
    lobby_client_status status = lobby_asking;
    uint8_t ask = lobby_host;   // lobby_host, lobby_join or lobby_join_any
    char code[lobby_code_size]; // the room's: given to a joiner, told to a host
    lobby_address lan;          // this machine as it sees itself
    lobby_token token;          // from the room (a host) or the introduction (a joiner)
    lobby_address peer_public;  // the peer, once introduced
    lobby_address peer_lan;
    lobby_address your_public;
    uint8_t speaks = lobby_speaks_enet;      // what this machine speaks, said in the request
    uint8_t peer_speaks = lobby_speaks_enet; // what the peer speaks, once introduced
    uint8_t reason = 0;      // lobby_refused_us, lobby_gone: the refusal, 0 for silence
    int64_t asked_ms = 0;    // when the first request went
    int64_t sent_ms = 0;     // the last request or keep sent
    int64_t answered_ms = 0; // the last answer heard (room, peer, alive)
    bool sent_any = false;
};

// Starts asking at now_ms: ask is lobby_host, lobby_join (with code, in
// upper case) or lobby_join_any; lan is this machine's own address, speaks
// what it speaks to its peer (a lobby_speech).
void lobby_client_start(lobby_client *c, uint8_t ask, const char *code, lobby_address lan,
                        int64_t now_ms, uint8_t speaks = lobby_speaks_enet);

// What is to be sent to the server at now_ms, written into out (at least
// lobby_message_max bytes): a request asked again, or a keep; 0 bytes when
// nothing is due.  Notes the silences that end the client.
size_t lobby_client_due(lobby_client *c, int64_t now_ms, uint8_t *out);

// After a pause of the caller's own (the ballistics table built), the
// silence counted from now_ms: the next keep is due at once.
void lobby_client_resume(lobby_client *c, int64_t now_ms);

// Takes what the server sent (anything at all: it is read with the one
// decoder and the rest ignored) at now_ms.
void lobby_client_read(lobby_client *c, const uint8_t *bytes, size_t size, int64_t now_ms);

// The member's datagram for its peer, wrapped for the relay into out (at
// least lobby_message_max bytes); 0 when it is too long or there is no room.
size_t lobby_client_wrap(const lobby_client &c, const uint8_t *payload, size_t size, uint8_t *out);

// The goodbye that lets the room go; 0 when there is no room.
size_t lobby_client_leave(const lobby_client &c, uint8_t *out);

// A refusal in words ("no host waits under that code").
const char *lobby_refusal_words(uint8_t reason);
