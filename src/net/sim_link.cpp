// sim_link.cpp -- the simulated network: each packet's fate drawn from the link's own generator.
#include "net/sim_link.h"

#include "game/dice.h"

namespace
{

// A draw in 0..1.
double chance(sim_link *l)
{
    return dice_next(&l->rng) / 4294967296.0;
}

int64_t delay_us(sim_link *l)
{
    int64_t jitter = l->opt.jitter_ms > 0 ? dice_next(&l->rng) % (l->opt.jitter_ms * 1000 + 1) : 0;
    return int64_t{l->opt.delay_ms} * 1000 + jitter;
}

void put(sim_link *l, const outgoing_packet &p, int64_t due)
{
    if (l->count == link_capacity) {
        l->lost++;
        return;
    }
    l->flight[l->count++] = {due, l->sent++, p};
}

} // namespace

void link_start(sim_link *l, link_options opt, uint64_t seed)
{
    *l = sim_link{};
    l->opt = opt;
    l->rng = seed * 2654435761u + 1;
    dice_next(&l->rng);
}

void link_send(sim_link *l, const outgoing_packet &p, int64_t now_us)
{
    l->packets++;
    l->bytes += p.size;
    if (p.reliable) {
        // Lost on the way, sent again after a round trip and a little more,
        // as a reliable transport does; never overtaking what went before.
        int64_t due = now_us + delay_us(l);
        while (chance(l) < l->opt.loss) {
            l->lost++;
            due += 2 * int64_t{l->opt.delay_ms} * 1000 + 50000;
        }
        if (due < l->reliable_due_us)
            due = l->reliable_due_us;
        l->reliable_due_us = due;
        put(l, p, due);
        return;
    }
    if (chance(l) < l->opt.loss) {
        l->lost++;
        return;
    }
    put(l, p, now_us + delay_us(l));
    if (chance(l) < l->opt.duplicate) {
        l->duplicated++;
        put(l, p, now_us + delay_us(l));
    }
}

bool link_receive(sim_link *l, int64_t now_us, outgoing_packet *out)
{
    int32_t best = -1;
    for (int32_t i = 0; i < l->count; i++) {
        const link_packet &f = l->flight[i];
        if (f.due_us > now_us)
            continue;
        if (best < 0 || f.due_us < l->flight[best].due_us ||
            (f.due_us == l->flight[best].due_us && f.order < l->flight[best].order))
            best = i;
    }
    if (best < 0)
        return false;
    *out = l->flight[best].packet;
    l->flight[best] = l->flight[--l->count];
    return true;
}
