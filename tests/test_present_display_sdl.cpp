// The partial presentation on a real display: frames shown in a window of a virtual X server, on
// SDL 1.2 and on SDL 2's library for SDL 1.2 programs, and read back from the X server.
//
// The test runs this same program a second time in the window's display,
// with SOFTCOURT_PRESENT_ON_DISPLAY set: that run shows frame after frame
// through the game's own frame in the window, platform_frame (the first one
// whole, then only what changed, and whole again when SDL says the window
// was exposed) and after each one reads the window back from the X server's screen.  What the X
// server shows must be, pixel for pixel, the whole frame, or some rectangle was not sent, or sent
// in the wrong place.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "game/frame_sdl.h"
#include "game/game.h"
#include "render/present_sdl.h"
#include "render/screen.h"
#include "support/process.h"
#include "support/window_sdl.h"
#include "support/xserver.h"

namespace
{

using namespace std::chrono_literals;

// Set for the second run: the X server's screen file, which it reads.
const char *const child_variable = "SOFTCOURT_PRESENT_ON_DISPLAY";

// What a whole presentation of screen16 shows, as the window's red, green
// and blue bytes.
std::string whole_picture(const std::vector<uint16_t> &screen16)
{
    std::vector<uint16_t> scaled(window_w * window_h);
    std::vector<uint8_t> surface(window_w * window_h * 4);
    scale(screen16.data(), scaled.data(), screen_h, screen_w, screen_scale);
    surf_array_o({surface.data(), window_w * 4}, scaled.data(), window_w, window_h);
    std::string rgb(size_t{window_w} * window_h * 3, '\0');
    for (size_t i = 0; i < size_t{window_w} * window_h; i++) {
        rgb[3 * i + 0] = static_cast<char>(surface[4 * i + 2]);
        rgb[3 * i + 1] = static_cast<char>(surface[4 * i + 1]);
        rgb[3 * i + 2] = static_cast<char>(surface[4 * i + 0]);
    }
    return rgb;
}

// Where two pictures of the window first differ, or "" if they do not.
std::string first_difference(const std::string &shown, const std::string &want)
{
    if (shown.size() != want.size())
        return "the window holds " + std::to_string(shown.size()) + " bytes of RGB";
    for (size_t i = 0; i < want.size(); i++)
        if (shown[i] != want[i]) {
            size_t pixel = i / 3;
            return "window pixel " + std::to_string(pixel % window_w) + "," +
                   std::to_string(pixel / window_w);
        }
    return "";
}

// The frames, each a change to the picture before it.
struct frame_step {
    const char *what;
    std::function<void(std::vector<uint16_t> &, std::mt19937 &)> change;
    bool expose; // the window is unmapped and mapped again before this frame
};

void paint(std::vector<uint16_t> &s, std::mt19937 &rng, int x0, int y0, int w, int h)
{
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            s[y * screen_w + x] = static_cast<uint16_t>(rng());
}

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
    for (bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.type = e.type;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = SDLK_p;
        SDL_PushEvent(&e);
    }
}

// The run in the window's display: shows the frames, reads the window back
// after each.  Returns the exit status; says what went wrong on standard
// error.
int frames_on_display()
{
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    test_window w;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!w.open() || SDL_GetWMInfo(&info) <= 0) {
        fprintf(stderr, "no window: %s\n", SDL_GetError());
        return 1;
    }
    if (flips_buffers(w.loop.surface)) {
        fprintf(stderr, "the window's surface flips buffers: it is shown whole\n");
        return 1;
    }
    x_window window;
    window.id = std::to_string(info.info.x11.window);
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
        std::string want = whole_picture(w.screen16), wrong;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        bool ran;
        do {
            now += 15;
            platform_step frame = platform_frame(&w.loop, &g, clock_at(now));
            ran = frame.report.V != 0 || frame.paused;
            if (frame.paused)
                resume_with_p();
            wrong = first_difference(
                read_screen(screen_file, window.x, window.y, window.width, window.height), want);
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

// SDL 1.2, or SDL 2's library for SDL 1.2 programs.
struct runtime {
    const char *name;
    bool compat;
};

} // namespace

TEST(PresentOnDisplay, WindowShowsEveryFrameWhole)
{
    std::string xvfb = find_program("Xvfb");
    if (xvfb.empty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it): no real window";
    ASSERT_NE(find_program("xdotool"), "")
        << "xdotool is missing: scripts/install-deps installs it";
    for (runtime r : {runtime{"SDL 1.2", false}, runtime{"SDL 2's library for SDL 1.2", true}}) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> env = {"SDL_VIDEODRIVER=x11"};
        if (r.compat) {
            if (sdl12_compat_dir().empty()) {
                printf("skipped on %s: libsdl1.2-compat is not installed\n", r.name);
                continue;
            }
            env.push_back("LD_LIBRARY_PATH=" + sdl12_compat_dir());
        }
        xserver x;
        if (!x.start(xvfb))
            GTEST_SKIP() << "Xvfb cannot run here (" << x.problem << "): no real window";
        env.push_back("DISPLAY=" + x.display);
        env.push_back(std::string(child_variable) + "=" + x.screen_file);
        // In the sanitizer build: libX11 keeps some memory for good.  Leaks
        // are looked for on SDL 1.2 only: SDL 2 unloads modules of its own
        // before the end, and what they keep can be told from nothing here.
        env.push_back(r.compat ? std::string("LSAN_OPTIONS=detect_leaks=0")
                               : "LSAN_OPTIONS=suppressions=" + source_path("tests/lsan_x11.supp"));
        run_options opt;
        opt.env = env;
        opt.timeout_ms = 300000;
        run_result run = run_program({build_path("tests/test_present_display_sdl")}, opt);
        EXPECT_EQ(run.exit_status, 0) << run.err << run.out;
    }
}

int main(int argc, char **argv)
{
    if (getenv(child_variable))
        return frames_on_display();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
