// game_window.h -- the real game in a window of a test's X server: started, watched through its
// output, its sound and its window, and ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/xserver.h"

// The game in its window; its output goes to files in its working folder.
struct game_window {
    pid_t pid = -1;
    std::string dir;               // its working folder: a copy of data/
    std::string tag = "game";      // its output in tag.out, tag.err and its sound in tag.raw
    std::vector<std::string> args; // the words after the game's name (none: a plain start)

    game_window() = default;
    game_window(const game_window &) = delete;
    game_window &operator=(const game_window &) = delete;
    ~game_window() { stop(); }

    // Kills the game if it still runs, and waits for its end.
    void stop();

    // Starts the game in dir on the display, on the X11 video driver and
    // SDL's disk audio driver (which records the mix in tag.raw); env adds
    // or replaces environment entries.
    void start(const std::string &display, const std::vector<std::string> &env = {});

    // Asks the game to end as a desktop would (SDL turns SIGTERM into a
    // close request).
    void terminate() const;

    std::string out() const;
    std::string err() const;
    std::string sound() const;

    // Whether standard output comes to hold text within limit.
    bool wait_for_output(const std::string &text, std::chrono::milliseconds limit) const;

    // The exit status, or -1 if it did not end by itself within limit (or
    // was ended by a signal).
    int wait_exit(std::chrono::milliseconds limit);
};

// A 150 by 120 RGB565 picture: the back buffer, as the window shows it.
using picture = std::vector<uint16_t>;

// The back buffer a window of 600 by 480 red, green and blue bytes shows
// (each of its pixels a 4 by 4 block); uneven, if given, counts the window's
// pixels that differ from their block's.  All black if rgb is not a whole
// window.
picture back_buffer_of(const std::string &rgb, int *uneven = nullptr);

// The court the game draws everything else on: the middle of the source
// tree's background.png, 150 by 120.
picture court_picture();

// Whether most of a picture (seven tenths) is the court: the game has shown
// a frame.
bool court_shown(const picture &p, const picture &court);

// Waits until check() holds, looking again every step, for at most limit;
// whether it came to hold.
template <typename Check>
bool wait_until(Check check, std::chrono::milliseconds limit,
                std::chrono::milliseconds step = std::chrono::milliseconds(20))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (check())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
}
