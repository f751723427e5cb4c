// frame_sdl.h -- one frame in the window, on every platform: events, game frame, presentation.
#pragma once

#include <cstdint>
#include <cstdio>

#include "game/game.h"
#include "game/window_mode_sdl.h"

struct SDL_Surface;
struct pictures;

// What the window's frames keep from one frame to the next, apart from the
// match.  The buffers are allocated at start-up and live as long as the
// program.
struct platform_loop {
    SDL_Surface *surface;    // the window's, from SDL_SetVideoMode; a new one when the window
                             // changes size or goes to or from full screen
    window_mode mode;        // the window's size, and whether it is full screen
    uint16_t *screen16;      // the 150 by 120 back buffer every frame is composed into
    uint16_t *screen_scaled; // 600 by 480: its enlargement, where frames are presented whole
    uint16_t *shown16;       // 150 by 120: the frame the window shows, where changes are sent
    const pictures *pics;    // what frames are drawn with; null: nothing is drawn, and the
                             // window shows what screen16 holds
    FILE *score_lines;       // where the line after each point goes; null: nowhere
    bool show_whole = true;  // the next frame is presented whole: the first one, and the
                             // first after SDL said the window was exposed or it changed size
    bool drained = false;    // the next frame's events are in: it waits only for its time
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
};

// One frame of the game in the window, in the order every platform runs it:
// quit cleared and SDL's event queue drained into the game's keys; the
// window resized or taken to or from full screen if the player asked; the
// clock read; once 15 ms have passed since the previous frame, the game's
// frame (game_frame) and its presentation (platform_present).  After a
// frame the caller may sleep for the rest, 5 ms (105 while D is held), or
// until the next frame may run if that is later.  A call that comes too
// early for the frame returns the time left to wait and keeps the events it
// drained for the call that runs the frame: a frame's events are those that
// came before its wait.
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
