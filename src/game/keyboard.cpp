// keyboard.cpp -- the key table and the control toggles.
#include "game/keyboard.h"

// The left-hand keys X, C, V play box 1 and the keypad's 1, 2, 3 play box 2:
// the outer keys crawl, the middle one jumps.  Command flags follow the held
// state of their key; U and I only ask for a hand-over, which the control
// step carries out once.  Letters are matched by key symbol, so Shift and
// Caps Lock make no difference.
void key_event(game *g, bool down, int sym)
{
    uint8_t held = down ? 1 : 0;
    switch (sym) {
    case key_escape:
        if (down)
            g->quit = 1;
        break;
    case key_c:
        g->box1.jump_cmd = held;
        g->box1.jump_key = held;
        break;
    case key_d:
        g->slow_motion = held;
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
        g->box1.mov_minus = held;
        break;
    case key_x:
        g->box1.mov_plus = held;
        break;
    case key_kp1:
        g->box2.mov_plus = held;
        break;
    case key_kp2:
        g->box2.jump_cmd = held;
        g->box2.jump_key = held;
        break;
    case key_kp3:
        g->box2.mov_minus = held;
        break;
    default:
        break;
    }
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
