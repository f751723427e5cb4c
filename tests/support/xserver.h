// xserver.h -- a virtual X server of a test's own, the X tools tests use, and the SDL libraries
// the game can run on.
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

    // Starts Xvfb (its path) with a 640 by 480 screen of 24 bits; false,
    // with the problem, if it did not report a display.
    bool start(const std::string &xvfb);
};

// The folder of SDL 2's library for SDL 1.2 programs (Debian's
// libsdl1.2-compat), which a program runs on when the dynamic linker looks
// there first (LD_LIBRARY_PATH); "" where it is not installed.
std::string sdl12_compat_dir();
