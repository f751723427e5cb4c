// server_meeting.cpp -- a match met through the match server, for the window and the headless
// program alike: the room kept, the introduction, the handshake and the match through the relay.
#include "platform/enet/server_meeting.h"

#include <cstdio>
#include <cstring>

namespace
{

// The room kept between the handshake's waits, then what the program does
// there itself.
// A host also opens the way for the peer's knocks, now and then, for as long
// as they may come.
struct kept_waiting {
    server_side *s;
    net_waiting then;
    lobby_address ways[2];
    size_t way_count;
    int64_t next_way_ms, ways_until_ms;
};

bool keep_then_go_on(void *context)
{
    kept_waiting *k = static_cast<kept_waiting *>(context);
    if (!server_upkeep(k->s))
        return false;
    int64_t now = server_clock_ms(*k->s);
    if (k->way_count > 0 && now < k->ways_until_ms && now >= k->next_way_ms) {
        udp_open_way(k->s->l, k->ways, k->way_count);
        k->next_way_ms = now + server_open_way_every_ms;
    }
    return !k->then.go_on || k->then.go_on(k->then.context);
}

bool same(lobby_address a, lobby_address b)
{
    return a.ip == b.ip && a.port == b.port;
}

// The peer's own addresses, its LAN address first, each once.
size_t peer_ways(const lobby_client &c, lobby_address *ways)
{
    size_t n = 0;
    const lobby_address both[2] = {c.peer_lan, c.peer_public};
    for (lobby_address a : both)
        if (a.ip != 0 && a.port != 0 && (n == 0 || !same(ways[0], a)))
            ways[n++] = a;
    return n;
}

// The path to the peer the link reaches it on.
server_path path_to(const server_side &s, bool hosting, int peer)
{
    return server_path_for(s.c, hosting, udp_peer_relayed(s.l, peer), udp_peer_address(s.l, peer));
}

// The carrier of a match with a peer that speaks plain datagrams: each
// frame wrapped for the relay and sent to the server from the link's
// socket, and what the server relays taken from it, on ENet's clock.
bool relay_send(void *context, const uint8_t *bytes, size_t size)
{
    server_side *s = static_cast<server_side *>(context);
    uint8_t out[lobby_message_max];
    size_t n = lobby_client_wrap(s->c, bytes, size, out);
    return n > 0 && udp_to_server(s->l, out, n);
}

int64_t relay_now(void *context)
{
    server_side *s = static_cast<server_side *>(context);
    transport wire = enet_transport(s->l);
    return wire.now_us(wire.context);
}

size_t relay_receive(void *context, int64_t until_us, uint8_t *bytes, size_t capacity)
{
    server_side *s = static_cast<server_side *>(context);
    int64_t wait = until_us - relay_now(context);
    return udp_relayed_wait(s->l, wait > 0 ? static_cast<uint32_t>((wait + 999) / 1000) : 0, bytes,
                            capacity);
}

// server_meet with a peer that speaks plain datagrams: the datagram link
// through the relay, then the handshake over it as over any transport.
net_meeting meet_plain(server_side *s, bool hosting, const char *program, const char *who,
                       bool seed_given, uint32_t seed, int64_t until_us, net_waiting waiting)
{
    udp_relay_plain(s->l);
    datagram_link_start(&s->dl, {s, relay_send, relay_receive, relay_now}, hosting);
    s->t = datagram_transport(&s->dl);
    s->plain = true;
    s->path = path_relayed;
    kept_waiting kept{s, waiting, {}, 0, 0, 0};
    net_waiting keep{keep_then_go_on, &kept, waiting.step_us};
    net_meeting m;
    if (!hosting) {
        m = net_join_meet(s->t, 0, program, who, true, until_us, keep);
        snprintf(m.who, sizeof m.who, "%s", who);
        return m;
    }
    m = net_host_meet(s->t, program, until_us, keep);
    snprintf(m.who, sizeof m.who, "%s", who);
    if (m.status != meet_met)
        return m;
    m.side = 2;
    m.seed = seed;
    if (!net_draw_match(program, seed_given, &m.seed, &m.match)) {
        m.status = meet_refused;
        return m;
    }
    net_send_welcome(s->t, m.peer, m.seed, m.match);
    return m;
}

} // namespace

const char *server_path_words(server_path p)
{
    switch (p) {
    case path_relayed:
        return "relayed";
    case path_lan:
        return "lan";
    case path_direct:
        return "direct";
    case path_punched:
        return "punched";
    }
    return "relayed";
}

server_path server_path_for(const lobby_client &c, bool hosting, bool relayed,
                            lobby_address reached)
{
    if (relayed)
        return path_relayed;
    // Each side knows both of its own addresses and both of the peer's, so
    // the two answer alike: the peer's own network's address reaches it only
    // where both sit behind routers on one network.
    bool peer_translated = !same(c.peer_lan, c.peer_public);
    bool self_translated = !same(c.lan, c.your_public);
    if (same(reached, c.peer_lan) && peer_translated && self_translated)
        return path_lan;
    bool host_translated = hosting ? self_translated : peer_translated;
    return host_translated ? path_punched : path_direct;
}

bool server_open(server_side *s, bool hosting, uint16_t port, const char *server,
                 uint16_t server_port, char *why, size_t why_size)
{
    s->l = udp_open_for_server(hosting, port, server, server_port, why, why_size);
    if (!s->l)
        return false;
    s->t = enet_transport(s->l);
    s->plain = false;
    return true;
}

void server_ask(server_side *s, const char *code)
{
    uint8_t ask = !code ? lobby_host : strcmp(code, "any") == 0 ? lobby_join_any : lobby_join;
    lobby_client_start(&s->c, ask, ask == lobby_join ? code : nullptr, udp_lan_address(s->l),
                       server_clock_ms(*s));
}

int64_t server_clock_ms(const server_side &s)
{
    return s.t.now_us(s.t.context) / 1000;
}

bool server_on(const server_side &s)
{
    return s.c.status == lobby_asking || s.c.status == lobby_waiting ||
           s.c.status == lobby_introduced;
}

bool server_upkeep(server_side *s)
{
    uint8_t b[lobby_message_max];
    int64_t now = server_clock_ms(*s);
    for (size_t n; (n = udp_from_server(s->l, b)) > 0;) {
        lobby_client_read(&s->c, b, n, now);
        lobby_streamer_read(&s->stream, s->c.token.room, b, n);
    }
    if (size_t n = lobby_client_due(&s->c, now, b))
        udp_to_server(s->l, b, n);
    return server_on(*s);
}

void say_server_end(const char *program, const char *server, uint16_t server_port,
                    const lobby_client &c)
{
    if (c.status == lobby_no_answer)
        fprintf(stderr, "%s: the match server %s:%u did not answer\n", program, server,
                server_port);
    else if (c.status == lobby_refused_us)
        fprintf(stderr, "%s: the match server refused: %s\n", program,
                lobby_refusal_words(c.reason));
    else if (c.status == lobby_gone && c.reason == lobby_room_gone)
        fprintf(stderr, "%s: the match server's relay is gone: the room was let go\n", program);
    else
        fprintf(stderr, "%s: the match server's relay is gone: it fell silent\n", program);
}

server_wait_status server_wait_introduced(server_side *s, int64_t until_ms, net_waiting waiting)
{
    uint32_t step_ms = waiting.step_us > 0 ? static_cast<uint32_t>(waiting.step_us / 1000) : 20;
    for (;;) {
        if (!server_upkeep(s))
            return wait_ended;
        // The caller sees the room first, even one joined at once.
        if (waiting.go_on && !waiting.go_on(waiting.context))
            return wait_stopped;
        if (s->c.status == lobby_introduced)
            return wait_introduced;
        if (server_clock_ms(*s) >= until_ms)
            return wait_timed_out;
        udp_event ev;
        udp_wait(s->l, step_ms, &ev);
    }
}

net_meeting server_meet(server_side *s, bool hosting, const char *program, const char *who,
                        bool seed_given, uint32_t seed, int64_t until_us, net_waiting waiting)
{
    if (s->c.peer_speaks == lobby_speaks_datagrams)
        return meet_plain(s, hosting, program, who, seed_given, seed, until_us, waiting);
    net_meeting m{};
    // The relay: every datagram to the peer behind a relay message's head.
    char why[256];
    uint8_t head[lobby_message_max], one = 0;
    size_t head_size = lobby_client_wrap(s->c, &one, 1, head) - 1;
    if (!udp_relay_start(s->l, head, head_size, why, sizeof why)) {
        fprintf(stderr, "%s: cannot play through the match server: %s\n", program, why);
        m.status = meet_refused;
        return m;
    }
    s->path = path_relayed;
    kept_waiting kept{s, waiting, {}, 0, 0, 0};
    kept.way_count = peer_ways(s->c, kept.ways);
    net_waiting keep{keep_then_go_on, &kept, waiting.step_us};
    const transport &t = s->t;
    if (hosting) {
        udp_expect_direct(s->l, kept.ways, kept.way_count);
        kept.next_way_ms = server_clock_ms(*s);
        kept.ways_until_ms = kept.next_way_ms + server_direct_wait_ms;
        m = net_host_meet(t, program, until_us, keep);
        snprintf(m.who, sizeof m.who, "%s", who);
        if (m.status != meet_met)
            return m;
        s->path = path_to(*s, true, m.peer);
        m.side = 2;
        m.seed = seed;
        if (!net_draw_match(program, seed_given, &m.seed, &m.match)) {
            m.status = meet_refused;
            return m;
        }
        net_send_welcome(t, m.peer, m.seed, m.match);
        return m;
    }
    // Straight at the host first, then through the relay.
    int peer = -1;
    if (kept.way_count > 0) {
        udp_direct_join(s->l, kept.ways, kept.way_count);
        int64_t step_us = waiting.step_us > 0 ? waiting.step_us : 20000;
        int64_t until = t.now_us(t.context) + server_direct_wait_ms * 1000;
        if (until > until_us)
            until = until_us;
        while (peer < 0 && t.now_us(t.context) < until) {
            if (!keep_then_go_on(&kept)) {
                udp_direct_stop(s->l);
                m.status = meet_stopped;
                return m;
            }
            int64_t next = t.now_us(t.context) + step_us;
            net_event ev;
            t.wait(t.context, next < until ? next : until, &ev);
            if (ev.kind == net_connected)
                peer = ev.peer;
        }
        if (peer < 0)
            udp_direct_stop(s->l);
    }
    bool connected = peer >= 0;
    if (!connected)
        peer = udp_relay_join(s->l);
    s->path = path_to(*s, false, peer);
    m = net_join_meet(t, peer, program, who, connected, until_us, keep);
    snprintf(m.who, sizeof m.who, "%s", who);
    return m;
}

namespace
{

struct kept_match {
    server_side *s;
    rollback_session *session;
};

// The host's newly confirmed ticks into its stream, the end once the match
// is over, and the stream's message if one is due.
void stream_confirmed(server_side *s, rollback_session *session)
{
    lobby_streamer *st = &s->stream;
    if (s->c.token.side != 0)
        return;
    // Started once introduced; the end may come after the room went (the
    // joiner left first), as the server lets a host finish its stream.
    if (!st->on && !st->stopped && st->ticks == 0 && s->c.status != lobby_introduced)
        return;
    lobby_streamer_follow(st, session);
    uint8_t b[lobby_message_max];
    if (size_t n = lobby_streamer_due(st, s->c.token, server_clock_ms(*s), b))
        udp_to_server(s->l, b, n);
}

// Between a match's frames: the room kept alive, and the stream sent; a
// relay gone ends a relayed match (one played straight needs the server no
// more).
bool room_kept(void *context)
{
    kept_match *k = static_cast<kept_match *>(context);
    bool kept = server_upkeep(k->s);
    stream_confirmed(k->s, k->session);
    return kept || k->s->path != path_relayed;
}

} // namespace

int server_run_relayed(net_driver *d, server_side *s, const char *program)
{
    net_run_end end;
    kept_match k{s, d->session};
    int status = net_driver_run(d, {room_kept, &k}, &end);
    if (end == net_run_upkeep)
        say_server_end(program, "", 0, s->c);
    // The last of the stream, and its end, for the spectators.
    int64_t until = server_clock_ms(*s) + stream_finish_ms;
    while (status == 0 && s->stream.on && !lobby_streamer_done(s->stream) &&
           server_clock_ms(*s) < until) {
        server_upkeep(s);
        stream_confirmed(s, d->session);
        udp_event ev;
        udp_wait(s->l, 10, &ev);
    }
    return status;
}

void server_close(server_side *s, uint32_t linger_ms)
{
    if (s->plain) {
        // What is still unacknowledged (the session's goodbye, lost on the
        // way) sent again for a while, then the link's own goodbye.
        const transport &t = s->t;
        int64_t until = t.now_us(t.context) + int64_t{linger_ms} * 1000;
        while (!datagram_link_settled(s->dl) && t.now_us(t.context) < until) {
            net_event ev;
            t.wait(t.context, t.now_us(t.context) + 10000, &ev);
        }
        datagram_link_close(&s->dl);
    }
    uint8_t leave[lobby_message_max];
    udp_close_leaving(s->l, linger_ms, leave, lobby_client_leave(s->c, leave));
    s->l = nullptr;
}

udp_totals server_traffic(const server_side &s)
{
    udp_totals t = udp_traffic(s.l);
    if (!s.plain)
        return t;
    // Each frame goes out behind a relay message's head and token, and
    // comes in behind a relayed message's head.
    const datagram_counts &c = s.dl.counts;
    t.packets_sent = c.frames_sent;
    t.bytes_sent = c.bytes_sent + c.frames_sent * (lobby_header_size + lobby_token_size);
    t.packets_received = c.frames_received;
    t.bytes_received = c.bytes_received + c.frames_received * lobby_header_size;
    t.strangers = c.malformed;
    return t;
}
