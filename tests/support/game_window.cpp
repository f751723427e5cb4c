// game_window.cpp -- the real game started in a test's X server, and its window read as the back
// buffer it shows.
#include "support/game_window.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "assets/png_load.h"
#include "render/screen.h"
#include "support/files.h"
#include "support/process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The kill cannot be refused, so the blocking wait that follows ends and leaves no zombie. Setting
// pid to -1 makes a second call do nothing.
void game_window::stop()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

// Forks, and the child becomes the game with its streams and sound going to files named after tag
// in dir. An earlier game must be stopped or waited for first, since pid is overwritten.
void game_window::start(const std::string &display, const std::vector<std::string> &env)
{
    // Nothing of an earlier start may be taken for this one's output.
    for (const char *kind : {".out", ".err", ".raw"})
        fs::remove(dir + "/" + tag + kind);
    pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir + "/" + tag + ".raw").c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "10", 1); // about one 512-sample buffer's time
        // In the sanitizer build: libX11 keeps some memory for good.
        setenv("LSAN_OPTIONS",
               ("print_suppressions=0:suppressions=" + source_path("tests/lsan_x11.supp")).c_str(),
               1);
        // Set after the defaults above, so an entry of env can replace one of them. putenv keeps
        // the pointer it is given, hence the copy.
        for (const std::string &e : env)
            putenv(strdup(e.c_str()));
        int in = open("/dev/null", O_RDONLY);
        int out = open((dir + "/" + tag + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open((dir + "/" + tag + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::string program = build_path("softcourt");
        std::vector<char *> argv = {const_cast<char *>("softcourt")};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit ends the child without running the exit handlers it
        // inherited from the test program.
        _exit(127);
    }
}

void game_window::terminate() const
{
    // A pid of -1 would signal every process the test may signal. pid is kept, so that wait_exit
    // can still collect the status.
    if (pid > 0)
        kill(pid, SIGTERM);
}

std::string game_window::out() const
{
    return read_file(dir + "/" + tag + ".out");
}

std::string game_window::err() const
{
    return read_file(dir + "/" + tag + ".err");
}

std::string game_window::sound() const
{
    return read_file(dir + "/" + tag + ".raw");
}

bool game_window::wait_for_output(const std::string &text, std::chrono::milliseconds limit) const
{
    // A game that ended is not waited for; it is left to wait_exit.
    auto ended = [this] {
        // WNOWAIT leaves an ended child to be reaped later. While it still runs, waitid also
        // returns 0, but si_pid stays 0.
        siginfo_t info{};
        return pid <= 0 ||
               (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid);
    };
    wait_until([&] { return ended() || out().find(text) != std::string::npos; }, limit, 50ms);
    // Read once more, so that text printed just before the game ended still counts.
    return out().find(text) != std::string::npos;
}

int game_window::wait_exit(std::chrono::milliseconds limit)
{
    int status = 0;
    // On a timeout pid stays set, and stop can still kill the game.
    if (pid <= 0 || !wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit))
        return -1;
    pid = -1;
    // A game ended by a signal gives -1, as a timeout does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

picture back_buffer_of(const std::string &rgb, int *uneven)
{
    picture p(screen_w * screen_h, 0);
    if (rgb.size() != size_t{window_w} * window_h * 3)
        return p;
    auto at = [&rgb](int x, int y) {
        const uint8_t *q = reinterpret_cast<const uint8_t *>(rgb.data()) + (y * window_w + x) * 3;
        // Bytes 255, 128, 8 become 31, 32, 1, packed as 0xfc01.
        return static_cast<uint16_t>((q[0] >> 3) << 11 | (q[1] >> 2) << 5 | q[2] >> 3);
    };
    if (uneven) {
        *uneven = 0;
        // Each pixel is compared with the top left one of its 4 by 4 block: (7, 5) with (4, 4).
        for (int y = 0; y < window_h; y++)
            for (int x = 0; x < window_w; x++)
                *uneven += at(x, y) != at(x & ~3, y & ~3);
    }
    for (int r = 0; r < screen_h; r++)
        for (int c = 0; c < screen_w; c++)
            p[r * screen_w + c] = at(c * screen_scale, r * screen_scale);
    return p;
}

// Crops the middle of the background: from one of 300 by 240, screen pixel (0, 0) takes picture
// pixel (75, 60). The colour is in each word's upper 16 bits. All black if loading fails.
picture court_picture()
{
    uint16_t w = 0, h = 0;
    uint8_t shift = 0;
    uint32_t *bg = static_cast<uint32_t *>(
        load_png_file(source_path("data/background.png").c_str(), &w, &h, &shift, 5));
    picture p(screen_w * screen_h, 0);
    if (!bg)
        return p;
    // The middle of the picture on the middle of the screen.
    for (int r = 0; r < screen_h; r++)
        for (int c = 0; c < screen_w; c++)
            p[r * screen_w + c] = static_cast<uint16_t>(
                bg[(r + h / 2 - screen_h / 2) * w + c + w / 2 - screen_w / 2] >> 16);
    free(bg);
    return p;
}

bool court_shown(const picture &p, const picture &court)
{
    int same = 0;
    for (size_t i = 0; i < p.size() && i < court.size(); i++)
        same += p[i] == court[i];
    // More than 12600 of the 18000 pixels must match, which leaves room for whatever is drawn over
    // the court.
    return same > screen_w * screen_h * 7 / 10;
}
