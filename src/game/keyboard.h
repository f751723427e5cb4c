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

// Handles one press (down) or release of a key symbol: sets or clears the
// boxes' command flags, quit, slow_motion and the hand-over requests.  Keys
// outside the game's table do nothing.  Called by the platform's event
// drain for every key event, in the order they came.
void key_event(game *g, bool down, int sym);

// First half of the control step: applies the U and I toggles and shares the
// jump key with a human playing the computer.  Called by the frame after the
// ball's flight and before the computer players.
void apply_controls(game *g);
