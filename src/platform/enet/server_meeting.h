// server_meeting.h -- a match met through the match server, for the window and the headless
// program alike: the room asked for and kept, the introduction, the handshake and the match
// through the server's relay, and the lines that say why the server's side ended.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lobby/client.h"
#include "lobby/watch.h"
#include "net/datagram_link.h"
#include "net/driver.h"
#include "net/handshake.h"
#include "platform/enet/udp_enet.h"

// The path a match met through the server takes to the peer.
enum server_path {
    path_relayed, // through the server's relay
    path_lan,     // straight to the peer's address as it sees itself, both behind routers
    path_direct,  // straight to the host's address as the server sees it, its own
    path_punched, // straight through the host's translating router, the way it opened
};

// How long one who joins knocks straight at the host before it plays
// through the relay instead, and how often the host meanwhile opens the
// way for those knocks.
constexpr int64_t server_direct_wait_ms = 3000;
constexpr int64_t server_open_way_every_ms = 250;

// The match server's side of a match: its link, what the game knows of
// the room, and the path to the peer once met.
struct server_side {
    udp_link *l;
    transport t; // the match's: ENet's, or the datagram link's with a peer that speaks datagrams
    lobby_client c;
    server_path path;
    lobby_streamer stream; // a host's: the match's confirmed commands, for its spectators
    // A peer that speaks plain datagrams (a web page): the match goes over
    // this link, its frames through the relay, with no ENet between.
    bool plain;
    datagram_link dl;
};

// The path's word in the books ("lan", "direct", "punched" or "relayed").
const char *server_path_words(server_path p);

// The path to the peer from what this side knows once introduced (c) and
// the peer's address as the link reached it (reached, unless relayed): the
// same on both sides of one match.  lan when the peer's own address on its
// network answered and both are translated (each one's address differs from
// its public one); otherwise punched when the host is translated (the host's
// own address against its public one: the host's c.lan and c.your_public,
// the joiner's c.peer_lan and c.peer_public) and direct when it is not.
server_path server_path_for(const lobby_client &c, bool hosting, bool relayed,
                            lobby_address reached);

// Opens the link for a match through the server at server:server_port: a
// host's (on port, or one of its own for 0) or one who joins.  False with
// the reason in why when the server's name cannot be resolved or no port
// had.
bool server_open(server_side *s, bool hosting, uint16_t port, const char *server,
                 uint16_t server_port, char *why, size_t why_size);

// Starts asking the server: code is the room's (upper case), "any" for the
// quick match, or null for a host.
void server_ask(server_side *s, const char *code);

// The server's clock reading, the link's.
int64_t server_clock_ms(const server_side &s);

// The server's messages read, and the request or the keep that is due
// sent.  False once the client is done: refused, unanswered, or its room or
// the server gone.
bool server_upkeep(server_side *s);

// Why the server's side ended, in one line on standard error, after the
// program's name; server and its port name the server that did not answer.
void say_server_end(const char *program, const char *server, uint16_t server_port,
                    const lobby_client &c);

enum server_wait_status {
    wait_introduced, // both are in: the peer's addresses are known
    wait_ended,      // the server refused, never answered, or went
    wait_stopped,    // waiting.go_on said to stop
    wait_timed_out,  // the clock came to until_ms
};

// Keeps the room until the two are introduced, the server's side ends, the
// clock reads until_ms or waiting.go_on says to stop: it is called after
// every look at the server (the room's code, once had, in s->c), the waits
// between lasting at most waiting.step_us.
server_wait_status server_wait_introduced(server_side *s, int64_t until_ms, net_waiting waiting);

// Once introduced: with a peer that speaks plain datagrams (a web page,
// which takes no UDP), the match over the datagram link through the relay
// (s->t becomes its transport) and nothing straight.  Otherwise the relay
// started; one who joins knocks straight at the
// host's own addresses, its LAN address first, and through the relay when
// none has answered within server_direct_wait_ms, while the host takes the
// first of either and opens the way meanwhile; then the handshake on that
// path with the room kept meanwhile.  A host draws the match (its seed kept
// if seed_given)
// and sends its welcome; the peer is who, as lines and titles name it.
// Met, or the status to end with: meet_stopped when
// the server's side ended (the client says why) or waiting.go_on said to
// stop, meet_refused (a line said why) when the relay or the match cannot
// be had.
net_meeting server_meet(server_side *s, bool hosting, const char *program, const char *who,
                        bool seed_given, uint32_t seed, int64_t until_us, net_waiting waiting);

// Whether the server's side is still on (the room kept, or being asked for).
bool server_on(const server_side &s);

// The driver's loop (net_driver_run) with the room kept alive between the
// frames: a relay that goes away ends the match with its own line after
// the program's name; a match straight to the peer plays on without the
// server.  A host streams the match's confirmed commands to the server
// meanwhile, best-effort (lobby_streamer_due: one small datagram now and
// then, whatever the server does), and after a clean end waits up to
// stream_finish_ms for the server to hold the whole match.  The exit status,
// as net_driver_run's.
int server_run_relayed(net_driver *d, server_side *s, const char *program);

constexpr int64_t stream_finish_ms = 1000;

// The link closed after the goodbyes (the datagram link's too), waiting up
// to linger_ms, and the room let go.
void server_close(server_side *s, uint32_t linger_ms);

// What went over the wire, as udp_traffic: with a peer that speaks plain
// datagrams, the datagram link's frames with the relay's wrapping.
udp_totals server_traffic(const server_side &s);
