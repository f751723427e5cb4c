// The real program: it starts, runs its frame loop and ends cleanly, or fails with one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/game_window.h"
#include "support/process.h"
#include "support/xserver.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The game in a window of its own X server: it prints the table's line,
// shows frames (the court appears in the window), and ends with status 0
// when the desktop asks it to close (SDL turns SIGTERM into that request).
TEST(Startup, RunsTheFrameLoopAndQuitsOnRequest)
{
    std::string xvfb = find_program("Xvfb");
    if (xvfb.empty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it): no window";
    ASSERT_NE(find_program("xdotool"), "")
        << "xdotool is missing: scripts/install-deps installs it";
    xserver x;
    if (!x.start(xvfb))
        GTEST_SKIP() << "Xvfb cannot run here (" << x.problem << "): no window";
    game_window game;
    game.dir = scratch_data_copy("startup");
    game.start(x.display, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(game.wait_for_output("Done\n", 300s)) << game.out() << game.err();
    EXPECT_EQ(game.out(), "Ballistics look-up table generation...Done\n");
    x_window window;
    std::string problem;
    ASSERT_TRUE(x.find_window("softcourt", 60s, &window, &problem)) << problem;
    picture court = court_picture();
    EXPECT_TRUE(
        wait_until([&] { return court_shown(back_buffer_of(read_window(x, window)), court); }, 20s))
        << "no frame in the window";
    game.terminate();
    EXPECT_EQ(game.wait_exit(30s), 0) << game.err();
    EXPECT_EQ(game.err(), "");
    fs::remove_all(game.dir);
}

// A start that cannot open its video or sound stops with one line on
// standard error, naming the cause, and status 1; the sound library's own
// complaints are not shown.
TEST(Startup, NoVideoOrSoundIsOneLineAndStatusOne)
{
    struct {
        const char *what;
        std::vector<std::string> env;
        const char *starts; // the line's start
    } cases[] = {
        {"no such audio driver",
         {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=nosuchdriver"},
         "Unable to open audio: "},
        {"a sound device that cannot be opened",
         {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=alsa", "AUDIODEV=no_such_device"},
         "Unable to open audio: "},
        {"no such video driver",
         {"SDL_VIDEODRIVER=nosuchdriver", "SDL_AUDIODRIVER=dummy", "DISPLAY="},
         "Unable to initialise SDL: "},
    };
    std::string dir = scratch_data_copy("nodevice");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        run_options opt;
        opt.cwd = dir;
        opt.env = c.env;
        run_result r = run_program({build_path("softcourt")}, opt);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err.rfind(c.starts, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    fs::remove_all(dir);
}

// Without a display the game does not fall back to drawing in the terminal
// (SDL 1.2) or to drawing nowhere (SDL 2's library): it says in one line that
// there is no display, prints nothing else, and ends with status 1.  Both
// with DISPLAY unset and naming a display no X server has, as found right
// before the start.
TEST(Startup, NoDisplayIsOneLineAndStatusOne)
{
    std::string dir = scratch_data_copy("nodisplay");
    std::vector<std::string> runtimes = {""};
    if (!sdl12_compat_dir().empty())
        runtimes.push_back(sdl12_compat_dir());
    for (const std::string &library : runtimes)
        for (bool named : {false, true}) {
            int unused = named ? unused_display_number() : 0;
            ASSERT_GE(unused, 0) << "every display number is taken";
            std::string display = named ? "DISPLAY=:" + std::to_string(unused) : "DISPLAY=";
            SCOPED_TRACE(display + (library.empty() ? ", SDL 1.2" : ", " + library));
            run_options opt;
            opt.cwd = dir;
            // No driver named: the game chooses (CTest names the dummy one).
            // In the sanitizer build: what libX11 and libdbus keep for good.
            opt.env = {"SDL_VIDEODRIVER=",
                       "SDL_AUDIODRIVER=dummy",
                       display,
                       "LD_LIBRARY_PATH=" + library,
                       "XDG_RUNTIME_DIR=",
                       "LSAN_OPTIONS=print_suppressions=0:suppressions=" +
                           source_path("tests/lsan_x11.supp")};
            opt.timeout_ms = 20000;
            run_result r = run_program({build_path("softcourt")}, opt);
            EXPECT_FALSE(r.timed_out) << "it played without a display";
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_EQ(r.err, "No display to show the game on: DISPLAY is not set or cannot be "
                             "reached (SDL_VIDEODRIVER can name another video driver)\n");
            EXPECT_EQ(r.out, "");
        }
    fs::remove_all(dir);
}
