// keyboard.cpp -- the key table and the control toggles.
#include "game/keyboard.h"

// The left-hand keys X, C, V play box 1 and the keypad's 1, 2, 3 play box 2:
// the outer keys crawl, the middle one jumps.  Command flags follow the held
// state of their key (and of the box's gamepad beside it); U and I only ask
// for a hand-over, which the control step carries out once.  Letters are matched by key symbol, so
// Shift and Caps Lock make no difference.
void key_event(game *g, bool down, int sym)
{
    switch (sym) {
    case key_escape:
        if (down)
            g->quit = 1;
        break;
    case key_c:
        hold_keys(g, 1, hold_jump, down);
        break;
    case key_d:
        g->slow_motion = down ? 1 : 0;
        break;
    case key_i:
        if (down)
            g->cpu_toggle_2 = 1;
        break;
    case key_u:
        if (down)
            g->cpu_toggle_1 = 1;
        break;
    case key_v:
        hold_keys(g, 1, hold_minus, down);
        break;
    case key_x:
        hold_keys(g, 1, hold_plus, down);
        break;
    case key_kp1:
        hold_keys(g, 2, hold_plus, down);
        break;
    case key_kp2:
        hold_keys(g, 2, hold_jump, down);
        break;
    case key_kp3:
        hold_keys(g, 2, hold_minus, down);
        break;
    default:
        break;
    }
}

void key_event_paused(game *g, bool down, int sym)
{
    if (sym == key_u || sym == key_i)
        return;
    key_event(g, down, sym);
}

// Box box_id's flags for the commands named, from what the keys and the pad
// hold together.  A jump held sets jump_key too: with one human against the
// computer, the computer's side's jump makes the human's box jump, from a
// key or a pad alike.
static void write_commands(game *g, int box_id, uint8_t commands)
{
    box *b = box_id == 1 ? &g->box1 : &g->box2;
    uint8_t held = g->held_by_keys[box_id - 1] | g->held_by_pads[box_id - 1];
    if (commands & hold_plus)
        b->mov_plus = held & hold_plus ? 1 : 0;
    if (commands & hold_minus)
        b->mov_minus = held & hold_minus ? 1 : 0;
    if (commands & hold_jump) {
        b->jump_cmd = held & hold_jump ? 1 : 0;
        b->jump_key = b->jump_cmd;
    }
}

void hold_keys(game *g, int box_id, uint8_t commands, bool held)
{
    uint8_t *keys = &g->held_by_keys[box_id - 1];
    *keys = static_cast<uint8_t>(held ? *keys | commands : *keys & ~commands);
    write_commands(g, box_id, commands);
}

void hold_pad(game *g, int box_id, uint8_t held)
{
    uint8_t *pad = &g->held_by_pads[box_id - 1];
    uint8_t changed = *pad ^ held;
    *pad = held;
    write_commands(g, box_id, changed);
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
    if (g->cpu_toggle_1) {
        g->box1.cpu = g->box1.cpu == 1 ? 0 : 1;
        g->cpu_toggle_1 = 0;
    }
    if (g->cpu_toggle_2) {
        g->box2.cpu = g->box2.cpu == 1 ? 0 : 1;
        g->cpu_toggle_2 = 0;
    }

    if (g->box1.cpu == 1 && g->box2.cpu == 0)
        share_jump_key(g->box1, &g->box2);
    else if (g->box1.cpu == 0 && g->box2.cpu == 1)
        share_jump_key(g->box2, &g->box1);
}
