// keyboard.h -- keys to command flags, and the hand-over between keyboard and computer.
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

// Handles one press (down) or release of a key symbol: sets or clears the
// boxes' command flags, quit, slow_motion and the hand-over requests.  Keys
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

// The keyboard or a gamepad holds commands of box 1 or box 2 (hold_* bits);
// the box's command flags follow what either holds, so a crawl or a jump
// lasts until the keys and the pad have both let go.  hold_keys writes the
// flags of the commands named (a key's, at its press or release, as the
// keys always did); hold_pad is given everything the pad now holds and
// writes the flags of what changed.  Called by key_event and by the pads'
// mapping (pads.cpp).
void hold_keys(game *g, int box_id, uint8_t commands, bool held);
void hold_pad(game *g, int box_id, uint8_t held);

// First half of the control step: applies the U and I toggles and shares the
// jump key with a human playing the computer.  Called by the frame after the
// ball's flight and before the computer players.
void apply_controls(game *g);
