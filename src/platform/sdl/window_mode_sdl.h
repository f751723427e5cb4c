// window_mode_sdl.h -- the window's size and full screen: the player's resizing, F11 and Alt+Enter.
#pragma once

#include <cstdint>

struct SDL_Surface;

// What the player asked of the window in one frame's events.
struct window_requests {
    bool toggle_full_screen; // F11 or Alt+Enter went down (an even number of times cancels out)
    bool resized;            // the window was given a new size:
    int w, h;                // pixels, the last size it was given
};

// How the window is shown, from one frame to the next.
struct window_mode {
    int screen_w, screen_h;     // pixels: what full screen covers, the desktop's size when the
                                // game started; 0 where SDL could not say (no full screen then)
    int windowed_w, windowed_h; // pixels: the window's size out of full screen
    bool full_screen;
};

// The window as a plain start opens it: 600 by 480, resizable, not full
// screen; and the desktop's size, which SDL tells only until the first
// window is open.  Called by start_game once SDL's video is started.
window_mode start_window_mode();

// Asks SDL for the video mode: full screen at the desktop's size, or a
// resizable window of the windowed size.  Returns the window's new surface,
// or null (SDL_GetError says why).  Called by start_game, and by
// change_window_mode.
SDL_Surface *set_window_mode(const window_mode &mode);

// What became of the window after a frame's requests.
enum class window_change : uint8_t {
    kept,     // the window and its surface as they were
    new_mode, // a new surface: the next frame must be presented whole
    lost,     // SDL gave back no window at all, not even the one there was
};
struct window_changed {
    window_change change;
    char why[256]; // lost: the line that says so, without its newline
};

// Carries out what the player asked of the window in a frame's events: the
// window's new size (never smaller than the 150 by 120 picture; asked while
// full screen, it is not the player's), full screen on or off (off, the
// window goes back to the size it had).  A new surface is *surface then.
// Full screen or a size that SDL refuses leaves the window as it was, on a
// new surface, with one line on standard error.  A window that cannot even
// be had back is lost: *surface is null, and the caller prints why and ends
// the program with status 1.  Called by platform_frame and drain_net_events
// after the events are drained.
window_changed change_window_mode(SDL_Surface **surface, window_mode *mode, window_requests asked);
