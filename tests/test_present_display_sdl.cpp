// The partial presentation on a real display: frames shown in a window of a virtual X server, on
// SDL 1.2 and on SDL 2's library for SDL 1.2 programs, and read back from the X server.
//
// The test runs this same program a second time in the window's display,
// with SOFTCOURT_PRESENT_ON_DISPLAY set (run_self_on_displays): that run shows frame after frame
// through the game's own frame in the window, platform_frame (the first one
// whole, then only what changed, and whole again when SDL says the window
// was exposed) and after each one reads the window back from the X server's screen.  What the X
// server shows must be, pixel for pixel, the whole frame, or some rectangle was not sent, or sent
// in the wrong place.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/sdl/frame_sdl.h"
#include "platform/sdl/present_sdl.h"
#include "render/screen.h"
#include "support/display_sdl.h"
#include "support/events_sdl.h"
#include "support/noisy_surface.h"
#include "support/process.h"
#include "support/whole_present.h"
#include "support/window_sdl.h"
#include "support/xserver.h"

namespace
{

using namespace std::chrono_literals;

// Set for the second run: the X server's screen file, which it reads.
const char *const child_variable = "SOFTCOURT_PRESENT_ON_DISPLAY";

// The frames, each a change to the picture before it.
struct frame_step {
    const char *what;
    std::function<void(std::vector<uint16_t> &, std::mt19937 &)> change;
    bool expose; // the window is unmapped and mapped again before this frame
};

const frame_step steps[] = {
    {"the first frame", [](auto &s, auto &rng) { paint(s, rng, 0, 0, screen_w, screen_h); }, false},
    {"nothing changed", [](auto &, auto &) {}, false},
    {"a pixel in each corner",
     [](auto &s, auto &) {
         for (int i : {0, screen_w - 1, (screen_h - 1) * screen_w, screen_w * screen_h - 1})
             s[i] ^= 0xffff;
     },
     false},
    {"two boxes and a ball",
     [](auto &s, auto &rng) {
         paint(s, rng, 20, 40, 14, 22);
         paint(s, rng, 110, 80, 16, 30);
         paint(s, rng, 77, 51, 3, 3);
     },
     false},
    {"one row", [](auto &s, auto &rng) { paint(s, rng, 0, 64, screen_w, 1); }, false},
    {"changes all over",
     [](auto &s, auto &rng) {
         for (int y = 1; y < screen_h; y += 9)
             for (int x = y % 11; x < screen_w; x += 14)
                 paint(s, rng, x, y, 2, 2);
     },
     false},
    {"after an exposure", [](auto &s, auto &rng) { paint(s, rng, 60, 100, 5, 5); }, true},
    {"everything", [](auto &s, auto &rng) { paint(s, rng, 0, 0, screen_w, screen_h); }, false},
};

// P, pressed and let go as the keyboard would: the paused game resumes at
// the next frame.  SDL 2 takes the window unmapped for one iconified, which
// pauses the game (SDL 1.2 iconifies the frame SDL puts around it).
void resume_with_p()
{
    press_key(SDLK_p);
}

// The run in the window's display: shows the frames, reads the window back
// after each.  Returns the exit status; says what went wrong on standard
// error.
int frames_on_display()
{
    test_window w;
    display_windows x;
    if (!open_on_display(&w, &x))
        return 1;
    if (flips_buffers(w.loop.surface)) {
        fprintf(stderr, "the window's surface flips buffers: it is shown whole\n");
        return 1;
    }
    x_window window;
    window.id = x.drawn;
    std::string problem;
    if (!find_window_place(getenv("DISPLAY"), &window, &problem)) {
        fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    std::string screen_file = getenv(child_variable);

    std::mt19937 rng(1717);
    uint32_t now = 10000;
    game g = resting_match(now); // no keys are pressed, and nothing is drawn
    int status = 0;
    for (const frame_step &step : steps) {
        if (step.expose) {
            run_options opt;
            for (const char *how : {"windowunmap", "windowmap"})
                run_program({find_program("xdotool"), how, "--sync", window.id}, opt);
        }
        step.change(w.screen16, rng);
        // Frames go on as the game's loop makes them, 15 ms apart: the queue
        // drained (an exposure it tells of makes the frame whole), the frame
        // presented, until the window shows it or time is up.  Once one frame
        // has been presented, those after it find nothing changed and send
        // nothing.
        std::string want = expected_picture(w.screen16.data(), window_w, window_h, screen_scale);
        std::string wrong;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        bool ran;
        do {
            now += 15;
            platform_step frame = platform_frame(&w.loop, &g, clock_at(now));
            ran = frame.report.V != 0 || frame.paused;
            if (frame.paused)
                resume_with_p();
            wrong = first_difference(
                read_screen(screen_file, window.x, window.y, window.width, window.height), want,
                window_w);
        } while (ran && !wrong.empty() && std::chrono::steady_clock::now() < deadline);
        if (!ran) {
            fprintf(stderr, "%s: no frame ran 15 ms after the one before\n", step.what);
            status = 1;
        } else if (!wrong.empty()) {
            fprintf(stderr, "%s: the window is not the frame: %s\n", step.what, wrong.c_str());
            status = 1;
        }
    }
    SDL_Quit();
    return status;
}

} // namespace

TEST(PresentOnDisplay, WindowShowsEveryFrameWhole)
{
    run_self_on_displays({.program = "tests/test_present_display_sdl",
                          .variable = child_variable,
                          .timeout_ms = 300000});
}

int main(int argc, char **argv)
{
    return display_test_main(argc, argv, child_variable, frames_on_display);
}
