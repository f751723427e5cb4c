// xserver.h -- a virtual X server of a test's own, a window manager on it, windows read back from
// its screen, the X tools tests use, the SDL libraries the game can run on, and a test program run
// again in such a server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/process.h"

// The program's path in PATH, or "" where it is not installed.
std::string find_program(const std::string &name);

// A top-level window and where the screen shows it.
struct x_window {
    std::string id;                          // as xdotool and xprop name it
    int x = 0, y = 0, width = 0, height = 0; // pixels of the screen
};

// An X server of our own (Xvfb), on a display it chooses itself, so that
// tests running side by side never meet.  It keeps its screen in a file
// (-fbdir), which is how windows are read back: no tool runs, and a reading
// costs about a millisecond.  No pointer is drawn on the screen.  Ended with
// its record, its folder removed.
struct xserver {
    pid_t pid = -1;
    std::string display;     // ":N"
    std::string screen_file; // the screen as an XWD file, kept up to date by the server
    std::string problem;     // why it could not start

    xserver() = default;
    xserver(const xserver &) = delete;
    xserver &operator=(const xserver &) = delete;
    ~xserver();

    // Starts Xvfb (its path) with a screen of that size, 640 by 480 of 24
    // bits unless told; false, with the problem, if it did not report a
    // display.
    bool start(const std::string &xvfb, const std::string &screen = "640x480x24");

    // Runs an X tool (xdotool, xprop) on this display, for at most 30 s.
    run_result tool(const std::vector<std::string> &argv) const;

    // Waits, up to limit, for a visible window of that class (the game's is
    // "softcourt"); false, with the problem, if none came.
    bool find_window(const std::string &classname, std::chrono::milliseconds limit, x_window *w,
                     std::string *problem) const;
};

// A window manager (evilwm) on an X server of ours, as a desktop has one: it
// frames and places windows, carries out their requests to change size, and
// takes a window to full screen when it asks (SDL 2 does).  Ended with its
// record.
struct window_manager {
    pid_t pid = -1;
    std::string problem; // why it could not start

    window_manager() = default;
    window_manager(const window_manager &) = delete;
    window_manager &operator=(const window_manager &) = delete;
    ~window_manager();

    // Starts evilwm (its path) on the display and waits until it manages
    // the screen; false, with the problem, if it did not within a limit.
    bool start(const std::string &evilwm, const std::string &display);
};

// Where the screen of the display shows the window w->id: fills in its
// place and size; false, with the problem, if they are not known.
bool find_window_place(const std::string &display, x_window *w, std::string *problem);

// The pixels of the rectangle at (x, y), width by height, of a screen file,
// as red, green and blue bytes row by row; "" if it cannot be read.  Read
// until two readings in a row agree, so that a frame the server is still
// putting on the screen is not taken half drawn.
std::string read_screen(const std::string &screen_file, int x, int y, int width, int height);

// The window as the screen shows it.
inline std::string read_window(const xserver &x, const x_window &w)
{
    return read_screen(x.screen_file, w.x, w.y, w.width, w.height);
}

// A display number no X server uses, as checked right now: neither its
// socket nor its lock file exists, nor an abstract socket of that name, nor
// anything on its TCP port (6000 + N), where a client looks last; -1 if
// every number from 400 to 999 is taken.
int unused_display_number();

// The folder of SDL 2's library for SDL 1.2 programs (Debian's
// libsdl1.2-compat), which a program runs on when the dynamic linker looks
// there first (LD_LIBRARY_PATH); "" where it is not installed.
std::string sdl12_compat_dir();

// A test program that checks the window on a real display runs itself a
// second time in an X server of its own, with a variable of its own set,
// and that run opens the window and says on standard error what went wrong.
struct display_run {
    std::string program;               // the test program, in the build folder ("tests/test_...")
    const char *variable = nullptr;    // set to the X server's screen file for the second run
    std::string screen = "640x480x24"; // the virtual screen's width, height and depth
    bool window_manager = false;       // evilwm on the screen, as on a desktop
    int timeout_ms = 120000;           // how long each run may take
};

// Called by a test case as its last statement: runs the program again in a
// new virtual X server, on SDL 1.2 and on SDL 2's library for SDL 1.2
// programs (that one left out, saying so, where it is not installed), and
// expects each run to end with status 0.  Skips the case where Xvfb is not
// installed or cannot run; fails it where an X tool the runs use is missing.
void run_self_on_displays(const display_run &run);
