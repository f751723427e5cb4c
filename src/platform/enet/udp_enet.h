// udp_enet.h -- the network match's transport over UDP through ENet: opening it as a host or as one
// who joins, the transport it is for the driver, and its own calls for tests and figures.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lobby/message.h"
#include "net/transport.h"
#include "rollback/packet.h"

// One machine's end: a host listening for its opponent, or one who joined.
struct udp_link;

// ENet's events are the transport's: peer 0 for the host joined, the
// host's slot for each one who comes.
using udp_event = net_event;
constexpr net_event_kind udp_nothing = net_nothing;
constexpr net_event_kind udp_connected = net_connected;
constexpr net_event_kind udp_received = net_received;
constexpr net_event_kind udp_gone = net_gone;

// Listens on UDP port for those who join (on every address of the machine).
// Null with the reason in why when the port cannot be had.
udp_link *udp_host(uint16_t port, char *why, size_t why_size);

// Joins a host, waiting up to timeout_ms for it to answer.  Null with the
// reason in why when it cannot be reached.
udp_link *udp_join(const char *host, uint16_t port, uint32_t timeout_ms, char *why,
                   size_t why_size);

// Starts joining a host without waiting: the link is there at once, and
// udp_wait reports udp_connected (peer 0) once the host has answered; until
// then it knocks again whenever the host turns the knock away (it may not
// be listening yet).  Null with the reason in why when the host's name
// cannot be resolved or no UDP port can be had.  Called by a window, which
// must go on answering its player while it waits.
udp_link *udp_join_start(const char *host, uint16_t port, char *why, size_t why_size);

// Waits up to wait_ms for one event; the transport's own work (resending,
// acknowledging) is done meanwhile.
void udp_wait(udp_link *l, uint32_t wait_ms, udp_event *ev);

// Sends a packet to a peer: reliable ones arrive, in order; the others on a
// channel of their own, at most once and never older than one that came
// before.
bool udp_send(udp_link *l, int peer, bool reliable, const uint8_t *bytes, size_t size);

// Encodes a packet and sends it to a peer, as udp_send.
bool udp_send_packet(udp_link *l, int peer, const net_packet &p, bool reliable);

// Sends what is queued now.
void udp_flush(udp_link *l);

// Lets a peer go (one who must not join), after what was sent to it.
void udp_drop(udp_link *l, int peer);

// The link as the driver's transport, on the steady clock.
transport enet_transport(udp_link *l);

// What went over the wire so far: UDP datagrams and their bytes (the
// transport's headers included, IP and UDP's not); and the datagrams turned
// away before ENet took them, of another connection than the one of the
// peer they name (an earlier match's, sent again).
struct udp_totals {
    uint64_t packets_sent, bytes_sent, packets_received, bytes_received;
    uint64_t strangers;
};
udp_totals udp_traffic(const udp_link *l);

// A link that plays through the match server at server:server_port, on a
// UDP port of its own: a host's (hosting) or one who joins.  Null with the
// reason in why when the server's name cannot be resolved or no port had.
udp_link *udp_open_for_server(bool hosting, uint16_t port, const char *server, uint16_t server_port,
                              char *why, size_t why_size);

// This machine's own address as the server's request gives it: the one it
// sends to the server from, and the link's port.
lobby_address udp_lan_address(const udp_link *l);

// Sends a message to the server from the link's port.
bool udp_to_server(udp_link *l, const uint8_t *bytes, size_t size);

// The next message the server sent that udp_wait saw (its relayed
// datagrams aside, which are the peer's), into bytes (at least
// lobby_message_max); its size, 0 when none waits.
size_t udp_from_server(udp_link *l, uint8_t *bytes);

// From now on the peer is reached through the server's relay: what ENet
// sends it goes wrapped behind relay_head (a relay message's header and
// token), and what the server relays is the peer's.  False with the reason
// in why when the relay's socket cannot be had.
bool udp_relay_start(udp_link *l, const uint8_t *relay_head, size_t head_size, char *why,
                     size_t why_size);

// One who joins knocks at the host through the relay: udp_wait reports
// udp_connected once the host has answered, on the peer returned.
int udp_relay_join(udp_link *l);

// One who joins through the server knocks straight at the host's n
// addresses (at most two, the first first), all at once on the link's own
// socket: udp_wait reports udp_connected on the first that answers, and
// the others are let go.
void udp_direct_join(udp_link *l, const lobby_address *to, size_t n);

// The knocks straight at the host given up, none answered.
void udp_direct_stop(udp_link *l);

// A host that plays through the server takes knocks through the relay, and
// straight on its socket from these n addresses of the introduced peer (at
// most two) and from nobody else.
void udp_expect_direct(udp_link *l, const lobby_address *from, size_t n);

// A datagram of no meaning to each of n addresses of the peer, from the
// link's socket: a firewall or a NAT on the way out then lets the peer's
// knocks in.  The peer drops it unread.
void udp_open_way(udp_link *l, const lobby_address *to, size_t n);

// From now on the peer speaks plain datagrams through the server's relay
// (a web page): ENet plays no part, and what the server relays is kept for
// udp_relayed_wait.  Sending to the peer is udp_to_server with a relay
// message (lobby_client_wrap).
void udp_relay_plain(udp_link *l);

// Waits up to wait_ms for the next datagram the server relayed from a peer
// that speaks plain datagrams, into bytes; its size, 0 when none came (or
// it was longer than capacity: then it is let go).  The server's own
// messages meanwhile are kept for udp_from_server.
size_t udp_relayed_wait(udp_link *l, uint32_t wait_ms, uint8_t *bytes, size_t capacity);

// Whether the peer is reached through the server's relay, and its address
// as the link sees it (the relay's own little socket, if relayed).
bool udp_peer_relayed(const udp_link *l, int peer);
lobby_address udp_peer_address(const udp_link *l, int peer);

// Sends what is queued, says goodbye to every peer, waits up to linger_ms
// for them to hear it, and lets go of the port.
void udp_close(udp_link *l, uint32_t linger_ms);

// As udp_close, and at the very end, once the goodbyes went through the
// relay, leave (leave_size bytes) sent to the server: the room let go.
void udp_close_leaving(udp_link *l, uint32_t linger_ms, const uint8_t *leave, size_t leave_size);
