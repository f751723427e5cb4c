// keyboard_sdl.h -- SDL's event queue, drained into the game's keys.
#pragma once

#include "game/game.h"
#include "platform/sdl/window_mode_sdl.h"

union SDL_Event;

// The game's number for one of SDL's key symbols (game/keyboard.h), or 0 for
// a key the game has no use for.  Called by every drain of SDL's events.
int game_key(int sdl_key);

// Whether the event asks something of the window rather than the match: a
// new size, full screen on or off (F11, Alt+Enter), noted in *window.
// Called by every drain of SDL's events.
bool window_event(const SDL_Event &event, window_requests *window);

struct platform_loop;

// Drains SDL's event queue: key presses and releases go to key_event
// (key_event_paused while the game is paused), the gamepads' events to
// pad_event; a close request sets quit and stops at once.  What is the
// window's, not the match's, is noted in loop->pause: P, a pad's Start while
// paused, the input focus lost or given back; in loop->window_asked, a new
// size of the window, and F11 or Alt+Enter.  Returns whether SDL asked for
// the window to be drawn again (it was exposed): the next frame is then
// shown whole.  Called by the frame loop first thing in every frame.
bool drain_events(platform_loop *loop, game *g);

// Whether the player has asked to quit by what waits in SDL's event queue: a
// close request (the window's close button; SDL also turns Ctrl-C and
// SIGTERM into one) or Escape pressed.  Fetches what came meanwhile into the
// queue and takes nothing from it: drain_events later finds every event as
// it came.  Called by start-up while the table is built.
bool quit_asked();
