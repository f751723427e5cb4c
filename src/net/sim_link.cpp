// sim_link.cpp -- the simulated network: each packet's fate drawn from the link's own generator;
// the ends of a simulated network and a delayed way out as transports.
#include "net/sim_link.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "game/dice.h"

namespace
{

// A draw in 0..1.
double chance(sim_link *l)
{
    // The divisor is 2 to the 32nd, which keeps a 32-bit draw below 1. A probability of 0
    // therefore never comes true, since no draw is less than 0.
    return dice_next(&l->rng) / 4294967296.0;
}

int64_t delay_us(sim_link *l)
{
    // The added 1 makes the full jitter reachable: a delay of 30 ms with 10 ms of jitter gives
    // 30000 to 40000 µs. Without jitter no draw is made, so the option also shifts the draws that
    // follow.
    int64_t jitter = l->opt.jitter_ms > 0 ? dice_next(&l->rng) % (l->opt.jitter_ms * 1000 + 1) : 0;
    return int64_t{l->opt.delay_ms} * 1000 + jitter;
}

void put(sim_link *l, const outgoing_packet &p, int32_t to, int64_t due)
{
    // A full link loses the newcomer, even a reliable one, and counts it as lost. The order number
    // is taken only by packets that are stored.
    if (l->count == link_capacity) {
        l->lost++;
        return;
    }
    l->flight[l->count++] = {due, l->sent++, to, p};
}

// A negative to matches packets for any receiver.
bool for_peer(const link_packet &f, int32_t to)
{
    return to < 0 || f.to == to;
}

// A datagram as the link carries it; false when it is longer than any.
bool as_packet(bool reliable, const uint8_t *bytes, size_t size, outgoing_packet *p)
{
    // This check guards the copy below, and the cast of the size to eight bits relies on
    // packet_max fitting in a byte.
    if (size > packet_max)
        return false;
    memcpy(p->bytes, bytes, size);
    p->size = static_cast<uint8_t>(size);
    p->reliable = reliable ? 1 : 0;
    return true;
}

void received(net_event *ev, int32_t from, const outgoing_packet &p)
{
    ev->kind = net_received;
    ev->peer = from;
    ev->size = p.size;
    memcpy(ev->bytes, p.bytes, p.size);
    snprintf(ev->address, sizeof ev->address, "sim:%d", from);
}

// The end of the network whose packet for e arrives first, or -1.
int32_t first_for(const sim_end *e, int64_t *due)
{
    // Each end owns the link it sends on, so what arrives for e lies in the other ends' out links.
    // On equal times the lowest-numbered end wins, because the comparison is strict.
    int32_t best = -1;
    *due = INT64_MAX;
    for (int32_t j = 0; j < e->net->count; j++) {
        if (j == e->me)
            continue;
        int64_t d = link_next_due(e->net->ends[j]->out, e->me);
        if (d < *due) {
            *due = d;
            best = j;
        }
    }
    return best;
}

bool sim_send(void *context, int peer, bool reliable, const uint8_t *bytes, size_t size)
{
    sim_end *e = static_cast<sim_end *>(context);
    outgoing_packet p;
    if (peer < 0 || peer >= e->net->count || peer == e->me || !as_packet(reliable, bytes, size, &p))
        return false;
    // True means the link took the packet, not that it will arrive: one drawn as lost still
    // returns true.
    link_send(&e->out, p, peer, e->net->now_us);
    return true;
}

void sim_wait(void *context, int64_t until_us, net_event *ev)
{
    sim_end *e = static_cast<sim_end *>(context);
    sim_net *n = e->net;
    ev->kind = net_nothing;
    ev->size = 0;
    // One who joins hears net_connected once, before any packet and without the clock moving.
    if (e->joins >= 0 && !e->told_connected) {
        e->told_connected = true;
        ev->kind = net_connected;
        ev->peer = e->joins;
        snprintf(ev->address, sizeof ev->address, "sim:%d", e->joins);
        return;
    }
    int64_t due;
    int32_t from = first_for(e, &due);
    // The clock is shared by all ends and only moves forward, to the packet or the deadline,
    // whichever is first. At 1000 with a deadline of 3000, a packet due at 2000 moves it to 2000
    // and is received; one due at 5000 moves it to 3000 and the event stays net_nothing.
    if (due > n->now_us && until_us > n->now_us)
        n->now_us = due < until_us ? due : until_us;
    outgoing_packet p;
    if (from >= 0 && link_receive(&n->ends[from]->out, n->now_us, e->me, &p))
        received(ev, from, p);
}

int64_t sim_now(void *context)
{
    return static_cast<sim_end *>(context)->net->now_us;
}

// Dropping a peer removes nothing in flight, so a refusal sent just before still arrives.
void sim_nothing(void *, int) {}

void sim_flush(void *) {}

bool delayed_send(void *context, int peer, bool reliable, const uint8_t *bytes, size_t size)
{
    delayed_transport *d = static_cast<delayed_transport *>(context);
    outgoing_packet p;
    if (!as_packet(reliable, bytes, size, &p))
        return false;
    int64_t now = d->inner.now_us(d->inner.context);
    link_send(&d->link, p, peer, now);
    // What has arrived goes out at once: a link without delay delays nothing.
    int32_t to;
    while (link_receive(&d->link, now, -1, &p, &to))
        d->inner.send(d->inner.context, to, p.reliable != 0, p.bytes, p.size);
    return true;
}

void delayed_wait(void *context, int64_t until_us, net_event *ev)
{
    delayed_transport *d = static_cast<delayed_transport *>(context);
    // The wait is cut short when a held packet falls due, so it can return net_nothing before
    // until_us. Callers have to be ready to wait again.
    int64_t due = link_next_due(d->link);
    d->inner.wait(d->inner.context, due < until_us ? due : until_us, ev);
    int64_t now = d->inner.now_us(d->inner.context);
    outgoing_packet p;
    int32_t to;
    while (link_receive(&d->link, now, -1, &p, &to))
        d->inner.send(d->inner.context, to, p.reliable != 0, p.bytes, p.size);
}

int64_t delayed_now(void *context)
{
    delayed_transport *d = static_cast<delayed_transport *>(context);
    return d->inner.now_us(d->inner.context);
}

void delayed_flush(void *context)
{
    // Flushes what the inner transport already has. Packets still held in the link stay there
    // until they fall due or are released.
    delayed_transport *d = static_cast<delayed_transport *>(context);
    d->inner.flush(d->inner.context);
}

// One let go hears first what is still on its way to it.
void delayed_drop(void *context, int peer)
{
    delayed_transport *d = static_cast<delayed_transport *>(context);
    outgoing_packet p;
    // With the largest possible time as now, every packet for this peer counts as due, and they
    // still leave in order of their due times.
    while (link_receive(&d->link, INT64_MAX, peer, &p))
        d->inner.send(d->inner.context, peer, p.reliable != 0, p.bytes, p.size);
    d->inner.drop(d->inner.context, peer);
}

} // namespace

void link_start(sim_link *l, link_options opt, uint64_t seed)
{
    *l = sim_link{};
    l->opt = opt;
    // A seed of 0 starts the generator at 1, and one draw is thrown away before any decides a
    // fate. The same seed, options and sequence of calls give the same fates.
    l->rng = seed * 2654435761u + 1;
    dice_next(&l->rng);
}

void link_send(sim_link *l, const outgoing_packet &p, int32_t to, int64_t now_us)
{
    // Counted once for each packet handed in, whether or not it is lost; the extra copy of a
    // duplicate is not counted here.
    l->packets++;
    l->bytes += p.size;
    if (p.reliable) {
        // Lost on the way, sent again after a round trip and a little more,
        // as a reliable transport does; never overtaking what went before.
        int64_t due = now_us + delay_us(l);
        // Each failed try counts as a loss and, with a delay of 30 ms, adds 110000 µs. The loop
        // ends when a draw reaches opt.loss, so loss must be below 1.
        while (chance(l) < l->opt.loss) {
            l->lost++;
            due += 2 * int64_t{l->opt.delay_ms} * 1000 + 50000;
        }
        // If an earlier reliable packet is due at 200000 and this one would be at 150000, it is
        // moved to 200000 and the order number puts it second. The mark is one for the whole link,
        // so a late packet to one receiver also holds back those to others.
        if (due < l->reliable_due_us)
            due = l->reliable_due_us;
        l->reliable_due_us = due;
        put(l, p, to, due);
        return;
    }
    if (chance(l) < l->opt.loss) {
        l->lost++;
        return;
    }
    put(l, p, to, now_us + delay_us(l));
    // The copy draws its own delay, so with jitter it may arrive before the first.
    if (chance(l) < l->opt.duplicate) {
        l->duplicated++;
        put(l, p, to, now_us + delay_us(l));
    }
}

bool link_receive(sim_link *l, int64_t now_us, int32_t to, outgoing_packet *out, int32_t *to_out)
{
    int32_t best = -1;
    for (int32_t i = 0; i < l->count; i++) {
        const link_packet &f = l->flight[i];
        if (f.due_us > now_us || !for_peer(f, to))
            continue;
        // The flight array is not sorted, so the whole of it is searched for the earliest due
        // time, and equal times go by order of sending.
        if (best < 0 || f.due_us < l->flight[best].due_us ||
            (f.due_us == l->flight[best].due_us && f.order < l->flight[best].order))
            best = i;
    }
    if (best < 0)
        return false;
    *out = l->flight[best].packet;
    if (to_out)
        *to_out = l->flight[best].to;
    // The last packet fills the hole, so the packet and its receiver must be copied out before
    // this line.
    l->flight[best] = l->flight[--l->count];
    return true;
}

int64_t link_next_due(const sim_link &l, int32_t to)
{
    // The largest value stands for nothing in flight, so callers can take a minimum without a
    // special case.
    int64_t due = INT64_MAX;
    for (int32_t i = 0; i < l.count; i++)
        if (l.flight[i].due_us < due && for_peer(l.flight[i], to))
            due = l.flight[i].due_us;
    return due;
}

void sim_net_start(sim_net *n, int64_t now_us)
{
    *n = sim_net{};
    n->now_us = now_us;
}

int32_t sim_net_add(sim_net *n, sim_end *e, link_options out, uint64_t seed, int32_t joins)
{
    if (n->count == sim_max_ends)
        return -1;
    // The net keeps a pointer to e, so e must stay where it is while the net is used. Its index
    // becomes the peer number the other ends send to. A full net returns -1 and leaves e
    // untouched.
    e->net = n;
    e->me = n->count;
    link_start(&e->out, out, seed);
    e->joins = joins;
    e->told_connected = false;
    n->ends[n->count++] = e;
    return e->me;
}

transport sim_transport(sim_end *e)
{
    return {e, sim_send, sim_wait, sim_now, sim_flush, sim_nothing};
}

int64_t sim_net_next_due(const sim_net &n)
{
    int64_t due = INT64_MAX;
    for (int32_t j = 0; j < n.count; j++) {
        int64_t d = link_next_due(n.ends[j]->out);
        if (d < due)
            due = d;
    }
    return due;
}

void delayed_start(delayed_transport *d, transport inner, link_options opt, uint64_t seed)
{
    d->inner = inner;
    link_start(&d->link, opt, seed);
}

transport delayed(delayed_transport *d)
{
    // The transport carries d's address as its context, so d must neither move nor end while the
    // transport is in use.
    return {d, delayed_send, delayed_wait, delayed_now, delayed_flush, delayed_drop};
}

void delayed_release(delayed_transport *d)
{
    outgoing_packet p;
    int32_t to;
    // Hands over everything still held, whatever its due time. The inner transport is not flushed
    // here, so that is left to the caller.
    while (link_receive(&d->link, INT64_MAX, -1, &p, &to))
        d->inner.send(d->inner.context, to, p.reliable != 0, p.bytes, p.size);
}
