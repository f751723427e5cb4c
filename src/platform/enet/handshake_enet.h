// handshake_enet.h -- the handshake that starts a network match over UDP, as the window and the
// headless program both make it: the hello, the host's welcome or refusal, and reading them.
#pragma once

#include <cstdint>

#include "platform/enet/udp_enet.h"
#include "rollback/packet.h"

// Lines on standard error start with program, the name of the program
// that plays ("softcourt", "softcourt_match").

// Whether ev is the hello of one who joins and speaks this protocol
// version.  A hello in another version is refused (refused_version), after
// a line naming the peer's version and ours; anything else is no hello.
// Called by a host for each event while it waits for its opponent.
bool udp_take_hello(udp_link *l, const udp_event &ev, const char *program);

// Sends one who joined (peer) the host's welcome: the shared seed, box 1
// for the joiner; at once.  Called by a host after udp_take_hello.
void udp_send_welcome(udp_link *l, int peer, uint32_t seed);

// Says hello to the host joined, in this protocol version, at once.  Called
// by one who joins once the host has answered the knock.
void udp_send_hello(udp_link *l);

enum welcome_answer {
    welcome_none,    // the event is no answer: wait on
    welcome_given,   // the host's welcome, in *welcome
    welcome_refused, // the match will not start: a line said why
};

// The host's answer to the hello in ev, for one who joins the host who
// (as the player named it): the welcome, or the connection closed, the
// match taken or another protocol version, each said in one line.
welcome_answer udp_read_welcome(const udp_event &ev, const char *program, const char *who,
                                net_packet *welcome);
