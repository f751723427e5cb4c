// keyboard_sdl.h -- SDL's event queue, drained into the game's keys.
#pragma once

#include "game/game.h"
#include "game/window_mode_sdl.h"

// Drains SDL's event queue: key presses and releases go to key_event; a close
// request sets quit and stops at once.  Returns whether SDL asked for the
// window to be drawn again (it was exposed): the next frame is then shown
// whole.  The window's own requests, a new size and F11 or Alt+Enter, go
// into *window (left alone, and those keys the match's as any other, when
// window is null).  Called by the frame loop first thing in every frame.
bool drain_events(game *g, window_requests *window = nullptr);
