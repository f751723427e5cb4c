// keyboard.h -- the one table from keys to the boxes' commands, and the keys and pads into them.
#pragma once

#include "game/game.h"

// The game's keys by their SDL 1.2 key symbols, the numbers the platform's
// events carry (keyboard_sdl.cpp checks them against SDL's own names).
constexpr int key_escape = 27;
constexpr int key_c = 99;    // box 1 jumps
constexpr int key_d = 100;   // slow motion while held
constexpr int key_i = 105;   // hand box 2 between keyboard and computer
constexpr int key_u = 117;   // the same for box 1
constexpr int key_v = 118;   // box 1 towards -x
constexpr int key_x = 120;   // box 1 towards +x
constexpr int key_kp1 = 257; // box 2 towards +x
constexpr int key_kp2 = 258; // box 2 jumps
constexpr int key_kp3 = 259; // box 2 towards -x
constexpr int key_p = 112;   // pause and resume (the window's, not the match's)

// The one table from the game's keys to the boxes' commands: the left-hand
// keys X, C, V play box 1 and the keypad's 1, 2, 3 box 2 (the outer keys
// crawl, the middle one jumps), U and I hand box 1 and box 2 between the
// keys and the computer (command_cpu).
struct key_binding {
    int sym;
    uint8_t box_id;  // 1 or 2
    uint8_t command; // command_plus, command_minus, command_jump or command_cpu
};
constexpr int key_binding_count = 8;
extern const key_binding key_bindings[key_binding_count];

// The binding of a key symbol, or null for keys that command no box.
const key_binding *key_binding_of(int sym);

// The key of box box_id's command (command_plus, _minus, _jump, _cpu).
int key_of(int box_id, uint8_t command);

// Handles one press (down) or release of a key symbol: what the boxes'
// keys hold and wrote, quit, slow_motion and the hand-over requests.  Keys
// outside the game's table do nothing.  Called by the platform's event
// drain for every key event, in the order they came.
void key_event(game *g, bool down, int sym);

// The same while the game is paused: the match takes no orders then, but it
// keeps following which keys are held, so that a key let go during the
// pause is not still held when play resumes, and one held through it acts
// at once.  The crawl and jump keys and D set and clear their flags as
// ever; U and I are not taken (a hand-over asked for where nothing moves
// would surprise the player on the way back); Escape still quits.  Called
// by the platform's event drain while paused.
void key_event_paused(game *g, bool down, int sym);

// The keyboard or a gamepad holds commands of box 1 or box 2 (command_plus,
// _minus, _jump); the box's flags follow what either holds, so a crawl or a
// jump lasts until the keys and the pad have both let go.  hold_keys writes
// the commands named (a key's, at its press or release, as the keys always
// did); hold_pad is given everything the pad now holds and writes what
// changed.  Called by key_event and by the pads' mapping (pads.cpp).
void hold_keys(game *g, int box_id, uint8_t commands, bool held);
void hold_pad(game *g, int box_id, uint8_t held);

// Both boxes' commands for the next frame from what the keys and pads did
// since the last one: each command written takes what the keys and pads
// together hold now (a key pressed and let go between two frames leaves its
// flag at 0); a jump writes jump_key too; a box is the computer's as it is,
// or the other way after a hand-over was asked for (however often).  Uses
// up what was written and asked.  Called by every local frame loop right
// before game_frame.
frame_commands keys_commands(game *g);

// The control step: shares the jump key with a human playing the computer.
// Called by the frame after the ball's flight and before the computer
// players.
void apply_controls(game *g);
