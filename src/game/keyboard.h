// keyboard.h -- keys to command flags, and the hand-over between keyboard and computer.
#pragma once

#include "game/game.h"

// Handles one press (down) or release of an SDL 1.2 key symbol: sets or
// clears the boxes' command flags, quit, slow_motion and the hand-over
// requests.  Keys outside the game's table do nothing.
void key_event(game *g, bool down, int sym);

// Drains SDL's event queue; a close request sets quit and stops at once.
// Called by the frame loop first thing in every frame.
void drain_events(game *g);

// First half of the control step: applies the U and I toggles and shares the
// jump key with a human playing the computer.  Called by the frame after the
// ball's flight and before the computer players.
void apply_controls(game *g);
