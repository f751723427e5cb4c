// handshake.h -- how a network match starts over any transport: the hello, the host's welcome or
// refusal, reading them, and the waits for them that the window and the headless program share.
#pragma once

#include <cstdint>

#include "net/transport.h"
#include "rollback/packet.h"

// Lines on standard error start with program, the name of the program
// that plays ("softcourt", "softcourt_match").

// Whether ev is the hello of one who joins and speaks this protocol
// version.  A hello in another version is refused (refused_version), after
// a line naming the peer's version and ours; anything else is no hello.
// Called by a host for each event while it waits for its opponent.
bool net_take_hello(const transport &t, const net_event &ev, const char *program);

// A host's draw for a new match, from the system's entropy: the match's
// identity, and the shared seed unless seed_given (then *seed stays as the
// player gave it).  False, after a line, when the system gives no entropy:
// the match does not start.
bool net_draw_match(const char *program, bool seed_given, uint32_t *seed, uint64_t *match);

// Sends one who joined (peer) the host's welcome: the match's identity,
// the shared seed, box 1 for the joiner; at once.  Called by a host after
// net_take_hello.
void net_send_welcome(const transport &t, int peer, uint32_t seed, uint64_t match);

// Says hello to the host joined (peer), in this protocol version, at once.
void net_send_hello(const transport &t, int peer);

// Tells a peer it cannot play here (another protocol version, or the match
// is taken), sends it at once and lets the peer go.
void net_refuse(const transport &t, int peer, refuse_reason why);

enum welcome_answer {
    welcome_none,    // the event is no answer: wait on
    welcome_given,   // the host's welcome, in *welcome
    welcome_refused, // the match will not start: a line said why
};

// The host's answer to the hello in ev, for one who joins the host who
// (as the player named it): the welcome, or the connection closed, the
// match taken or another protocol version, each said in one line.
welcome_answer net_read_welcome(const net_event &ev, const char *program, const char *who,
                                net_packet *welcome);

// What a program does between the waits for its opponent: a window answers
// its player.
struct net_waiting {
    bool (*go_on)(void *context); // false: the player asked to stop waiting; null: always true
    void *context;
    int64_t step_us; // the longest single wait on the transport (µs)
};

enum meet_status {
    meet_met,       // both are in: the match begins
    meet_stopped,   // the player stopped the wait
    meet_refused,   // the host would not play: a line said why
    meet_timed_out, // nobody, or no answer, before the time given
};

struct net_meeting {
    meet_status status;
    int peer;       // the transport's peer for the other machine
    uint8_t side;   // one who joins: the box it plays, from the welcome
    uint32_t seed;  // one who joins: the shared seed, from the welcome
    uint64_t match; // one who joins: the match's identity, from the welcome
    char who[320];  // the host: the address of the one who came
};

// The host waits, until the transport's clock reads until_us, for one who
// speaks its version; one who speaks another is told so in net_take_hello
// and the host waits on.  Met: the caller sends its welcome.
net_meeting net_host_meet(const transport &t, const char *program, int64_t until_us,
                          net_waiting waiting);

// One who joins the host at peer (who, as the player named it) says hello
// once the transport reports the host connected (at once if connected),
// then waits for the welcome until the clock reads until_us.
net_meeting net_join_meet(const transport &t, int peer, const char *program, const char *who,
                          bool connected, int64_t until_us, net_waiting waiting);
