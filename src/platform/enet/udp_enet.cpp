// udp_enet.cpp -- the transport over ENet: one channel for inputs (unreliable, sequenced), one for
// the handshake, fingerprints and goodbyes (reliable).
#include "platform/enet/udp_enet.h"

#include <enet/enet.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lobby/message.h"
#include "net/entropy.h"

// What a host knows of whoever holds one of its places: ENet's peer for
// it points here (its data), so that the raw datagrams' look-out finds it.
struct udp_place {
    bool taken;             // a knock holds the place
    enet_uint32 connect_id; // whose: ENet's connect ID and the address
    ENetAddress from;
    enet_uint32 since_ms; // when the knock was seen, by ENet's clock
    bool hello;           // it said hello: the opponent, unless let go since
    bool dropped;         // let go (udp_drop), since dropped_ms
    enet_uint32 dropped_ms;
    uint32_t bytes; // the datagrams' bytes that came from it while it was no opponent
};

// An address that knocked lately: its knocks in the second from since_ms,
// and until when its knocks go unheard (ENet's clock, ms).
struct udp_ban {
    enet_uint32 host;
    enet_uint32 since_ms;
    int knocks;
    enet_uint32 until_ms;
};

namespace
{
// The host takes more peers than its opponent only to tell them that the
// match is taken.  Strangers never keep them long (udp_place's rules).
constexpr int host_peers = 16;
// Addresses that knocked lately remembered, the oldest forgotten first.
constexpr int bans_kept = 64;
} // namespace

// A link that plays through the match server: the server's address, its
// messages waiting to be read, and the relay.  Through the relay the peer is
// the relay's own little socket on this machine's loopback: what ENet sends
// there goes to the server wrapped, and what the server relays comes to ENet
// unwrapped as from there, so that ENet connects and plays as it always does.
constexpr int server_inbox = 8;
constexpr size_t server_message_max = 64; // the longest the server sends but a relayed one
// A peer that speaks plain datagrams through the relay (a web page): what
// the server relays is kept for the caller, ENet never sees it.  Longer
// ones than a frame of the datagram link is never sent are let go.
constexpr int plain_inbox = 64;
constexpr size_t plain_max = 64;
struct udp_server_side {
    bool on;
    ENetAddress server;
    uint8_t inbox[server_inbox][server_message_max];
    size_t inbox_size[server_inbox];
    int inbox_first, inbox_count;
    bool relaying;
    ENetSocket relay;     // the relay's socket, on the loopback
    ENetAddress relay_at; // its address: the peer as ENet knows it
    ENetAddress game_at;  // ENet's own socket as the relay's socket sees it
    uint8_t token_head[lobby_header_size + lobby_token_size]; // a relay message's first bytes
    uint64_t relayed_out, relayed_in;
    // A host's: the introduced peer's own addresses, whose knocks it takes
    // straight on its socket besides those through the relay.
    ENetAddress direct_from[2];
    int direct_count;
    // The relayed datagrams of a peer that speaks plain datagrams.
    bool plain;
    uint8_t plain_in[plain_inbox][plain_max];
    size_t plain_size[plain_inbox];
    int plain_first, plain_count;
};

// The ways one who joins knocks straight at the host at once, the host's
// own addresses: each its peer, until one answers.
constexpr int direct_ways = 2;

struct udp_link {
    ENetHost *host;
    udp_server_side server;
    udp_place places[host_peers]; // a host's, one for each of ENet's peers
    udp_ban bans[bans_kept];      // a host's addresses unheard for a while
    int next_ban;
    ENetPeer *joined;              // the host joined, for one who joins
    ENetAddress address;           // the host's address, for one who joins
    bool connecting;               // one who joins, not yet answered
    bool hosting;                  // a host, minding its places
    ENetPeer *knocks[direct_ways]; // one who joins, knocking straight at the host
    int knock_count;
    udp_totals totals;
};

namespace
{

constexpr int channel_inputs = 0;
constexpr int channel_reliable = 1;
constexpr int channels = 2;

// A host's places, and how strangers lose them.  The opponent is the one
// who said hello and was not let go: its place is never taken back.  Every
// other holder is a stranger, whose place goes back after hello_within_ms
// (it did not say hello in time, or was let go and did not leave), and
// sooner to a knock from an address that holds no place, when none is free,
// once it has had knock_own_ms: however many strangers flood, a real joiner
// finds a place within a knock or two, and has time to say hello in it.
// One address holds at most places_per_address places, so it cannot keep a
// host from an opponent elsewhere; an address that knocks more than
// knocks_per_second, or whose stranger connected and lost its place, is not
// heard for unheard_ms.
constexpr enet_uint32 hello_within_ms = 1000;
constexpr enet_uint32 knock_own_ms = 500;
// An address whose stranger lost its place so is not heard for a while:
// the same few strangers cannot take every place back at once, and their
// chain of knocks, each taking another's place, stops.
constexpr enet_uint32 unheard_ms = 5000;
// Knocks an address makes in a second at most, or it is not heard for
// unheard_ms: one who joins knocks at most every 50 ms while the host is not
// listening yet, and ENet's own knocks come four times in five seconds.
constexpr int knocks_per_second = 20;
constexpr size_t places_per_address = 2;

// Bytes a stranger's datagrams bring in at most, ENet's handshake and a hello
// with room to spare (about 100 bytes): the rest is not looked at, so that a
// stranger cannot make the host hold what it sends.
constexpr uint32_t stranger_bytes = 1024;

// The longest message taken is the game's longest packet, and a peer's
// messages not yet taken by the match hold at most this many bytes (the
// opponent's of a few seconds): ENet would hold 32 MB of each.
constexpr size_t waiting_bytes = 256 * packet_max;

bool start_enet(char *why, size_t why_size)
{
    static bool started = false;
    if (started)
        return true;
    if (enet_initialize() != 0) {
        snprintf(why, why_size, "ENet could not be started");
        return false;
    }
    atexit(enet_deinitialize);
    started = true;
    return true;
}

// The match ends its own way after 10 s of silence; the transport must not
// give up on a peer before.
void patient(ENetPeer *peer)
{
    enet_peer_timeout(peer, 64, 12000, 15000);
}

udp_place *place_of(ENetPeer *peer)
{
    return static_cast<udp_place *>(peer->data);
}

bool opponent(const udp_place &p)
{
    return p.taken && p.hello && !p.dropped;
}

// Notes the knocks that took a place since the last look, and the places
// ENet has freed.
void note_places(ENetHost *h, enet_uint32 now)
{
    for (size_t i = 0; i < h->peerCount; i++) {
        ENetPeer *peer = &h->peers[i];
        udp_place *p = place_of(peer);
        if (peer->state == ENET_PEER_STATE_DISCONNECTED) {
            *p = udp_place{};
        } else if (!p->taken || p->connect_id != peer->connectID ||
                   p->from.host != peer->address.host || p->from.port != peer->address.port) {
            *p = udp_place{};
            p->taken = true;
            p->connect_id = peer->connectID;
            p->from = peer->address;
            p->since_ms = now;
        }
    }
}

// How long a stranger has held its place, or waited to leave once let go.
enet_uint32 held_ms(const udp_place &p, enet_uint32 now)
{
    return now - (p.dropped ? p.dropped_ms : p.since_ms);
}

// The link whose places these are: every peer's data is its own place.
udp_link *link_of(ENetHost *h)
{
    return reinterpret_cast<udp_link *>(reinterpret_cast<char *>(place_of(&h->peers[0])) -
                                        offsetof(udp_link, places));
}

// What is remembered of an address: its own, or a new one in place of the
// oldest.
udp_ban *ban_of(ENetHost *h, enet_uint32 address, enet_uint32 now)
{
    udp_link *l = link_of(h);
    for (udp_ban &b : l->bans)
        if (b.host == address)
            return &b;
    udp_ban *b = &l->bans[l->next_ban];
    l->next_ban = (l->next_ban + 1) % bans_kept;
    *b = {address, now, 0, now};
    return b;
}

// Whether a knock from address is heard: not while the address is unheard,
// nor past knocks_per_second.
bool heard(ENetHost *h, enet_uint32 address, enet_uint32 now)
{
    udp_ban *b = ban_of(h, address, now);
    if (static_cast<int32_t>(b->until_ms - now) > 0)
        return false;
    if (now - b->since_ms >= 1000) {
        b->since_ms = now;
        b->knocks = 0;
    }
    if (++b->knocks <= knocks_per_second)
        return true;
    b->until_ms = now + unheard_ms;
    return false;
}

// A knock never completed is often one that its knocker gave up for a new
// one (ENet's knocks again at a host that was not listening yet): only one
// who connected and said nothing is not heard for a while.
void take_back(ENetPeer *peer, enet_uint32 now)
{
    if (peer->state >= ENET_PEER_STATE_CONNECTION_PENDING)
        ban_of(peer->host, peer->address.host, now)->until_ms = now + unheard_ms;
    enet_peer_reset(peer);
    *place_of(peer) = udp_place{};
}

// Takes back the places of strangers whose time is up.
void take_back_places(ENetHost *h, enet_uint32 now)
{
    for (size_t i = 0; i < h->peerCount; i++) {
        const udp_place &p = *place_of(&h->peers[i]);
        if (p.taken && !opponent(p) && held_ms(p, now) >= hello_within_ms)
            take_back(&h->peers[i], now);
    }
}

// A knock from an address that holds no place, when none is free: the
// place of the stranger who has held one longest, if it has had its own
// time.
void make_room(ENetHost *h, const ENetAddress &from, enet_uint32 now)
{
    ENetPeer *oldest = nullptr;
    for (size_t i = 0; i < h->peerCount; i++) {
        ENetPeer *peer = &h->peers[i];
        const udp_place &p = *place_of(peer);
        if (peer->state == ENET_PEER_STATE_DISCONNECTED || peer->address.host == from.host)
            return;
        if (opponent(p) || held_ms(p, now) < knock_own_ms)
            continue;
        if (!oldest || held_ms(p, now) > held_ms(*place_of(oldest), now))
            oldest = peer;
    }
    if (oldest)
        take_back(oldest, now);
}

// Every datagram carries ENet's checksum, which ENet computes with the
// connection's number in its place (0 for a knock): the number is drawn
// from the system's entropy for each connection, so that a datagram of
// another connection, an earlier match's sent again from the peer's own
// address, never comes out right.  ENet starts its sequence numbers alike in
// every fresh process: such a datagram, taken, would put the real ones out
// of order.  This turns it away, counted, before ENet sees it, and leaves
// the check as it is, so that ENet's own agrees.  True: turned away.
bool of_another_connection(ENetHost *host, udp_link *l)
{
    enet_uint8 *data = host->receivedData;
    size_t size = host->receivedDataLength;
    if (size < 2)
        return false; // ENet drops it itself
    enet_uint16 peer_id = static_cast<enet_uint16>(data[0] << 8 | data[1]);
    size_t header = peer_id & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME ? 4 : 2;
    peer_id &= ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    if (size < header + 4 ||
        (peer_id != ENET_PROTOCOL_MAXIMUM_PEER_ID && peer_id >= host->peerCount))
        return false; // as above
    enet_uint32 key = peer_id == ENET_PROTOCOL_MAXIMUM_PEER_ID ? 0 : host->peers[peer_id].connectID;
    enet_uint32 sent;
    memcpy(&sent, data + header, 4);
    memcpy(data + header, &key, 4);
    ENetBuffer whole;
    whole.data = data;
    whole.dataLength = size;
    enet_uint32 right = enet_crc32(&whole, 1);
    memcpy(data + header, &sent, 4);
    if (right == sent)
        return false;
    l->totals.strangers++;
    return true;
}

// A datagram that looks like the server's: kept for the game to read if the
// server sent it, or, relayed from the peer, put in ENet's hands as the
// peer's datagram from the relay's address.  True: ENet does not see it
// (a stranger's look-alike, or the server's own word).
bool from_server(ENetHost *h, udp_server_side *s)
{
    if (!s->on || h->receivedAddress.host != s->server.host ||
        h->receivedAddress.port != s->server.port)
        return true;
    lobby_message m;
    if (!decode_lobby_message(h->receivedData, h->receivedDataLength, &m))
        return true;
    if (m.kind == lobby_relayed && s->plain) {
        if (m.payload_size <= plain_max && s->plain_count < plain_inbox) {
            int at = (s->plain_first + s->plain_count++) % plain_inbox;
            memcpy(s->plain_in[at], m.payload, m.payload_size);
            s->plain_size[at] = m.payload_size;
            s->relayed_in++;
        }
        return true;
    }
    if (m.kind == lobby_relayed) {
        if (!s->relaying)
            return true;
        h->receivedData = const_cast<enet_uint8 *>(m.payload);
        h->receivedDataLength = m.payload_size;
        h->receivedAddress = s->relay_at;
        s->relayed_in++;
        return false;
    }
    if (h->receivedDataLength > server_message_max || s->inbox_count == server_inbox)
        return true;
    int at = (s->inbox_first + s->inbox_count++) % server_inbox;
    memcpy(s->inbox[at], h->receivedData, h->receivedDataLength);
    s->inbox_size[at] = h->receivedDataLength;
    return true;
}

bool same_address(const ENetAddress &a, const ENetAddress &b)
{
    return a.host == b.host && a.port == b.port;
}

ENetAddress enet_address_of(lobby_address a)
{
    ENetAddress e{};
    e.host = ENET_HOST_TO_NET_32(a.ip);
    e.port = a.port;
    return e;
}

// Whether the datagram ENet is about to read is a knock: ENet's connect
// request, from no peer yet.
bool is_knock(const ENetHost *h)
{
    const uint8_t *d = h->receivedData;
    size_t n = h->receivedDataLength;
    if (n < 2)
        return false;
    unsigned id = (d[0] << 8 | d[1]);
    size_t at = (id & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? 4 : 2;
    if (h->checksum)
        at += sizeof(enet_uint32);
    id &= ENET_PROTOCOL_MAXIMUM_PEER_ID;
    return id == ENET_PROTOCOL_MAXIMUM_PEER_ID && at < n &&
           (d[at] & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_CONNECT;
}

// Whose knocks a host that plays through the server takes: the relay's,
// and the introduced peer's straight from its own addresses; nobody
// else's, and nobody's before the introduction.
bool knock_taken(const udp_server_side &s, const ENetAddress &from)
{
    if (s.relaying && same_address(from, s.relay_at))
        return true;
    for (int i = 0; i < s.direct_count; i++)
        if (same_address(from, s.direct_from[i]))
            return true;
    return false;
}

// The look at every datagram before ENet reads it: another connection's
// turned away; on a host, the places minded, room made for a knock, and a
// stranger's datagrams past its share not read.  1: the datagram is
// dropped.
int ENET_CALLBACK look_at_datagram(ENetHost *h, ENetEvent *)
{
    udp_link *l = link_of(h);
    if (looks_like_lobby_message(h->receivedData, h->receivedDataLength) &&
        from_server(h, &l->server))
        return 1;
    if (of_another_connection(h, l))
        return 1;
    // One who joins through the server takes no knocks: its spare peers
    // are its own knocks' at the host.
    if (!l->hosting)
        return l->server.on && is_knock(h) ? 1 : 0;
    enet_uint32 now = enet_time_get();
    note_places(h, now);
    take_back_places(h, now);
    const uint8_t *d = h->receivedData;
    size_t n = h->receivedDataLength;
    if (n < 2)
        return 0;
    unsigned id = (d[0] << 8 | d[1]);
    id &= ENET_PROTOCOL_MAXIMUM_PEER_ID;
    if (id == ENET_PROTOCOL_MAXIMUM_PEER_ID) {
        // No peer yet: a knock, if it is ENet's connect request.
        if (!is_knock(h))
            return 0;
        if (l->server.on && !knock_taken(l->server, h->receivedAddress))
            return 1;
        if (!heard(h, h->receivedAddress.host, now))
            return 1;
        make_room(h, h->receivedAddress, now);
        return 0;
    }
    if (id >= h->peerCount)
        return 0;
    ENetPeer *peer = &h->peers[id];
    udp_place *p = place_of(peer);
    if (!p->taken || opponent(*p) || peer->address.host != h->receivedAddress.host ||
        peer->address.port != h->receivedAddress.port)
        return 0;
    p->bytes += n < stranger_bytes ? static_cast<uint32_t>(n) : stranger_bytes;
    return p->bytes > stranger_bytes ? 1 : 0;
}

// What is held of a peer's messages, at most.
void limit_messages(ENetHost *host)
{
    host->maximumPacketSize = packet_max;
    host->maximumWaitingData = waiting_bytes;
}

// A host just made, for hosting or joining: the messages' limits, ENet's
// checksum and the connections' numbers drawn from the system's entropy,
// every peer's data its place, and the look at every datagram.  False when
// the system gives no entropy.
bool guard(ENetHost *host, udp_link *l)
{
    limit_messages(host);
    if (!system_entropy(&host->randomSeed, sizeof host->randomSeed))
        return false;
    host->checksum = enet_crc32;
    for (size_t i = 0; i < host->peerCount; i++)
        host->peers[i].data = &l->places[i];
    host->intercept = look_at_datagram;
    return true;
}

// A link on a host just made, guarded; null with the reason in why, the
// host let go, when the system gives no entropy.
udp_link *link_on(ENetHost *host, char *why, size_t why_size)
{
    udp_link *l = static_cast<udp_link *>(calloc(1, sizeof(udp_link)));
    l->host = host;
    if (guard(host, l))
        return l;
    enet_host_destroy(host);
    free(l);
    snprintf(why, why_size, "the system gives no random bits");
    return nullptr;
}

void add_totals(udp_link *l)
{
    ENetHost *h = l->host;
    l->totals.packets_sent += h->totalSentPackets;
    l->totals.bytes_sent += h->totalSentData;
    l->totals.packets_received += h->totalReceivedPackets;
    l->totals.bytes_received += h->totalReceivedData;
    h->totalSentPackets = h->totalSentData = 0;
    h->totalReceivedPackets = h->totalReceivedData = 0;
}

// What ENet sent the peer through the relay's socket, wrapped and sent on
// to the server from ENet's own socket.  Only ENet's socket is heard there.
void pass_to_relay(udp_link *l)
{
    udp_server_side *s = &l->server;
    if (!s->relaying)
        return;
    uint8_t out[lobby_message_max];
    constexpr size_t head = sizeof s->token_head;
    for (;;) {
        ENetAddress from{};
        ENetBuffer b;
        b.data = out + head;
        b.dataLength = lobby_payload_max;
        int n = enet_socket_receive(s->relay, &from, &b, 1);
        if (n <= 0)
            return;
        if (from.host != s->game_at.host || from.port != s->game_at.port)
            continue;
        memcpy(out, s->token_head, head);
        ENetBuffer whole;
        whole.data = out;
        whole.dataLength = head + static_cast<size_t>(n);
        enet_socket_send(l->host->socket, &s->server, &whole, 1);
        s->relayed_out++;
    }
}

// ENet's service, with the relay's socket watched too while it waits.
int service(udp_link *l, ENetEvent *e, enet_uint32 wait_ms)
{
    if (!l->server.on)
        return enet_host_service(l->host, e, wait_ms);
    // ENet waits on for what it takes itself; a word of the server's ends
    // the wait at once, so that an introduction is acted on as it comes
    // (a host's way opened before the peer's knock reaches its router).
    udp_server_side &s = l->server;
    enet_uint32 until = enet_time_get() + wait_ms;
    for (;;) {
        int words = s.inbox_count;
        int got = enet_host_service(l->host, e, 0);
        if (s.relaying)
            pass_to_relay(l);
        if (got != 0 || s.inbox_count > words)
            return got;
        int32_t left = static_cast<int32_t>(until - enet_time_get());
        if (left <= 0)
            return 0;
        ENetSocketSet set;
        ENET_SOCKETSET_EMPTY(set);
        ENET_SOCKETSET_ADD(set, l->host->socket);
        ENetSocket top = l->host->socket;
        if (s.relaying) {
            ENET_SOCKETSET_ADD(set, s.relay);
            if (s.relay > top)
                top = s.relay;
        }
        enet_socketset_select(top, &set, nullptr, static_cast<enet_uint32>(left));
    }
}

} // namespace

udp_link *udp_host(uint16_t port, char *why, size_t why_size)
{
    if (!start_enet(why, why_size))
        return nullptr;
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = port;
    ENetHost *host = enet_host_create(&address, host_peers, channels, 0, 0);
    if (!host) {
        snprintf(why, why_size, "UDP port %u cannot be had (is it in use?)", port);
        return nullptr;
    }
    udp_link *l = link_on(host, why, why_size);
    if (!l)
        return nullptr;
    host->duplicatePeers = places_per_address;
    l->hosting = true;
    return l;
}

udp_link *udp_join_start(const char *name, uint16_t port, char *why, size_t why_size)
{
    if (!start_enet(why, why_size))
        return nullptr;
    ENetAddress address{};
    if (enet_address_set_host(&address, name) != 0) {
        snprintf(why, why_size, "no such host");
        return nullptr;
    }
    address.port = port;
    ENetHost *host = enet_host_create(nullptr, 1, channels, 0, 0);
    if (!host) {
        snprintf(why, why_size, "no UDP port could be had");
        return nullptr;
    }
    udp_link *l = link_on(host, why, why_size);
    if (!l)
        return nullptr;
    l->address = address;
    l->connecting = true;
    l->joined = enet_host_connect(host, &address, channels, 0);
    return l;
}

udp_link *udp_join(const char *name, uint16_t port, uint32_t timeout_ms, char *why, size_t why_size)
{
    udp_link *l = udp_join_start(name, port, why, why_size);
    if (!l)
        return nullptr;
    enet_uint32 until = enet_time_get() + timeout_ms;
    while (l->connecting && static_cast<int32_t>(until - enet_time_get()) > 0) {
        udp_event ev;
        udp_wait(l, 50, &ev);
    }
    if (l->connecting) {
        if (l->joined)
            enet_peer_reset(l->joined);
        enet_host_destroy(l->host);
        free(l);
        snprintf(why, why_size, "no answer within %u s", timeout_ms / 1000);
        return nullptr;
    }
    return l;
}

// A host's places between two looks at datagrams.
static void mind_places(udp_link *l)
{
    if (!l->hosting)
        return;
    note_places(l->host, enet_time_get());
    take_back_places(l->host, enet_time_get());
}

// The first knock answered is the host joined; the others are let go
// (the host takes back the places they hold, as a stranger's).
static void settle_knocks(udp_link *l, ENetPeer *answered)
{
    for (int i = 0; i < l->knock_count; i++)
        if (l->knocks[i] != answered)
            enet_peer_reset(l->knocks[i]);
    l->knock_count = 0;
    l->joined = answered;
}

// One who joins knocks again when the host turned the knock away: it may
// not be listening yet (a refused datagram reads as an error here, not an
// end).
static void knock_again(udp_link *l)
{
    if (l->joined)
        enet_peer_reset(l->joined);
    l->joined = enet_host_connect(l->host, &l->address, channels, 0);
}

void udp_wait(udp_link *l, uint32_t wait_ms, udp_event *ev)
{
    ev->kind = udp_nothing;
    ev->size = 0;
    ENetEvent e;
    int got = service(l, &e, wait_ms);
    add_totals(l);
    if (l->connecting) {
        if (got > 0 && e.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(e.packet);
        if (got > 0 && e.type == ENET_EVENT_TYPE_CONNECT) {
            l->connecting = false;
            if (l->knock_count > 0)
                settle_knocks(l, e.peer);
        } else {
            // Knocks straight at the host are not made again: the relay is
            // there when none is answered.
            if (l->knock_count == 0 &&
                (got < 0 || (got > 0 && e.type == ENET_EVENT_TYPE_DISCONNECT) || !l->joined ||
                 l->joined->state == ENET_PEER_STATE_DISCONNECTED))
                knock_again(l);
            return;
        }
    }
    if (got <= 0) {
        mind_places(l);
        return;
    }
    ev->peer = static_cast<int>(e.peer - l->host->peers);
    char ip[48] = "?";
    enet_address_get_host_ip(&e.peer->address, ip, sizeof ip);
    snprintf(ev->address, sizeof ev->address, "%s:%u", ip, e.peer->address.port);
    switch (e.type) {
    case ENET_EVENT_TYPE_CONNECT:
        patient(e.peer);
        ev->kind = udp_connected;
        break;
    case ENET_EVENT_TYPE_RECEIVE: {
        ev->kind = udp_received;
        ev->size = e.packet->dataLength;
        memcpy(ev->bytes, e.packet->data, ev->size < packet_max ? ev->size : packet_max);
        enet_packet_destroy(e.packet);
        net_packet p;
        if (l->hosting && decode_packet(ev->bytes, ev->size, &p) && p.kind == packet_hello)
            place_of(e.peer)->hello = true;
        break;
    }
    case ENET_EVENT_TYPE_DISCONNECT:
        ev->kind = udp_gone;
        break;
    default:
        break;
    }
    mind_places(l);
}

bool udp_send(udp_link *l, int peer, bool reliable, const uint8_t *bytes, size_t size)
{
    if (peer < 0 || static_cast<size_t>(peer) >= l->host->peerCount)
        return false;
    ENetPacket *p = enet_packet_create(bytes, size, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (!p)
        return false;
    if (enet_peer_send(&l->host->peers[peer], reliable ? channel_reliable : channel_inputs, p) !=
        0) {
        enet_packet_destroy(p);
        return false;
    }
    return true;
}

bool udp_send_packet(udp_link *l, int peer, const net_packet &p, bool reliable)
{
    uint8_t bytes[packet_max];
    size_t n = encode_packet(p, bytes);
    return udp_send(l, peer, reliable, bytes, n);
}

void udp_flush(udp_link *l)
{
    enet_host_flush(l->host);
    pass_to_relay(l);
    add_totals(l);
}

void udp_drop(udp_link *l, int peer)
{
    if (peer < 0 || static_cast<size_t>(peer) >= l->host->peerCount)
        return;
    ENetPeer *p = &l->host->peers[peer];
    if (l->hosting) {
        note_places(l->host, enet_time_get());
        place_of(p)->dropped = true;
        place_of(p)->dropped_ms = enet_time_get();
    }
    enet_peer_disconnect_later(p, 0);
}

udp_totals udp_traffic(const udp_link *l)
{
    return l->totals;
}

void udp_close(udp_link *l, uint32_t linger_ms)
{
    udp_close_leaving(l, linger_ms, nullptr, 0);
}

void udp_close_leaving(udp_link *l, uint32_t linger_ms, const uint8_t *leave, size_t leave_size)
{
    if (!l)
        return;
    if (l->connecting && l->joined)
        enet_peer_reset(l->joined); // still knocking: nobody to say goodbye to
    udp_direct_stop(l);
    for (size_t i = 0; i < l->host->peerCount; i++)
        if (l->host->peers[i].state == ENET_PEER_STATE_CONNECTED)
            enet_peer_disconnect_later(&l->host->peers[i], 0);
    // Wait for the goodbyes to be heard, or for the time to run out.
    ENetEvent e;
    enet_uint32 until = enet_time_get() + linger_ms;
    while (enet_time_get() < until) {
        int got = service(l, &e, 10);
        if (got > 0 && e.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(e.packet);
        bool connected = false;
        for (size_t i = 0; i < l->host->peerCount; i++)
            connected |= l->host->peers[i].state != ENET_PEER_STATE_DISCONNECTED;
        if (!connected)
            break;
    }
    add_totals(l);
    if (leave_size > 0)
        udp_to_server(l, leave, leave_size);
    if (l->server.relaying)
        enet_socket_destroy(l->server.relay);
    enet_host_destroy(l->host);
    free(l);
}

udp_link *udp_open_for_server(bool hosting, uint16_t port, const char *server, uint16_t server_port,
                              char *why, size_t why_size)
{
    if (!start_enet(why, why_size))
        return nullptr;
    ENetAddress at{};
    if (enet_address_set_host(&at, server) != 0) {
        snprintf(why, why_size, "no such host");
        return nullptr;
    }
    at.port = server_port;
    udp_link *l;
    if (hosting) {
        l = udp_host(port, why, why_size);
        if (!l)
            return nullptr;
    } else {
        ENetAddress any{};
        any.host = ENET_HOST_ANY;
        // A peer for each knock straight at the host, and the relay's.
        ENetHost *host = enet_host_create(&any, direct_ways + 1, channels, 0, 0);
        if (!host) {
            snprintf(why, why_size, "no UDP port could be had");
            return nullptr;
        }
        l = link_on(host, why, why_size);
        if (!l)
            return nullptr;
    }
    l->server.on = true;
    l->server.server = at;
    return l;
}

lobby_address udp_lan_address(const udp_link *l)
{
    lobby_address a;
    ENetAddress own{};
    if (enet_socket_get_address(l->host->socket, &own) == 0)
        a.port = own.port;
    // The address this machine sends to the server from: its own on its network.
    ENetSocket probe = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (probe == ENET_SOCKET_NULL)
        return a;
    ENetAddress seen{};
    if (enet_socket_connect(probe, &l->server.server) == 0 &&
        enet_socket_get_address(probe, &seen) == 0)
        a.ip = ENET_NET_TO_HOST_32(seen.host);
    enet_socket_destroy(probe);
    return a;
}

bool udp_to_server(udp_link *l, const uint8_t *bytes, size_t size)
{
    ENetBuffer b;
    b.data = const_cast<uint8_t *>(bytes);
    b.dataLength = size;
    return l->server.on &&
           enet_socket_send(l->host->socket, &l->server.server, &b, 1) == static_cast<int>(size);
}

size_t udp_from_server(udp_link *l, uint8_t *bytes)
{
    udp_server_side *s = &l->server;
    if (s->inbox_count == 0)
        return 0;
    size_t n = s->inbox_size[s->inbox_first];
    memcpy(bytes, s->inbox[s->inbox_first], n);
    s->inbox_first = (s->inbox_first + 1) % server_inbox;
    s->inbox_count--;
    return n;
}

bool udp_relay_start(udp_link *l, const uint8_t *relay_head, size_t head_size, char *why,
                     size_t why_size)
{
    udp_server_side *s = &l->server;
    if (!s->on || head_size != sizeof s->token_head) {
        snprintf(why, why_size, "no match server to relay through");
        return false;
    }
    ENetSocket relay = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress at{};
    at.host = ENET_HOST_TO_NET_32(0x7F000001u);
    if (relay == ENET_SOCKET_NULL || enet_socket_bind(relay, &at) != 0 ||
        enet_socket_get_address(relay, &s->relay_at) != 0 ||
        enet_socket_set_option(relay, ENET_SOCKOPT_NONBLOCK, 1) != 0) {
        if (relay != ENET_SOCKET_NULL)
            enet_socket_destroy(relay);
        snprintf(why, why_size, "no UDP port on the loopback for the relay");
        return false;
    }
    ENetAddress own{};
    enet_socket_get_address(l->host->socket, &own);
    s->game_at.host = at.host;
    s->game_at.port = own.port;
    s->relay = relay;
    memcpy(s->token_head, relay_head, head_size);
    s->relaying = true;
    return true;
}

int udp_relay_join(udp_link *l)
{
    l->address = l->server.relay_at;
    l->connecting = true;
    l->joined = enet_host_connect(l->host, &l->address, channels, 0);
    return l->joined ? static_cast<int>(l->joined - l->host->peers) : 0;
}

void udp_direct_join(udp_link *l, const lobby_address *to, size_t n)
{
    udp_direct_stop(l);
    for (size_t i = 0; i < n && l->knock_count < direct_ways; i++) {
        ENetAddress at = enet_address_of(to[i]);
        if (ENetPeer *p = enet_host_connect(l->host, &at, channels, 0))
            l->knocks[l->knock_count++] = p;
    }
    l->joined = nullptr;
    l->connecting = l->knock_count > 0;
    enet_host_flush(l->host);
}

void udp_direct_stop(udp_link *l)
{
    if (l->knock_count == 0)
        return;
    for (int i = 0; i < l->knock_count; i++)
        enet_peer_reset(l->knocks[i]);
    l->knock_count = 0;
    l->connecting = false;
}

void udp_expect_direct(udp_link *l, const lobby_address *from, size_t n)
{
    udp_server_side *s = &l->server;
    s->direct_count = 0;
    for (size_t i = 0; i < n && s->direct_count < direct_ways; i++)
        s->direct_from[s->direct_count++] = enet_address_of(from[i]);
}

void udp_open_way(udp_link *l, const lobby_address *to, size_t n)
{
    // A message's head alone: every socket of the game's takes it for the
    // server's look-alike and drops it unread.
    uint8_t word[lobby_header_size];
    memcpy(word, lobby_magic, sizeof lobby_magic);
    word[4] = lobby_version;
    word[5] = 0;
    ENetBuffer b;
    b.data = word;
    b.dataLength = sizeof word;
    for (size_t i = 0; i < n; i++) {
        ENetAddress at = enet_address_of(to[i]);
        enet_socket_send(l->host->socket, &at, &b, 1);
    }
}

void udp_relay_plain(udp_link *l)
{
    l->server.plain = l->server.on;
}

size_t udp_relayed_wait(udp_link *l, uint32_t wait_ms, uint8_t *bytes, size_t capacity)
{
    udp_server_side *s = &l->server;
    enet_uint32 until = enet_time_get() + wait_ms;
    for (;;) {
        if (s->plain_count > 0) {
            int at = s->plain_first;
            s->plain_first = (at + 1) % plain_inbox;
            s->plain_count--;
            size_t n = s->plain_size[at];
            if (n > capacity)
                return 0;
            memcpy(bytes, s->plain_in[at], n);
            return n;
        }
        // What came read through ENet's look at every datagram; ENet's own
        // events (none is expected: no ENet peer plays here) let go.
        ENetEvent e;
        while (enet_host_service(l->host, &e, 0) > 0)
            if (e.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(e.packet);
        add_totals(l);
        if (s->plain_count > 0)
            continue;
        int32_t left = static_cast<int32_t>(until - enet_time_get());
        if (left <= 0)
            return 0;
        enet_uint32 wait = ENET_SOCKET_WAIT_RECEIVE;
        enet_socket_wait(l->host->socket, &wait, static_cast<enet_uint32>(left));
    }
}

bool udp_peer_relayed(const udp_link *l, int peer)
{
    return l->server.relaying && peer >= 0 && static_cast<size_t>(peer) < l->host->peerCount &&
           same_address(l->host->peers[peer].address, l->server.relay_at);
}

lobby_address udp_peer_address(const udp_link *l, int peer)
{
    lobby_address a;
    if (peer < 0 || static_cast<size_t>(peer) >= l->host->peerCount)
        return a;
    a.ip = ENET_NET_TO_HOST_32(l->host->peers[peer].address.host);
    a.port = l->host->peers[peer].address.port;
    return a;
}

namespace
{

bool enet_send(void *context, int peer, bool reliable, const uint8_t *bytes, size_t size)
{
    return udp_send(static_cast<udp_link *>(context), peer, reliable, bytes, size);
}

int64_t enet_now(void *)
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void enet_wait(void *context, int64_t until_us, net_event *ev)
{
    int64_t wait = until_us - enet_now(context);
    udp_wait(static_cast<udp_link *>(context),
             wait > 0 ? static_cast<uint32_t>((wait + 999) / 1000) : 0, ev);
}

void enet_flush(void *context)
{
    udp_flush(static_cast<udp_link *>(context));
}

void enet_drop(void *context, int peer)
{
    udp_drop(static_cast<udp_link *>(context), peer);
}

} // namespace

transport enet_transport(udp_link *l)
{
    return {l, enet_send, enet_wait, enet_now, enet_flush, enet_drop};
}
