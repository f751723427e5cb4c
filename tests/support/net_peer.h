// net_peer.h -- the other machine of a network match, played by the test itself over UDP on this
// machine's loopback: its knock at a host, and a match with the computer at its box.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/enet/udp_enet.h"
#include "rollback/packet.h"
#include "rollback/session.h"

// The steady clock in microseconds, the sessions' clock.
int64_t clock_us();

// Joins the host on this port of the loopback (trying three times) and says
// hello in that protocol version.  The link, and the host's first answer in
// *answer (kind 0: none within 10 s); null, a failure noted, if the host
// could not be reached.
udp_link *knock(uint16_t port, uint16_t version, net_packet *answer);

// One side of a match, as box 1's machine plays it: the knock and the
// welcome, then frames at the session's pace with the computer playing its
// box, until tick ticks is confirmed on both sides (at most a minute).
// after(tick) is called after every frame; when it returns false and silent
// is given, the side stops answering and the link is left open, silent, in
// *silent (closed by the caller).  The session, which the next call starts
// again; null, a failure noted, if there was no welcome.
rollback_session *play_joined(uint16_t port, int32_t ticks,
                              const std::function<bool(int32_t tick)> &after,
                              udp_link **silent = nullptr);
