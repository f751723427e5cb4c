// The real program: it starts, runs its frame loop and ends cleanly, or fails with one line.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.h"

namespace fs = std::filesystem;

TEST(Startup, RunsTheFrameLoopAndQuitsOnRequest)
{
    std::string dir = scratch_data_copy("startup");
    run_options opt;
    opt.cwd = dir;
    opt.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    opt.signal_after_ms = 1500;  // SDL turns SIGTERM into a close request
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
