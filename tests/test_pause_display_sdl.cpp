// The pause on a real display: the focus handed to the window by an X server without a window
// manager (taken away and given back in one go) does not pause the game, the window unmapped
// (iconified) does, mapped again with the focus it stays paused, and P resumes it; on SDL 1.2
// and on SDL 2's library for SDL 1.2 programs, in a virtual X server of the test's own.
//
// The test runs this same program a second time in the window's display,
// with SOFTCOURT_PAUSE_ON_DISPLAY set: that run opens the game's window,
// plays its frames through platform_frame, moves the focus and the window
// with xdotool, and says on standard error what went wrong.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "game/frame_sdl.h"
#include "game/game.h"
#include "support/process.h"
#include "support/window_sdl.h"
#include "support/xserver.h"

namespace
{

using namespace std::chrono_literals;

const char *const child_variable = "SOFTCOURT_PAUSE_ON_DISPLAY";

bool xdotool(const std::string &how, const std::string &window)
{
    run_options opt;
    opt.timeout_ms = 30000;
    std::vector<std::string> argv = {find_program("xdotool"), how};
    if (how == "mousemove")
        argv.insert(argv.end(), {"--window", window, "300", "240"});
    else
        argv.insert(argv.end(), {"--sync", window});
    return run_program(argv, opt).exit_status == 0;
}

// The game's frames, 15 ms apart as its loop makes them, for at most
// frames frames or until the pause is as wanted; whether it came to be.
bool frames_until(platform_loop *loop, game *g, uint32_t *now, int frames, bool paused)
{
    for (int i = 0; i < frames; i++) {
        *now += 15;
        if (platform_frame(loop, g, clock_at(*now)).paused == paused)
            return true;
        std::this_thread::sleep_for(15ms);
    }
    return false;
}

int pause_on_display()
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
    // What a window manager would iconify: SDL 1.2 puts a frame of its own
    // around the window it draws in.
    std::string window = std::to_string(info.info.x11.window);
    std::string top =
        std::to_string(info.info.x11.wmwindow ? info.info.x11.wmwindow : info.info.x11.window);
    uint32_t now = 10000;
    game g = resting_match(now);
    int status = 0;
    auto fail = [&status](const char *what) {
        fprintf(stderr, "%s\n", what);
        status = 1;
    };

    if (frames_until(&w.loop, &g, &now, 10, true))
        fail("the game paused as its window opened");
    // As the end-to-end test hands the game's window the keys.
    if (!xdotool("mousemove", window) || !xdotool("windowfocus", window))
        fail("xdotool could not hand the window the focus");
    if (frames_until(&w.loop, &g, &now, 20, true))
        fail("the game paused when its window was handed the focus");

    if (!xdotool("windowunmap", top))
        fail("xdotool could not unmap the window");
    if (!frames_until(&w.loop, &g, &now, 100, true))
        fail("the game did not pause when its window was unmapped");
    if (!xdotool("windowmap", top) || !xdotool("windowfocus", window))
        fail("xdotool could not map the window again");
    if (frames_until(&w.loop, &g, &now, 20, false))
        fail("the game resumed by itself when its window was back");

    for (bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.type = e.type;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = SDLK_p;
        SDL_PushEvent(&e);
    }
    if (!frames_until(&w.loop, &g, &now, 10, false))
        fail("P did not resume the game");
    SDL_Quit();
    return status;
}

// SDL 1.2, or SDL 2's library for SDL 1.2 programs.
struct runtime {
    const char *name;
    bool compat;
};

} // namespace

TEST(PauseOnDisplay, FocusHandedOverStaysIconifiedPauses)
{
    std::string xvfb = find_program("Xvfb");
    if (xvfb.empty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it): no real window";
    ASSERT_NE(find_program("xdotool"), "")
        << "xdotool is missing: scripts/install-deps installs it";
    for (runtime r : {runtime{"SDL 1.2", false}, runtime{"SDL 2's library for SDL 1.2", true}}) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> env = {std::string(child_variable) + "=1", "SDL_VIDEODRIVER=x11",
                                        "SDL_AUDIODRIVER=dummy"};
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
        // In the sanitizer build: libX11 keeps some memory for good (see
        // test_present_display_sdl).
        env.push_back(r.compat ? std::string("LSAN_OPTIONS=detect_leaks=0")
                               : "LSAN_OPTIONS=suppressions=" + source_path("tests/lsan_x11.supp"));
        run_options opt;
        opt.env = env;
        opt.timeout_ms = 120000;
        run_result run = run_program({build_path("tests/test_pause_display_sdl")}, opt);
        EXPECT_EQ(run.exit_status, 0) << run.err << run.out;
    }
}

int main(int argc, char **argv)
{
    if (getenv(child_variable))
        return pause_on_display();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
