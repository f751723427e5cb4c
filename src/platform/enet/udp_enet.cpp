// udp_enet.cpp -- the transport over ENet: one channel for inputs (unreliable, sequenced), one for
// the handshake, fingerprints and goodbyes (reliable).
#include "platform/enet/udp_enet.h"

#include <enet/enet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/entropy.h"

struct udp_link {
    ENetHost *host;
    ENetPeer *joined;    // the host joined, for one who joins
    ENetAddress address; // the host's address, for one who joins
    bool connecting;     // one who joins, not yet answered
    udp_totals totals;
};

namespace
{

constexpr int channel_inputs = 0;
constexpr int channel_reliable = 1;
constexpr int channels = 2;

// The host takes more peers than its opponent only to tell them that the
// match is taken.  A refused knocker that vanishes without its goodbye holds
// its place until ENet gives up on it: with a few places, the next knockers
// are still told.
constexpr int host_peers = 8;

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

// Every datagram carries ENet's checksum, which ENet computes with the
// connection's number in its place (0 for a knock): the number is drawn
// from the system's entropy for each connection, so that a datagram of
// another connection, an earlier match's sent again from the peer's own
// address, never comes out right.  ENet starts its sequence numbers alike in
// every fresh process: such a datagram, taken, would put the real ones out
// of order.  This one turns it away, counted, before ENet sees it, and
// leaves the check as it is, so that ENet's own agrees.
int turn_away_other_connections(ENetHost *host, ENetEvent *)
{
    enet_uint8 *data = host->receivedData;
    size_t size = host->receivedDataLength;
    if (size < 2)
        return 0; // ENet drops it itself
    enet_uint16 peer_id = static_cast<enet_uint16>(data[0] << 8 | data[1]);
    size_t header = peer_id & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME ? 4 : 2;
    peer_id &= ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    if (size < header + 4 ||
        (peer_id != ENET_PROTOCOL_MAXIMUM_PEER_ID && peer_id >= host->peerCount))
        return 0; // as above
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
        return 0;
    // Every place holds the link (guard).
    static_cast<udp_link *>(host->peers[0].data)->totals.strangers++;
    return 1;
}

// The checksum and the connections' numbers above, on a host just made.
// False when the system gives no entropy.
bool guard(ENetHost *host, udp_link *l)
{
    if (!system_entropy(&host->randomSeed, sizeof host->randomSeed))
        return false;
    host->checksum = enet_crc32;
    host->intercept = turn_away_other_connections;
    for (size_t i = 0; i < host->peerCount; i++)
        host->peers[i].data = l;
    return true;
}

// The match ends its own way after 10 s of silence; the transport must not
// give up on a peer before.
void patient(ENetPeer *peer)
{
    enet_peer_timeout(peer, 64, 12000, 15000);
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
    udp_link *l = static_cast<udp_link *>(calloc(1, sizeof(udp_link)));
    l->host = host;
    if (!guard(host, l)) {
        enet_host_destroy(host);
        free(l);
        snprintf(why, why_size, "the system gives no random bits");
        return nullptr;
    }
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
    udp_link *l = static_cast<udp_link *>(calloc(1, sizeof(udp_link)));
    l->host = host;
    if (!guard(host, l)) {
        enet_host_destroy(host);
        free(l);
        snprintf(why, why_size, "the system gives no random bits");
        return nullptr;
    }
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
    int got = enet_host_service(l->host, &e, wait_ms);
    add_totals(l);
    if (l->connecting) {
        if (got > 0 && e.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(e.packet);
        if (got > 0 && e.type == ENET_EVENT_TYPE_CONNECT) {
            l->connecting = false;
        } else {
            if (got < 0 || (got > 0 && e.type == ENET_EVENT_TYPE_DISCONNECT) || !l->joined ||
                l->joined->state == ENET_PEER_STATE_DISCONNECTED)
                knock_again(l);
            return;
        }
    }
    if (got <= 0)
        return;
    ev->peer = static_cast<int>(e.peer - l->host->peers);
    char ip[48] = "?";
    enet_address_get_host_ip(&e.peer->address, ip, sizeof ip);
    snprintf(ev->address, sizeof ev->address, "%s:%u", ip, e.peer->address.port);
    switch (e.type) {
    case ENET_EVENT_TYPE_CONNECT:
        patient(e.peer);
        ev->kind = udp_connected;
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        ev->kind = udp_received;
        ev->size = e.packet->dataLength;
        memcpy(ev->bytes, e.packet->data, ev->size < packet_max ? ev->size : packet_max);
        enet_packet_destroy(e.packet);
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        ev->kind = udp_gone;
        break;
    default:
        break;
    }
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
    add_totals(l);
}

void udp_drop(udp_link *l, int peer)
{
    if (peer >= 0 && static_cast<size_t>(peer) < l->host->peerCount)
        enet_peer_disconnect_later(&l->host->peers[peer], 0);
}

udp_totals udp_traffic(const udp_link *l)
{
    return l->totals;
}

void udp_close(udp_link *l, uint32_t linger_ms)
{
    if (!l)
        return;
    if (l->connecting && l->joined)
        enet_peer_reset(l->joined); // still knocking: nobody to say goodbye to
    for (size_t i = 0; i < l->host->peerCount; i++)
        if (l->host->peers[i].state == ENET_PEER_STATE_CONNECTED)
            enet_peer_disconnect_later(&l->host->peers[i], 0);
    // Wait for the goodbyes to be heard, or for the time to run out.
    ENetEvent e;
    enet_uint32 until = enet_time_get() + linger_ms;
    while (enet_time_get() < until) {
        int got = enet_host_service(l->host, &e, 10);
        if (got > 0 && e.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(e.packet);
        bool connected = false;
        for (size_t i = 0; i < l->host->peerCount; i++)
            connected |= l->host->peers[i].state != ENET_PEER_STATE_DISCONNECTED;
        if (!connected)
            break;
    }
    add_totals(l);
    enet_host_destroy(l->host);
    free(l);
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
