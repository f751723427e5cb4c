// keyboard_sdl.h -- SDL's event queue, drained into the game's keys.
#pragma once

#include "game/game.h"

struct record_writer;

// The game's number for one of SDL's key symbols (game/keyboard.h), or 0 for
// a key the game has no use for.  Called by every drain of SDL's events.
int game_key(int sdl_key);

// Drains SDL's event queue: key presses and releases go to key_event, and
// into the record when a match is recorded (record not null); a close
// request sets quit and stops at once.  Returns whether SDL asked for the
// window to be drawn again (it was exposed): the next frame is then shown
// whole.  Called by the frame loop first thing in every frame.
bool drain_events(game *g, record_writer *record = nullptr);

// Whether the player has asked to quit by what waits in SDL's event queue: a
// close request (the window's close button; SDL also turns Ctrl-C and
// SIGTERM into one) or Escape pressed.  Fetches what came meanwhile into the
// queue and takes nothing from it: drain_events later finds every event as
// it came.  Called by start-up while the table is built.
bool quit_asked();
