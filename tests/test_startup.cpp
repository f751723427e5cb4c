// The real program: it starts, runs its frame loop and ends cleanly, or fails with one line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace fs = std::filesystem;

TEST(Startup, RunsTheFrameLoopAndQuitsOnRequest)
{
    std::string dir = scratch_data_copy("startup");
    run_options opt;
    opt.cwd = dir;
    opt.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    opt.signal_after_ms = 1500; // SDL turns SIGTERM into a close request
    run_result r = run_program({build_path("softcourt")}, opt);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    fs::remove_all(dir);
}

TEST(Startup, NoAudioDeviceIsOneLineAndStatusOne)
{
    std::string dir = scratch_data_copy("noaudio");
    run_options opt;
    opt.cwd = dir;
    opt.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=nosuchdriver"};
    run_result r = run_program({build_path("softcourt")}, opt);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err.rfind("Unable to open audio: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    fs::remove_all(dir);
}

TEST(Startup, NoVideoIsOneLineAndStatusOne)
{
    std::string dir = scratch_data_copy("novideo");
    run_options opt;
    opt.cwd = dir;
    opt.env = {"SDL_VIDEODRIVER=nosuchdriver", "SDL_AUDIODRIVER=dummy", "DISPLAY="};
    run_result r = run_program({build_path("softcourt")}, opt);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("SDL"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    fs::remove_all(dir);
}

// Where SDL 2's library for SDL 1.2 programs lives when it is installed
// (Debian's libsdl1.2-compat), to be chosen at run time; "" if it is not.
std::string compat_library_dir()
{
    for (const char *dir : {"/usr/lib/x86_64-linux-gnu/sdl12-compat",
                            "/usr/lib/aarch64-linux-gnu/sdl12-compat", "/usr/lib/sdl12-compat"})
        if (fs::exists(std::string(dir) + "/libSDL-1.2.so.0"))
            return dir;
    return "";
}

// Without a display the game does not fall back to drawing in the terminal
// (SDL 1.2) or to drawing nowhere (SDL 2's library): it says in one line that
// there is no display, prints nothing else, and ends with status 1.
TEST(Startup, NoDisplayIsOneLineAndStatusOne)
{
    std::string dir = scratch_data_copy("nodisplay");
    std::vector<std::string> runtimes = {""};
    if (!compat_library_dir().empty())
        runtimes.push_back(compat_library_dir());
    for (const std::string &library : runtimes)
        for (const char *display : {"DISPLAY=", "DISPLAY=:77"}) {
            SCOPED_TRACE(std::string(display) + (library.empty() ? ", SDL 1.2" : ", " + library));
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

// A sound device that cannot be opened: the sound library's own complaints
// are not shown, the game's one line is.
TEST(Startup, MissingSoundDeviceIsOneLine)
{
    std::string dir = scratch_data_copy("nosounddevice");
    run_options opt;
    opt.cwd = dir;
    opt.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=alsa", "AUDIODEV=no_such_device"};
    run_result r = run_program({build_path("softcourt")}, opt);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err.rfind("Unable to open audio: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    fs::remove_all(dir);
}
