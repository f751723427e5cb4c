// keyboard.h -- keys to command flags, and the hand-over between keyboard and computer.
#pragma once

#include "game/game.h"

// Handles one press (down) or release of an SDL 1.2 key symbol.
void key_event(game *g, bool down, int sym);

// Drains SDL's event queue; a close request sets quit and stops at once.
// Called by the frame loop first thing in every frame.
void drain_events(game *g);

// First half of the control step: applies the U and I toggles and shares the
// jump key with a human playing the computer.
void apply_controls(game *g);
