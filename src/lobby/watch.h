// watch.h -- spectators of a match met through the match server, the game's side: the host's
// stream of confirmed commands to the server, and a spectator's following of it (what to ask,
// what arrived, the commands of the next tick and when to play it).  No sockets: the platform
// sends what is due and hands in what arrives, on a clock it gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lobby/message.h"
#include "rollback/session.h"

// The host's stream goes at most this often, each message from what the
// server acknowledged: a lost one is made up for by the next, and the
// server's silence never costs the match more than one small datagram this
// often.
constexpr int64_t stream_every_ms = 100;
// The runs the host keeps that the server has not acknowledged; a server
// that falls further behind is no longer streamed to.
constexpr int stream_kept_runs = 4096;

// The host's side: the match's confirmed commands, kept from what the
// server holds on, in runs.
struct lobby_streamer {
    bool on = false;        // streaming: false before the start, once stopped or given up
    bool stopped = false;   // the server is full, or fell too far behind
    uint32_t seed = 0;      // the match's shared seed
    int32_t ticks = 0;      // ticks taken from the match
    int32_t acked = 0;      // ticks the server holds
    bool ended = false;     // the match's end is taken: ticks is its end
    uint64_t end_hash = 0;  //   and the match's fingerprint after it
    bool end_held = false;  // the server holds the whole match and its end
    int64_t sent_ms = 0;    // the last message sent
    int32_t first_tick = 0; // the tick the first kept run starts at
    int first_run = 0;      // where the kept runs start in the ring
    int run_count = 0;      // runs kept
    lobby_run runs[stream_kept_runs];
};

// Starts the stream of a match of this seed (called once the host's match
// begins).
void lobby_streamer_start(lobby_streamer *st, uint32_t seed);

// The next confirmed tick, both boxes' inputs; false (and the stream given
// up) when the server has fallen too far behind to keep it.
bool lobby_streamer_tick(lobby_streamer *st, uint8_t input1, uint8_t input2);

// The match ended after the ticks taken, in the state of hash.
void lobby_streamer_end(lobby_streamer *st, uint64_t hash);

// The stream message due at now_ms for the room of token, written into out
// (at least lobby_message_max bytes); 0 when nothing is due.
size_t lobby_streamer_due(lobby_streamer *st, const lobby_token &token, int64_t now_ms,
                          uint8_t *out);

// Takes what the server sent (anything: read with the one decoder, all but
// the answers to the stream of room ignored).
void lobby_streamer_read(lobby_streamer *st, uint16_t room, const uint8_t *bytes, size_t size);

// The host's stream kept up with its session: started with the session's
// seed the first time, the session's newly confirmed ticks taken, and the
// end once the match is over.  A tick the session no longer keeps gives
// the stream up (it cannot happen when this is called at every step).
void lobby_streamer_follow(lobby_streamer *st, rollback_session *session);

// Whether the server holds all of an ended match, or the stream is off.
bool lobby_streamer_done(const lobby_streamer &st);

// A spectator asks as a player does (lobby_ask_every_ms, for lobby_ask_for_ms);
// this long with nothing new, a match under way counts as stalled.
constexpr int64_t watch_silent_ms = 10000;
// A spectator acknowledges what it has at most this often, and at least
// every watch_keep_ms.
constexpr int64_t watch_ack_every_ms = 50;
constexpr int64_t watch_keep_ms = 500;
// Ticks a spectator holds that it has not yet played (a power of two).
constexpr int32_t watch_buffer = 16384;
// More ticks than this waiting to be played, and they are played as fast
// as the caller can: a spectator that comes late catches up at once.
constexpr int32_t watch_behind_ticks = 20;

enum lobby_watch_status {
    watch_asking,    // the first watch sent, no answer yet
    watch_following, // a spectator, taking the stream
    watch_ended,     // the match's end arrived: every tick is there to play
    watch_refused,   // the server refused: reason says why
    watch_no_answer, // the server never answered
    watch_stalled,   // nothing new for watch_silent_ms while the match went on
    watch_let_go,    // the server no longer knows this spectator
    watch_cut_short, // the server kept the stream only to end ticks
    watch_abandoned, // the stream stopped at end ticks before the match's end
};

struct lobby_watcher {
    lobby_watch_status status = watch_asking;
    uint8_t reason = 0; // watch_refused: the refusal
    char code[lobby_code_size] = {};
    uint16_t number = lobby_no_spectator;
    uint8_t secret[16] = {};
    bool seeded = false;
    uint32_t seed = 0;
    int32_t have = 0;   // ticks arrived, all of them before this
    int32_t played = 0; // ticks taken to play
    int32_t end = -1;   // once known: the ticks of the whole stream
    uint64_t end_hash = 0;
    bool hash_known = false;        // the stream ended with the match's fingerprint
    uint8_t commands[watch_buffer]; // by tick modulo watch_buffer
    int64_t asked_ms = 0;           // the first watch sent
    int64_t sent_ms = 0;            // the last watch sent
    int64_t news_ms = 0;            // the last time more arrived (or the start)
    bool fresh = false;             // more arrived since the last acknowledgement
    bool sent_any = false;
    int64_t next_tick_us = 0; // when the next tick is due at the match's pace
};

// Starts asking to watch the room of code (upper case) at now_ms.
void lobby_watcher_start(lobby_watcher *w, const char *code, int64_t now_ms);

// What is to be sent to the server at now_ms into out (at least
// lobby_message_max bytes): the first watch asked again, or what this
// spectator has; 0 when nothing is due.  Notes the silences that end it.
size_t lobby_watcher_due(lobby_watcher *w, int64_t now_ms, uint8_t *out);

// Takes what the server sent (anything: read with the one decoder, and
// what is not for this spectator ignored).
void lobby_watcher_read(lobby_watcher *w, const uint8_t *bytes, size_t size, int64_t now_ms);

// The commands of the next tick, box 1's and box 2's inputs, if it is to be
// played at now_us: at once while more than watch_behind_ticks wait or the
// match has ended, otherwise at the match's pace.  False when none is due.
bool lobby_watcher_next(lobby_watcher *w, int64_t now_us, uint8_t *input1, uint8_t *input2);

// Whether every tick of an ended stream has been taken to play.
bool lobby_watcher_finished(const lobby_watcher &w);

// Whether the watcher is still on: asking, following, or ended with ticks to play.
bool lobby_watcher_on(const lobby_watcher &w);

// The goodbye that frees this spectator's seat; 0 when it has none.
size_t lobby_watcher_leave(const lobby_watcher &w, uint8_t *out);

// Why a spectator ended otherwise than with the whole match, in the words
// of one line (without the program's name) written into out; server names
// the server (HOST:PORT) for the line that says it did not answer.
void lobby_watch_end_words(const lobby_watcher &w, const char *server, char *out, size_t out_size);
