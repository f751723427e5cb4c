// xserver.cpp -- Xvfb and a window manager for a test, its screen read back, found tools, where
// SDL 2's library for SDL 1.2 programs lies, and a test program run again on both SDLs there.
#include "support/xserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/files.h"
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

namespace
{

// Ends a server or window manager the test started, and waits for its end.
void end_child(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

// In a child just forked: its standard input, output and error on
// /dev/null, so that what a server says stays out of the test's output.
void quiet_streams()
{
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
}

} // namespace

xserver::~xserver()
{
    end_child(pid);
    if (!screen_file.empty())
        fs::remove_all(fs::path(screen_file).parent_path());
}

bool xserver::start(const std::string &xvfb, const std::string &screen)
{
    std::string screens = make_scratch_dir("xvfb");
    int p[2];
    if (screens.empty() || pipe(p) != 0) {
        problem = "no folder or pipe for Xvfb";
        return false;
    }
    screen_file = screens + "/Xvfb_screen0";
    pid = fork();
    if (pid == 0) {
        quiet_streams();
        close(p[0]);
        std::string fd = std::to_string(p[1]);
        // -noreset: the server must not start over when SDL closes its
        // first connection, or the second one fails.
        execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
              "-fbdir", screens.c_str(), "-nocursor", "-nolisten", "tcp", "-noreset",
              static_cast<char *>(nullptr));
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
    end_child(pid);
}

bool window_manager::start(const std::string &evilwm, const std::string &display)
{
    pid = fork();
    if (pid == 0) {
        quiet_streams();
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

run_result xserver::tool(const std::vector<std::string> &argv) const
{
    run_options opt;
    opt.env = {"DISPLAY=" + display};
    opt.timeout_ms = 30000;
    return run_program(argv, opt);
}

bool xserver::find_window(const std::string &classname, std::chrono::milliseconds limit,
                          x_window *w, std::string *problem) const
{
    run_options opt;
    opt.env = {"DISPLAY=" + display};
    opt.timeout_ms = static_cast<int>(limit.count());
    run_result found = run_program(
        {find_program("xdotool"), "search", "--sync", "--onlyvisible", "--classname", classname},
        opt);
    if (found.exit_status != 0) {
        *problem = "no " + classname + " window: " + found.err;
        return false;
    }
    w->id = found.out.substr(0, found.out.find('\n'));
    return find_window_place(display, w, problem);
}

bool find_window_place(const std::string &display, x_window *w, std::string *problem)
{
    // WINDOW=, X=, Y=, WIDTH=, HEIGHT=, SCREEN=, one a line.
    run_options opt;
    opt.env = {"DISPLAY=" + display};
    opt.timeout_ms = 30000;
    run_result geometry =
        run_program({find_program("xdotool"), "getwindowgeometry", "--shell", w->id}, opt);
    std::istringstream lines(geometry.out);
    int known = 0;
    for (std::string line; std::getline(lines, line);) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = line.substr(0, eq);
        int value = atoi(line.c_str() + eq + 1);
        for (auto [field, place] : {std::pair{"X", &w->x}, std::pair{"Y", &w->y},
                                    std::pair{"WIDTH", &w->width}, std::pair{"HEIGHT", &w->height}})
            if (name == field) {
                *place = value;
                known++;
            }
    }
    if (known != 4) {
        *problem = "the window's place is not known: " + geometry.out + geometry.err;
        return false;
    }
    return true;
}

namespace
{

// The screen file's header: big-endian words, of which these matter.
enum {
    xwd_header_size = 0,
    xwd_width = 4,
    xwd_height = 5,
    xwd_bits_per_pixel = 11,
    xwd_bytes_per_line = 12,
    xwd_red_mask = 14,
    xwd_green_mask = 15,
    xwd_blue_mask = 16,
    xwd_colours = 19,
    xwd_words = 25
};

uint32_t big_endian_word(const std::string &bytes, int index)
{
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data()) + 4 * index;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// A channel of a pixel, by its mask, as 8 bits.
uint8_t channel(uint32_t pixel, uint32_t mask)
{
    if (mask == 0)
        return 0;
    int shift = __builtin_ctz(mask);
    uint32_t most = mask >> shift;
    return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / most);
}

std::string read_screen_once(int fd, int x, int y, int width, int height)
{
    std::string head(4 * xwd_words, '\0');
    if (pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()))
        return "";
    uint32_t w = big_endian_word(head, xwd_width), h = big_endian_word(head, xwd_height);
    uint32_t line = big_endian_word(head, xwd_bytes_per_line);
    if (big_endian_word(head, xwd_bits_per_pixel) != 32 || x < 0 || y < 0 ||
        static_cast<uint32_t>(x + width) > w || static_cast<uint32_t>(y + height) > h)
        return "";
    uint32_t masks[3] = {big_endian_word(head, xwd_red_mask), big_endian_word(head, xwd_green_mask),
                         big_endian_word(head, xwd_blue_mask)};
    off_t pixels = big_endian_word(head, xwd_header_size) + 12 * big_endian_word(head, xwd_colours);
    std::string rgb(static_cast<size_t>(width) * height * 3, '\0');
    std::vector<uint32_t> row(static_cast<size_t>(width));
    for (int r = 0; r < height; r++) {
        size_t bytes = row.size() * 4;
        off_t at = pixels + static_cast<off_t>(y + r) * line + 4 * x;
        if (pread(fd, row.data(), bytes, at) != static_cast<ssize_t>(bytes))
            return "";
        // The server's own byte order, which is this machine's.
        for (int c = 0; c < width; c++)
            for (int k = 0; k < 3; k++)
                rgb[(static_cast<size_t>(r) * width + c) * 3 + k] =
                    static_cast<char>(channel(row[c], masks[k]));
    }
    return rgb;
}

} // namespace

std::string read_screen(const std::string &screen_file, int x, int y, int width, int height)
{
    int fd = open(screen_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    std::string last = read_screen_once(fd, x, y, width, height);
    for (int attempt = 0; attempt < 50 && !last.empty(); attempt++) {
        std::string now = read_screen_once(fd, x, y, width, height);
        if (now == last)
            break;
        last = now;
    }
    close(fd);
    return last;
}

// Whether a TCP socket of this machine is bound to port: a client that
// finds no socket of a display's own tries localhost's port 6000 + N.
static bool tcp_port_used(int port)
{
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(read_file(table));
        std::string line;
        std::getline(lines, line); // the column names
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local;
            fields >> slot >> local;
            size_t colon = local.rfind(':');
            if (colon != std::string::npos &&
                strtol(local.c_str() + colon + 1, nullptr, 16) == port)
                return true;
        }
    }
    return false;
}

int unused_display_number()
{
    std::string sockets = read_file("/proc/net/unix");
    for (int n = 400; n < 1000; n++) {
        std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
        if (fs::exists(name) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
            sockets.find("@" + name + "\n") != std::string::npos || tcp_port_used(6000 + n))
            continue;
        return n;
    }
    return -1;
}

std::string sdl12_compat_dir()
{
    for (const char *dir : {"/usr/lib/x86_64-linux-gnu/sdl12-compat",
                            "/usr/lib/aarch64-linux-gnu/sdl12-compat", "/usr/lib/sdl12-compat"})
        if (fs::exists(std::string(dir) + "/libSDL-1.2.so.0"))
            return dir;
    return "";
}

void run_self_on_displays(const display_run &run)
{
    std::string xvfb = find_program("Xvfb");
    if (xvfb.empty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it): no real window";
    std::vector<const char *> tools = {"xdotool"};
    if (run.window_manager)
        tools.insert(tools.end(), {"xprop", "evilwm"});
    for (const char *tool : tools)
        ASSERT_NE(find_program(tool), "")
            << tool << " is missing: scripts/install-deps installs it";
    struct runtime {
        const char *name;
        bool compat; // SDL 2's library for SDL 1.2 programs
    };
    for (runtime r : {runtime{"SDL 1.2", false}, runtime{"SDL 2's library for SDL 1.2", true}}) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> env = {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};
        if (r.compat) {
            if (sdl12_compat_dir().empty()) {
                printf("skipped on %s: libsdl1.2-compat is not installed\n", r.name);
                continue;
            }
            env.push_back("LD_LIBRARY_PATH=" + sdl12_compat_dir());
        }
        xserver x;
        if (!x.start(xvfb, run.screen))
            GTEST_SKIP() << "Xvfb cannot run here (" << x.problem << "): no real window";
        window_manager wm;
        if (run.window_manager) {
            ASSERT_TRUE(wm.start(find_program("evilwm"), x.display)) << wm.problem;
        }
        env.push_back("DISPLAY=" + x.display);
        env.push_back(std::string(run.variable) + "=" + x.screen_file);
        // In the sanitizer build: libX11 keeps some memory for good.  Leaks
        // are looked for on SDL 1.2 only: SDL 2 unloads modules of its own
        // before the end, and what they keep can be told from nothing here.
        env.push_back(r.compat ? std::string("LSAN_OPTIONS=detect_leaks=0")
                               : "LSAN_OPTIONS=suppressions=" + source_path("tests/lsan_x11.supp"));
        run_options opt;
        opt.env = env;
        opt.timeout_ms = run.timeout_ms;
        run_result result = run_program({build_path(run.program)}, opt);
        EXPECT_EQ(result.exit_status, 0) << result.err << result.out;
    }
}
