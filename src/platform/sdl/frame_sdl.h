// frame_sdl.h -- one frame in the window, on every platform: events, game frame, presentation.
#pragma once

#include <cstdint>
#include <cstdio>

#include "game/game.h"
#include "game/pads.h"
#include "platform/sdl/pads_sdl.h"
#include "platform/sdl/window_mode_sdl.h"

struct SDL_Surface;
struct pictures;
struct record_writer;

// The pause: P, a window that lost the input focus or a page hidden in a
// browser stops the match until the player comes back and resumes it.
struct pause_state {
    bool paused = false;       // no frames: the match stands, its sounds are held, the
                               // window shows its last picture dimmed
    bool toggle = false;       // P came in the events drained: pause, or resume
    bool wake = false;         // a pad's Start (or a tap on a web page) came while paused: resume
    bool focus_gone = false;   // the window lost the input focus (or was iconified) and has not
                               // had it back
    bool focus_waited = false; // and a frame has run since: if the next one's events do not
                               // give it back, the game pauses
    uint32_t behind_ms = 0;    // ms the match's clock is behind SDL's: the time it stood paused
};

// What the window's frames keep from one frame to the next, apart from the
// match.  The buffers are allocated at start-up and live as long as the
// program.
struct platform_loop {
    SDL_Surface *surface;         // the window's, from SDL_SetVideoMode; a new one when the window
                                  // changes size or goes to or from full screen
    window_mode mode;             // the window's size, and whether it is full screen
    window_requests window_asked; // what the events drained so far asked of the window
    uint16_t *screen16;           // the 150 by 120 back buffer every frame is composed into
    uint16_t *screen_scaled;      // 600 by 480: its enlargement, where frames are presented whole
    uint16_t *shown16;            // 150 by 120: the frame the window shows, where changes are sent
    const pictures *pics;         // what frames are drawn with; null: nothing is drawn, and the
                                  // window shows what screen16 holds
    FILE *score_lines;            // where the line after each point goes; null: nowhere
    bool show_whole = true;       // the next frame is presented whole: the first one, and the
                                  // first after SDL said the window was exposed or it changed size
    bool drained = false;         // the next frame's events are in: it waits only for its time
    uint16_t *dimmed16;           // 150 by 120: the frame at half brightness, shown while paused
    pause_state pause;            // whether the game is paused, and what asked for it
    pad_set pads;                 // the gamepads that play
    pad_search pad_look;          // where the looking for pads stands
    record_writer *record = nullptr; // --record: each frame's clock and what came before it
};

// The clock a frame reads.
struct frame_clock {
    bool given;   // false: SDL's, read once the events are drained
    uint32_t now; // ms, when given: a test's frames at steps of its choosing
};
constexpr frame_clock sdl_clock = {false, 0};
inline frame_clock clock_at(uint32_t now)
{
    return {true, now};
}

// What one call of platform_frame did, and when to call it again.
struct platform_step {
    frame_report report; // the frame; report.V is 0 when it was too early for one
    uint32_t sleep_ms;   // how long the caller may sleep before it calls again
    uint32_t at;         // the clock reading (ms) sleep_ms counts from
    bool quit;           // Escape or a close request: the frame just shown was the last
    bool paused;         // the game stands paused: no frame ran, and sleep_ms is long
    bool window_lost;    // SDL gave back no window (its line is printed): no frame ran, quit
                         // is set, and the program ends with status 1
};

// How long the caller sleeps between looks at the events while the game is
// paused (ms): P is answered within a tenth of a second, and the processor
// is woken ten times a second instead of sixty-six.
constexpr uint32_t pause_poll_ms = 100;

// One frame of the game in the window, in the order every platform runs it:
// quit cleared and SDL's event queue drained into the game's keys; the
// window resized or taken to or from full screen if the player asked; the
// clock read; the pause followed (below); once 15 ms have passed since the
// previous frame, the game's frame (game_frame), written into the record
// first when the match is recorded, and its presentation
// (platform_present); then, now and then, a look for gamepads.  After a
// frame the caller may sleep for the rest, 5 ms (105 while D is held), or
// until the next frame may run if that is later.  A call that comes too
// early for the frame returns the time left to wait and keeps the events it
// drained for the call that runs the frame: a frame's events are those that
// came before its wait.
//
// P pauses and resumes; a window that lost the input focus, or was
// iconified, pauses unless the next frame's events give the focus back (X
// servers take it away and give it back at once when a window is handed
// the focus); coming back to the window does not resume by itself.  While
// paused a call runs no frame: it drains the events (releases still reach
// the match, Escape and a close request still quit), shows the dimmed
// picture again if SDL asks for the window to be drawn, and returns with
// step.paused set and pause_poll_ms to sleep.  The match's clock stands
// still meanwhile: the first frame after the pause moves the match by 15
// ms, the smallest step, and everything timed in the match (a jump's
// take-off, the rest after a point) goes on where it stood.
//
// A window that SDL cannot give back at all after a change (not even as it
// was) ends the frames there: its line is printed, and the call returns
// step.window_lost and quit for the caller to end with status 1.
//
// Called by the desktop's loop, which sleeps step.sleep_ms after each call,
// and in a web page by the browser's animation callback, which cannot
// sleep: it returns, and skips the calls that come before that time is up.
platform_step platform_frame(platform_loop *loop, game *g, frame_clock clock);

// Shows screen16 in the window: whole on a surface that needs every frame
// whole (flips_buffers, keeps_red_first), otherwise only what differs from
// the frame shown, or all of it while loop->show_whole is set.  Called by
// platform_frame after each frame, and in a web page for the opening
// picture.
void platform_present(platform_loop *loop);

// Pauses the game now: the sound device held, the last picture shown
// dimmed, the window's title saying that the game is paused and that P
// resumes it (the picture stays the game's own).  Called by platform_frame,
// and by a web page when it is hidden or loses the focus (its frames stop
// then).
void pause_game(platform_loop *loop);

// Resumes the game at SDL's clock reading wall: the sound goes on, the
// window has its usual title back, and the match's clock is set back so
// that the next frame, if it runs at once, moves the match by the smallest
// step.  Called by platform_frame.
void resume_game(platform_loop *loop, const game &g, uint32_t wall);
