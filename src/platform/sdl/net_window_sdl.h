// net_window_sdl.h -- a match across two machines in the window: its frame, and the whole of it
// from waiting for the opponent to the goodbye.
#pragma once

#include <cstdint>

#include "command_line/args.h"
#include "net/driver.h"
#include "platform/sdl/frame_sdl.h"
#include "platform/sdl/net_keys_sdl.h"
#include "rollback/session.h"

struct pictures;

// Silence from the other side (µs) after which the picture dims (the match
// is lost after lost_after_us).
constexpr int64_t dim_after_us = 3000000;

// What the window keeps of a network match from one frame to the next.
struct net_window {
    net_driver driver;   // the match's frames, this machine's input and the transport
    platform_loop *loop; // the window the frames are shown in
    net_keys keys;       // this machine's keys: its own box, and Escape
    const char *peer;    // the other machine's address, as titles and lines name it
    bool ending;         // Escape or a close request here: the match ends for both
    bool dimmed;         // the last frame was shown dimmed: the other side is silent
    random_keys *random; // a random player at this machine's keys (a web page's ?keys=random:SEED);
                         // null: the keys and the pads
    char title[384];     // the window's title as last set
};

// Titles the window, when the title changes: one title a frame would keep
// the X server busy for nothing (a web page shows it on the page).
void set_net_title(net_window *w, const char *title);

// Starts the window's side of a match whose session has just started, at
// the session's clock reading now_us: its first frame is due at once.
// Its driver has no transport yet: the caller that plays over one gives it.
// Called once both machines are in.
void net_window_start(net_window *w, rollback_session *s, const char *peer, int64_t now_us);

// One frame of a network match in the window, once it is due by the
// session's pace (session_frame_us: 15 ms a tick, a little more on the
// machine that is ahead): the events drained into this machine's box's
// keys (Escape or a close request ends the match for both, at the tick this
// machine has reached); the session's frame with this box's input; the
// match as it stands at the newest tick, predictions included, drawn and
// presented, dimmed once the other side has been silent for 3 s; the title
// saying who is who, or that the window waits for the other side.  The
// session's packets are left in its outbox, and its sounds are started by
// the session itself (a tick played again is not heard again).  A call
// that comes before the frame is due does nothing and says how long to
// wait.  The driver's frame (net_driver_frame) with the window's input and
// presentation: called by the driver's loop in play_network_match, which
// carries the packets between the session and the network, with the same
// clock as the session.
net_step net_window_frame(platform_loop *loop, net_window *w, int64_t now_us);

// A whole network match in the window (--host or --join, with --record):
// the UDP port or the host's address first, then the window, the table
// and the waiting for the opponent with the window open and answering
// (Escape and a close request end the wait), the handshake, the match
// frame after frame, and the goodbye.  Returns the exit status: 0 after a
// clean end (Escape or a close request on either side); 1 after one line on
// standard error when the port cannot be had, the host cannot be reached,
// answers in another protocol version or is already playing, the other
// side falls silent for 10 s ("Connection to HOST lost"), the two games
// disagree, the record cannot be written, or start-up fails.  Called by
// SDL_main.
int play_network_match(const game_args &args, platform_loop *loop, pictures *pics);
