// net_keys_sdl.h -- SDL's events in a window that shows a match the player does not play alone: a
// network match, or a record watched again.
#pragma once

#include "game/box_input.h"

struct platform_loop;

// What the player has asked of such a window so far.
struct net_keys {
    key_input box; // this machine's own box in a network match: either key set, U or I
    bool slow;     // D is held: a record watched again is shown more slowly
    bool quit;     // Escape or a close request
};

// Drains SDL's event queue: every key press and release goes to
// key_input_event (Escape among them, which also sets quit), D's to slow;
// the gamepads' events to key_input_pad (either pad plays this machine's
// box); a close request sets quit and stops at once, as in the local game.
// The window's own requests are carried out at once, as in the local game:
// a new size, F11 or Alt+Enter (change_window_mode; the next presentation
// is then whole; a window SDL cannot give back at all ends the program with
// status 1, after its line).  P, the input focus and everything else do nothing here:
// neither a match two machines play nor a replay stands still on one side.
// Returns whether SDL asked for the window to be drawn again.  Called first
// thing in every frame of a network match or a replay, and while a network
// match waits for its opponent.
bool drain_net_events(platform_loop *loop, net_keys *k);

// Looks for gamepads (look_for_pads), and hands what pads just found hold
// to this machine's box.  Called after each frame of a network match is
// shown, and while it waits for its opponent.
void look_for_net_pads(platform_loop *loop, net_keys *k);
