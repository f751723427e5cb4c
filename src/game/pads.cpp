// pads.cpp -- the gamepads' places, their layouts, and their events as the boxes' commands.
#include "game/pads.h"

#include "game/keyboard.h"

// Turns raw gamepad events into held commands for the boxes. add_pad gives a device a place and a
// layout chosen from its button count; pad_follow then finds that place by device number and
// updates its held bits. pad_event passes the resulting commands to hold_pad or, on Start,
// requests a hand-over. The pad_set carries all state between calls, so a device needs a place
// before its events count.
pad_layout pad_layout_for(int buttons, bool standard)
{
    pad_layout l = {-1, -1, -1};
    if (standard) {
        if (buttons > 9)
            l.start = 9;
        if (buttons > 15) {
            l.dpad_left = 14;
            l.dpad_right = 15;
        }
    } else if (buttons == 11) {
        // Must be tested before the next branch, which would also accept 11 and pick button 9.
        l.start = 7;
    } else if (buttons >= 10) {
        l.start = 9;
    } else if (buttons > pad_face_buttons) {
        // Five buttons give 4, the first index past the face buttons, so Start never takes a jump
        // button.
        l.start = static_cast<int8_t>(buttons - 1);
    }
    return l;
}

int add_pad(pad_set *set, int device, int buttons, bool standard)
{
    if (buttons <= 0)
        return -1;
    for (int place = 0; place < pad_count; place++) {
        pad *p = &set->places[place];
        if (!p->plays) {
            *p = pad{};
            p->plays = true;
            p->device = device;
            p->layout = pad_layout_for(buttons, standard);
            return place;
        }
    }
    return -1;
}

static int place_of(const pad_set *set, int device)
{
    // The plays test matters: a zeroed place holds device 0, which could match a real pad.
    for (int place = 0; place < pad_count; place++)
        if (set->places[place].plays && set->places[place].device == device)
            return place;
    return -1;
}

static void set_bit(uint8_t *bits, uint8_t bit, bool on)
{
    *bits = static_cast<uint8_t>(on ? *bits | bit : *bits & ~bit);
}

// Each control owns one bit per direction, so releasing one doesn't cancel another. Stick and hat
// both left make left 1 | 2 = 3; centring the stick leaves 2, still held.
pad_change pad_follow(pad_set *set, pad_input in)
{
    const pad_change nothing = {-1, false};
    int place = place_of(set, in.device);
    if (place < 0)
        return nothing;
    pad *p = &set->places[place];

    switch (in.kind) {
    case pad_axis:
        if (in.index != 0)
            return nothing; // the other axes: the stick's up and down, the other stick, triggers
        // Both bits are rewritten on every event, so a jump from full left to full right clears
        // left too. Exactly -8000 or 8000 holds nothing.
        set_bit(&p->left, pad_by_stick, in.value < -pad_dead_zone);
        set_bit(&p->right, pad_by_stick, in.value > pad_dead_zone);
        break;
    case pad_hat:
        if (in.index != 0)
            return nothing;
        set_bit(&p->left, pad_by_hat, (in.value & pad_hat_left) != 0);
        set_bit(&p->right, pad_by_hat, (in.value & pad_hat_right) != 0);
        break;
    case pad_button_down:
    case pad_button_up: {
        bool down = in.kind == pad_button_down;
        // Only the press counts; the release reports nothing, so one push hands over once.
        if (in.index == p->layout.start)
            return down ? pad_change{place, true} : nothing;
        if (in.index == p->layout.dpad_left)
            set_bit(&p->left, pad_by_dpad, down);
        else if (in.index == p->layout.dpad_right)
            set_bit(&p->right, pad_by_dpad, down);
        else if (in.index >= 0 && in.index < pad_face_buttons)
            set_bit(&p->faces, static_cast<uint8_t>(1 << in.index), down);
        else
            return nothing;
        break;
    }
    }
    return {place, false};
}

// Opposite directions don't cancel here: stick left with hat right yields both commands.
uint8_t pad_holds(const pad &p)
{
    uint8_t held = 0;
    if (p.left)
        held |= command_plus;
    if (p.right)
        held |= command_minus;
    if (p.faces)
        held |= command_jump;
    return held;
}

bool pad_event(game *g, pad_set *set, pad_input in, bool paused)
{
    pad_change c = pad_follow(set, in);
    if (c.place < 0)
        return false;
    int box_id = pad_box(c.place);
    if (c.start) {
        if (paused)
            return true;
        g->hands.hand_over[box_id - 1] = 1;
        return false;
    }
    // Sends the place's whole state, not just the change.
    hold_pad(g, box_id, pad_holds(set->places[c.place]));
    return false;
}

void hold_pads(game *g, const pad_set &set)
{
    for (int place = 0; place < pad_count; place++)
        if (set.places[place].plays)
            hold_pad(g, pad_box(place), pad_holds(set.places[place]));
}
