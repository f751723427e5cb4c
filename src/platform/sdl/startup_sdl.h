// startup_sdl.h -- start-up and shutdown around the frames, the same on every platform.
#pragma once

#include "game/game.h"
#include "platform/sdl/frame_sdl.h"
#include "render/pictures.h"

// Start-up up to the match: standard output flushed line by line, the random
// generator seeded, SDL started with video and audio, the 600 by 480 window
// (resizable, on the desktop) with its caption and icon, the pixel buffers
// (into loop, with pics and standard output for the score lines), the audio
// device playing the loaded sounds, and the pictures.  Returns false after
// one line on standard error naming what failed (a buffer that cannot be
// allocated among them), and the caller ends with status 1; the audio device
// and the sounds end the program with status 1 themselves.  Called by
// SDL_main first.
bool start_game(platform_loop *loop, pictures *pics);

// The match as it opens: love all, the ball on its way from box 2.  The
// ballistics table must be in.  Called by SDL_main once it is.
void set_up_match(game *g);

// All of set_up_match but the opening stroke: the match as its first
// picture shows it.  Needs no table: a web page shows it before the table
// is in.
void place_match(game *g);

// Loads the table, or builds it while the window is open.  Building it can
// take a while on a slow machine: between its steps the events are looked
// at, and when the player closes the window or presses Escape or Ctrl-C, or
// the game is sent SIGTERM, it stops there.  Returns whether the match can
// begin; false after stop_game, the game then ending with status 0 as after
// a match.  Called by SDL_main, and by the network match and the replay in
// the window, after start_game.
bool table_ready(platform_loop *loop, pictures *pics);

// After the last frame: the window's surface, the audio device, the
// pictures and the buffers.  Called by SDL_main when the player has quit.
void stop_game(platform_loop *loop, pictures *pics);

// Starts SDL's video, each platform its own way: the desktop looks for a
// display (softcourt_sdl.cpp), a web page has its canvas
// (softcourt_web_sdl.cpp).  Returns false after one line on standard error
// saying why it cannot.  Called by start_game.
bool start_video();
