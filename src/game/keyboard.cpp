// keyboard.cpp -- the key table, the keys and pads into commands, and the shared jump key.
#include "game/keyboard.h"

const key_binding key_bindings[key_binding_count] = {
    {key_x, 1, command_plus},   {key_v, 1, command_minus},  {key_c, 1, command_jump},
    {key_u, 1, command_cpu},    {key_kp1, 2, command_plus}, {key_kp3, 2, command_minus},
    {key_kp2, 2, command_jump}, {key_i, 2, command_cpu},
};

const key_binding *key_binding_of(int sym)
{
    for (const key_binding &k : key_bindings)
        if (k.sym == sym)
            return &k;
    return nullptr;
}

int key_of(int box_id, uint8_t command)
{
    for (const key_binding &k : key_bindings)
        if (k.box_id == box_id && k.command == command)
            return k.sym;
    return 0;
}

// Crawl and jump keys hold their command while down; U and I only ask for
// a hand-over, which the next frame carries out once.  Letters are matched
// by key symbol, so Shift and Caps Lock make no difference.
void key_event(game *g, bool down, int sym)
{
    if (sym == key_escape) {
        if (down)
            g->quit = 1;
        return;
    }
    if (sym == key_d) {
        g->slow_motion = down ? 1 : 0;
        return;
    }
    const key_binding *k = key_binding_of(sym);
    if (!k)
        return;
    if (k->command == command_cpu) {
        if (down)
            g->hands.hand_over[k->box_id - 1] = 1;
        return;
    }
    hold_keys(g, k->box_id, k->command, down);
}

void key_event_paused(game *g, bool down, int sym)
{
    const key_binding *k = key_binding_of(sym);
    if (k && k->command == command_cpu)
        return;
    key_event(g, down, sym);
}

void hold_keys(game *g, int box_id, uint8_t commands, bool held)
{
    uint8_t *keys = &g->hands.keys[box_id - 1];
    *keys = static_cast<uint8_t>(held ? *keys | commands : *keys & ~commands);
    g->hands.written[box_id - 1] |= commands;
}

void hold_pad(game *g, int box_id, uint8_t held)
{
    uint8_t *pad = &g->hands.pads[box_id - 1];
    g->hands.written[box_id - 1] |= *pad ^ held;
    *pad = held;
}

// A jump held sets jump_key too: with one human against the computer, the
// computer's side's jump makes the human's box jump, from a key or a pad
// alike.
frame_commands keys_commands(game *g)
{
    key_hands *h = &g->hands;
    const box *boxes[2] = {&g->box1, &g->box2};
    frame_commands out{};
    for (int i = 0; i < 2; i++) {
        uint8_t written = h->written[i] & (command_plus | command_minus | command_jump);
        uint8_t held = (h->keys[i] | h->pads[i]) & written;
        uint8_t c = static_cast<uint8_t>(held | written << command_wrote_shift);
        if (written & command_jump)
            c |= command_wrote_key;
        if ((boxes[i]->cpu == 1) != (h->hand_over[i] != 0))
            c |= command_cpu;
        out.box[i] = c;
        h->written[i] = 0;
        h->hand_over[i] = 0;
    }
    return out;
}

// With one human against the computer, either jump key makes the human's box
// jump; the crawl keys are not shared.  The human's own jump key keeps the
// command on while the other side's is released.
static void share_jump_key(const box &computer, box *human)
{
    if (computer.jump_key)
        human->jump_cmd = 1;
    else if (!human->jump_key)
        human->jump_cmd = 0;
}

void apply_controls(game *g)
{
    if (g->box1.cpu == 1 && g->box2.cpu == 0)
        share_jump_key(g->box1, &g->box2);
    else if (g->box1.cpu == 0 && g->box2.cpu == 1)
        share_jump_key(g->box2, &g->box1);
}
