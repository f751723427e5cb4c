// watch_window_sdl.h -- a match met through the match server watched in the window, as a
// spectator: the match as it plays, a few seconds behind, its pictures, sounds and score lines.
#pragma once

#include "command_line/args.h"
#include "platform/sdl/frame_sdl.h"

struct pictures;

// Watches the match of room args.watch_code at the server (--watch CODE
// --server HOST[:PORT]): the server's address first (a start that cannot
// watch opens no window), then the window and the table, titled
// "Softcourt: watching CODE", and the match from its first tick, the
// backlog as fast as it goes and then at the match's pace, until its end
// or until the player stops it (Escape, or closing the window; no other
// key does anything to the match).  Returns 0 then, and 1 after one line on
// standard error when the server refuses or does not answer, the stream
// stalls or stops before the match's end, or start-up fails.  Called by
// SDL_main.
int play_watch(const game_args &args, platform_loop *loop, pictures *pics);
