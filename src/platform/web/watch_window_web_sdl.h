// watch_window_web_sdl.h -- a match met through the match server watched in a web page, as a
// spectator: the server's stream over the page's WebSocket, a step at each of the browser's frames.
#pragma once

struct platform_loop;
struct pictures;

// Starts watching the match of the room of code (as typed: one that is no
// room's code is one line, and the end at the next step, status 1) over the
// page's WebSocket, open already; server names the server the page came
// from, for the line that says it did not answer.  Called once, when the
// page says so.
void web_watch_start(const char *code, const char *server, platform_loop *loop, pictures *pics);

// Whether watching has been started.
bool web_watch_on();

// One step at a browser's frame, never waiting: the server's stream read
// and acknowledged, the ticks due played (the backlog at once, unheard,
// then at the match's pace), drawn and shown as the window's spectator
// shows them, the score lines printed.  table_ready: the match may be
// played (its table is in); the server is asked from then on.  Returns -1
// while watching goes on, then once the exit status: 0 after the match's
// end (its last line "state HEX at tick N") or Escape, 1 after the one line
// that says why it ended otherwise.
int web_watch_step(bool table_ready);

// The page is going away: the seat given back.
void web_watch_leave();
