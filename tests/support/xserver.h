// xserver.h -- a virtual X server of a test's own, a window manager on it, the X tools tests use,
// and the SDL libraries the game can run on.
#pragma once

#include <sys/types.h>

#include <string>

// The program's path in PATH, or "" where it is not installed.
std::string find_program(const std::string &name);

// An X server of our own (Xvfb), on a display it chooses itself, so that
// tests running side by side never meet.  Ended with its record.
struct xserver {
    pid_t pid = -1;
    std::string display; // ":N"
    std::string problem; // why it could not start

    xserver() = default;
    xserver(const xserver &) = delete;
    xserver &operator=(const xserver &) = delete;
    ~xserver();

    // Starts Xvfb (its path) with a screen of that size, 640 by 480 of 24
    // bits unless told; false, with the problem, if it did not report a
    // display.
    bool start(const std::string &xvfb, const std::string &screen = "640x480x24");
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

// The folder of SDL 2's library for SDL 1.2 programs (Debian's
// libsdl1.2-compat), which a program runs on when the dynamic linker looks
// there first (LD_LIBRARY_PATH); "" where it is not installed.
std::string sdl12_compat_dir();
