// keyboard_sdl.h -- SDL's event queue, drained into the game's keys.
#pragma once

#include "game/game.h"

// Drains SDL's event queue: key presses and releases go to key_event; a close
// request sets quit and stops at once.  Returns whether SDL asked for the
// window to be drawn again (it was exposed): the next frame is then shown
// whole.  Called by the frame loop first thing in every frame.
bool drain_events(game *g);
