// xserver.cpp -- Xvfb and a window manager for a test, found tools, and where SDL 2's library for
// SDL 1.2 programs lies.
#include "support/xserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string find_program(const std::string &name)
{
    const char *path = getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string p = dir + "/" + name;
        if (access(p.c_str(), X_OK) == 0)
            return p;
    }
    return "";
}

xserver::~xserver()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

bool xserver::start(const std::string &xvfb, const std::string &screen)
{
    int p[2];
    if (pipe(p) != 0)
        return false;
    pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        close(p[0]);
        std::string fd = std::to_string(p[1]);
        // -noreset: the server must not start over when SDL closes its
        // first connection, or the second one fails.
        execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
              "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(p[1]);
    std::string number;
    pollfd fds = {p[0], POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (poll(&fds, 1, 100) <= 0)
            continue;
        char buf[32];
        ssize_t n = read(p[0], buf, sizeof buf);
        if (n <= 0)
            break;
        number.append(buf, static_cast<size_t>(n));
    }
    close(p[0]);
    if (number.find('\n') == std::string::npos) {
        problem = "Xvfb did not report a display";
        return false;
    }
    display = ":" + number.substr(0, number.find('\n'));
    return true;
}

window_manager::~window_manager()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

bool window_manager::start(const std::string &evilwm, const std::string &display)
{
    pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // The X server's own font: the one evilwm asks for by default may
        // not be installed.
        execl(evilwm.c_str(), "evilwm", "-display", display.c_str(), "-fn", "fixed",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid < 0) {
        problem = "evilwm could not be started";
        return false;
    }
    // It manages the screen once it has named itself on the root window,
    // as window managers do for the programs that look.
    run_options opt;
    opt.timeout_ms = 10000;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            problem = "evilwm ended at start";
            return false;
        }
        run_result named = run_program(
            {find_program("xprop"), "-display", display, "-root", "_NET_SUPPORTING_WM_CHECK"}, opt);
        if (named.out.find("window id") != std::string::npos)
            return true;
        poll(nullptr, 0, 50);
    }
    problem = "evilwm did not take the screen";
    return false;
}

std::string sdl12_compat_dir()
{
    for (const char *dir : {"/usr/lib/x86_64-linux-gnu/sdl12-compat",
                            "/usr/lib/aarch64-linux-gnu/sdl12-compat", "/usr/lib/sdl12-compat"})
        if (fs::exists(std::string(dir) + "/libSDL-1.2.so.0"))
            return dir;
    return "";
}
