// keyboard_sdl.h -- SDL's event queue, drained into the game's keys.
#pragma once

#include "game/game.h"

// Drains SDL's event queue: key presses and releases go to key_event; a close
// request sets quit and stops at once.  Called by the frame loop first thing
// in every frame.
void drain_events(game *g);
