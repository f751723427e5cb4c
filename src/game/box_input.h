// box_input.h -- where one box's input in a network match comes from: the keys of its machine, or
// a restless player pressing them at random.
#pragma once

#include <cstdint>

#include "game/pads.h"

// The keys of one machine in a network match.  Either key set plays this
// machine's own box: X or keypad 1 crawl towards +x, V or keypad 3 towards
// -x, C or keypad 2 jump; U or I hands the box to the computer and back.
// D does nothing there; Escape asks to end the match.
// The machine's gamepads play its box too, beside the keys: either pad's
// left and right crawl it, a face button jumps it, Start hands it to the
// computer and back as U and I do.
struct key_input {
    uint8_t keys[2]; // what box 1's and box 2's keys hold (command_plus, _minus, _jump)
    uint8_t pads[2]; // what each gamepad holds, the same way
    uint8_t cpu;     // the computer plays this machine's box
    uint8_t quit;    // Escape was pressed
};

// Handles one press or release of a key symbol (game/keyboard.h).  Called
// by the window's event drain in a network match.
void key_input_event(key_input *k, bool down, int sym);

// Handles one event of a gamepad (game/pads.h), and takes what the pads
// now hold.  Called by the window's event drain in a network match.
void key_input_pad(key_input *k, pad_set *set, pad_input in);

// Takes what the pads hold now: after pads were found holding something.
void key_input_take_pads(key_input *k, const pad_set &set);

// The box's input for the next tick: command_plus, _minus, _jump held, and
// command_cpu.
uint8_t key_input_level(const key_input &k);

// A player at the keys of one box who rests, crawls one way or the other,
// jumps (short and long take-offs, sometimes on the run) and now and then
// hands the box to the computer and takes it back, at random from a seed.
struct random_keys {
    uint64_t rng;
    uint8_t level;      // the input held now
    int32_t until;      // the tick the present move ends at
    int32_t jump_until; // the tick the jump key is let go at
};

void random_keys_start(random_keys *r, uint32_t seed);

// The input for tick t; called for every tick in order.
uint8_t random_keys_next(random_keys *r, int32_t t);
