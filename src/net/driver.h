// driver.h -- one network match over a transport, as every program plays it: frames at the
// session's pace, the datagrams between the session and the transport, others turned away,
// silence, stalls and the end.
#pragma once

#include <cstdint>

#include "net/transport.h"
#include "rollback/session.h"

// Silence from the other side that loses the match (µs).
constexpr int64_t lost_after_us = 10000000;

// A frame this late is not caught up on (µs): a stalled machine does not
// race through the frames it missed.
constexpr int64_t stall_us = 100000;

// Events taken from the transport at most in one step: a flood of
// datagrams cannot hold the frames up for ever.
constexpr int events_per_step = 64;

// What one frame did.
struct net_step {
    int64_t wait_us; // 0: a frame ran; otherwise how long until the next is due
    bool played;     // the frame played a tick (it waits when too far ahead of the other side)
    bool lost;       // nothing from the other side for lost_after_us: the match is lost
    bool over;       // the match has ended: cleanly on both sides, or with the games disagreeing
};

// Where this machine's box's input comes from: asked once a frame, before
// the session's frame, for the input of the next tick (command_plus ...).  It
// may end the match there (session_end_at: Escape).
struct net_input {
    uint8_t (*next)(void *context, rollback_session *s);
    void *context;
};

// What is done with a frame once played (the window draws and presents the
// match); null: nothing.
struct net_show {
    void (*frame)(void *context, const rollback_session &s, const net_step &step, int64_t now_us);
    void *context;
};

struct net_driver {
    rollback_session *session; // the match, as this machine plays it
    transport link;            // to the other machine (no functions: frames alone)
    int peer;                  // the other machine, as the transport numbers it
    const char *who;           // the other machine, as lines name it
    net_input input;
    net_show show;
    int64_t next_frame_us; // when the next frame is due, by the transport's clock
    bool gone;             // the transport lost the peer before its goodbye
};

// Starts driving a session that has just started, at the clock reading
// now_us: its first frame is due at once.  Called once both machines are in.
void net_driver_start(net_driver *d, rollback_session *s, transport link, int peer, const char *who,
                      net_input input, net_show show, int64_t now_us);

// One frame once it is due: this box's input, the session's frame with it,
// the next frame's time (a tick, a little more on the machine ahead), then
// the frame shown.  The session's packets are left in its outbox.  A call
// before the frame is due does nothing and says how long to wait.
net_step net_driver_frame(net_driver *d, int64_t now_us);

// Hands one event of the transport to the match: the other machine's
// datagrams to the session; anyone else is counted, and told the match is
// taken if it says hello; the peer gone before its goodbye is noted.
void net_driver_take(net_driver *d, const net_event &ev);

// Hands the transport what the session has to say.
void net_driver_send(net_driver *d);

// Takes what has arrived by the transport's clock now (events_per_step at
// most).
void net_driver_pump(net_driver *d);

// The frame if it is due by the transport's clock now, then what the
// session says sent.
net_step net_driver_play(net_driver *d);

// What is due at the transport's clock now: net_driver_pump, then
// net_driver_play.  A program's loop calls it; a simulated clock driving
// several machines pumps them all first, so that what one says at an
// instant reaches the others after it.
net_step net_driver_step(net_driver *d);

// What else a match needs between its frames (the match server's room kept
// alive, say): asked once a step; false ends the match there.  Null: nothing.
struct net_upkeep {
    bool (*go_on)(void *context);
    void *context;
};

// How a whole match ended.
enum net_run_end {
    net_run_over,   // cleanly, or with the games disagreeing (said in one line)
    net_run_lost,   // "Connection to WHO lost", said
    net_run_upkeep, // the upkeep said no: the caller says why
};

// The whole match: steps, waiting on the transport in between, until it is
// over, lost or the upkeep ends it.  Returns the exit status: 0 after a
// clean end, 1 after "Connection to WHO lost" or "The two games disagree at
// tick N" on standard error, or when the upkeep ended it (end says which).
// What the session said last is sent and flushed.
int net_driver_run(net_driver *d, net_upkeep upkeep = {}, net_run_end *end = nullptr);
