// box_input.cpp -- a machine's keys to its box's input levels, and the random player.
#include "game/box_input.h"

#include "game/dice.h"
#include "game/keyboard.h"
#include "game/pads.h"
#include "game/shared_match.h"

// Either key set plays this machine's box: the key table's commands, of
// whichever box.
void key_input_event(key_input *k, bool down, int sym)
{
    if (down && sym == key_escape)
        k->quit = 1;
    const key_binding *b = key_binding_of(sym);
    if (!b)
        return;
    if (b->command == command_cpu) {
        if (down)
            k->cpu = k->cpu ? 0 : 1;
        return;
    }
    uint8_t *keys = &k->keys[b->box_id - 1];
    *keys = static_cast<uint8_t>(down ? *keys | b->command : *keys & ~b->command);
}

void key_input_take_pads(key_input *k, const pad_set &set)
{
    static_assert(pad_count == 2, "a place in key_input for each pad");
    for (int place = 0; place < pad_count; place++)
        k->pads[place] = set.places[place].plays ? pad_holds(set.places[place]) : 0;
}

void key_input_pad(key_input *k, pad_set *set, pad_input in)
{
    pad_change c = pad_follow(set, in);
    if (c.start)
        k->cpu = k->cpu ? 0 : 1;
    key_input_take_pads(k, *set);
}

uint8_t key_input_level(const key_input &k)
{
    uint8_t level = k.keys[0] | k.keys[1] | k.pads[0] | k.pads[1];
    if (k.cpu)
        level |= command_cpu;
    return level;
}

namespace
{

int32_t pick(random_keys *r, int32_t lo, int32_t hi)
{
    return lo + static_cast<int32_t>(dice_next(&r->rng) % static_cast<uint32_t>(hi - lo + 1));
}

} // namespace

void random_keys_start(random_keys *r, uint32_t seed)
{
    *r = random_keys{};
    r->rng = (uint64_t{seed} << 32) ^ 0x9e3779b97f4a7c15u;
    dice_next(&r->rng);
}

// Ticks are 15 ms: 67 make a second.
uint8_t random_keys_next(random_keys *r, int32_t t)
{
    // About once in 20 s the box goes to the computer or comes back.
    if (pick(r, 0, 1333) == 0)
        r->level ^= command_cpu;
    if (r->jump_until != 0 && t >= r->jump_until) {
        r->level &= static_cast<uint8_t>(~command_jump);
        r->jump_until = 0;
    }
    if (t < r->until)
        return r->level;

    uint8_t keep = r->level & (command_cpu | command_jump);
    int32_t what = pick(r, 0, 99);
    if (what < 40) {
        // A crawl, one way or the other, of 0.2 to 5 s.
        r->level = keep | (pick(r, 0, 1) ? command_plus : command_minus);
        r->until = t + pick(r, 13, 333);
    } else if (what < 70) {
        // A jump held 30 to 800 ms, sometimes on the run.
        r->level = keep | command_jump;
        if (pick(r, 0, 1))
            r->level |= pick(r, 0, 1) ? command_plus : command_minus;
        r->jump_until = t + pick(r, 2, 53);
        r->until = r->jump_until + pick(r, 0, 33);
    } else {
        // Hands off for 0.2 to 3 s.
        r->level = keep & command_cpu;
        r->jump_until = 0;
        r->until = t + pick(r, 13, 200);
    }
    return r->level;
}
