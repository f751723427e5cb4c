// The window resized through the window manager and taken to full screen and back with the keys,
// on a real display: a virtual X server with a window manager, on SDL 1.2 and on SDL 2's library
// for SDL 1.2 programs, the window (or, full screen, the whole screen) read back from the server.
//
// The test runs this same program a second time in the window's display,
// with SOFTCOURT_WINDOW_MODE_ON_DISPLAY set to the X server's screen file,
// which it reads (run_self_on_displays): that run opens the game's
// window and shows frames through the game's own frame in the window,
// platform_frame.  For each step it asks the window manager for a new size
// (xdotool windowsize, as a player dragging the window's corner) or presses
// F11 or Alt+Enter (xdotool key, through the X server's keyboard), then runs
// frames until what the X server's screen shows is, pixel for pixel, the frame
// enlarged by the factor expected at that size, centred, the margins black;
// then changes part of the frame and checks again, the partial presentation
// at that factor.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/sdl/frame_sdl.h"
#include "render/screen.h"
#include "support/display_sdl.h"
#include "support/noisy_surface.h"
#include "support/process.h"
#include "support/whole_present.h"
#include "support/window_sdl.h"
#include "support/xserver.h"

namespace
{

using namespace std::chrono_literals;

// Set for the second run: the X server's screen file, which it reads.
const char *const child_variable = "SOFTCOURT_WINDOW_MODE_ON_DISPLAY";

// The virtual screen: large enough for every window of the steps where the
// window manager puts it, and a full screen of factor 8 with margins at the
// sides and above and below.
const char *const screen_geometry = "1600x1000x24";
constexpr int desktop_w = 1600, desktop_h = 1000;

// A picture read back from the X server's screen: its size and its pixels'
// red, green and blue bytes.
struct shown_picture {
    int w = 0, h = 0;
    std::string rgb;
};

// The window (its id) as the screen shows it, or with full_screen the whole
// screen; empty if it could not be read (a window being changed, say).
shown_picture read_back(const std::string &screen_file, const std::string &window, bool full_screen)
{
    x_window place;
    place.id = window;
    std::string problem;
    if (full_screen) {
        place.width = desktop_w;
        place.height = desktop_h;
    } else if (!find_window_place(getenv("DISPLAY"), &place, &problem)) {
        return {};
    }
    return {place.width, place.height,
            read_screen(screen_file, place.x, place.y, place.width, place.height)};
}

// What is wrong with the picture shown, or "" if nothing is.
std::string difference(const shown_picture &shown, int w, int h, const std::string &want)
{
    if (shown.w != w || shown.h != h)
        return "it is " + std::to_string(shown.w) + " x " + std::to_string(shown.h);
    return first_difference(shown.rgb, want, w);
}

// One step: what the player does, and what the window must then show.
struct mode_step {
    const char *what;
    const char *key;  // pressed through the X server's keyboard; null: none
    int resize_w;     // a new size asked of the window manager; 0: none
    int resize_h;     //
    bool full_screen; // then: the whole screen is read back, not the window
    int w, h, factor; // the window's (the screen's) size, the picture's factor
};

const mode_step steps[] = {
    {"the window as it opens", nullptr, 0, 0, false, 600, 480, 4},
    {"made smaller", nullptr, 460, 400, false, 460, 400, 3},
    {"made smaller than the picture", nullptr, 100, 80, false, 150, 120, 1},
    {"made larger", nullptr, 1000, 700, false, 1000, 700, 5},
    {"F11: full screen", "F11", 0, 0, true, desktop_w, desktop_h, 8},
    {"F11 again: the window as it was", "F11", 0, 0, false, 1000, 700, 5},
    {"Alt+Enter: full screen", "alt+Return", 0, 0, true, desktop_w, desktop_h, 8},
    {"Alt+Enter again", "alt+Return", 0, 0, false, 1000, 700, 5},
};

// The run in the window's display: the steps, each checked whole and then
// in part.  Returns the exit status; says what went wrong on standard error.
int steps_on_display()
{
    test_window w;
    display_windows x;
    if (!open_on_display(&w, &x))
        return 1;
    if (w.loop.mode.screen_w != desktop_w || w.loop.mode.screen_h != desktop_h) {
        fprintf(stderr, "the desktop was taken for %d x %d\n", w.loop.mode.screen_w,
                w.loop.mode.screen_h);
        return 1;
    }
    const std::string &drawn = x.drawn, &managed = x.managed;
    std::string screen_file = getenv(child_variable);
    run_options opt;
    auto xdotool = [&opt](std::vector<std::string> args) {
        args.insert(args.begin(), find_program("xdotool"));
        return run_program(args, opt).exit_status == 0;
    };
    // Where the window manager leaves room for the largest window.
    xdotool({"windowmove", "--sync", managed, "0", "0"});

    std::mt19937 rng(2024);
    uint32_t now = 10000;
    game g = resting_match(now); // no keys are pressed, and nothing is drawn
    paint(w.screen16, rng, 0, 0, screen_w, screen_h);
    int status = 0;
    for (const mode_step &step : steps) {
        if (step.resize_w)
            xdotool({"windowsize", managed, std::to_string(step.resize_w),
                     std::to_string(step.resize_h)});
        if (step.key) {
            // The keys go to the window with the focus, under the pointer.
            xdotool({"mousemove", "--window", managed, "5", "5"});
            xdotool({"windowfocus", "--sync", managed});
            xdotool({"key", step.key});
        }
        for (int part = 0; part < 2; part++) {
            if (part == 1) { // a box and the ball move: sent in part
                paint(w.screen16, rng, 20, 40, 14, 22);
                paint(w.screen16, rng, 146, 116, 4, 4);
            }
            // Frames go on as the game's loop makes them, 15 ms apart,
            // until the display shows the frame or time is up.
            std::string want = expected_picture(w.screen16.data(), step.w, step.h, step.factor);
            std::string wrong;
            auto deadline = std::chrono::steady_clock::now() + 20s;
            bool paused = false;
            do {
                now += 15;
                paused = paused || platform_frame(&w.loop, &g, clock_at(now)).paused;
                wrong = difference(read_back(screen_file, drawn, step.full_screen), step.w, step.h,
                                   want);
            } while (!wrong.empty() && std::chrono::steady_clock::now() < deadline);
            if (paused) {
                fprintf(stderr, "%s: the game paused\n", step.what);
                status = 1;
            }
            if (!wrong.empty()) {
                fprintf(stderr, "%s%s: not the frame at factor %d: %s\n", step.what,
                        part ? ", a frame in part" : "", step.factor, wrong.c_str());
                status = 1;
            }
        }
        if (w.loop.mode.full_screen != step.full_screen) {
            fprintf(stderr, "%s: the game thinks it is%s full screen\n", step.what,
                    w.loop.mode.full_screen ? "" : " not");
            status = 1;
        }
    }
    SDL_Quit();
    return status;
}

} // namespace

TEST(WindowModeOnDisplay, ResizedAndFullScreenWindowShowsTheFrameAtItsFactor)
{
    run_self_on_displays({.program = "tests/test_window_mode_display_sdl",
                          .variable = child_variable,
                          .screen = screen_geometry,
                          .window_manager = true,
                          .timeout_ms = 600000});
}

int main(int argc, char **argv)
{
    return display_test_main(argc, argv, child_variable, steps_on_display);
}
