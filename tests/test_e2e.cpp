// End to end in a real X server: the real program in a window of Xvfb, driven by real key events,
// its picture read back from the window and its sound from SDL's disk audio driver.
//
// One X server and one game serve the whole suite, started once; each test
// checks one behaviour of that game, waiting for what it looks for with a
// time limit, and sets up what it needs itself (who plays which box, points
// played), so that a failure in one leaves the others to run.  The suite
// removes its processes and its folder whatever happened.
//
// Set SOFTCOURT_SCREENSHOT to a file name to keep a screenshot of a rally in
// play there as a PNG (docs/screenshot.png is made that way).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "assets/png_load.h"
#include "game/game.h"
#include "game/match.h"
#include "physics/world.h"
#include "png_fixtures.h"
#include "render/box_draw.h"
#include "render/screen.h"
#include "support/process.h"
#include "support/xserver.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{

void sleep_for(std::chrono::milliseconds ms)
{
    std::this_thread::sleep_for(ms);
}

// The game in its window; its output goes to files in its working folder.
struct game_window {
    pid_t pid = -1;
    std::string dir;
    std::string tag = "game"; // its output in tag.out, tag.err and its sound in tag.raw

    ~game_window()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    void start(const std::string &display, const std::vector<std::string> &env = {})
    {
        // Nothing of an earlier start may be taken for this one's output.
        fs::remove(dir + "/" + tag + ".out");
        fs::remove(dir + "/" + tag + ".err");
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
            setenv(
                "LSAN_OPTIONS",
                ("print_suppressions=0:suppressions=" + source_path("tests/lsan_x11.supp")).c_str(),
                1);
            for (const std::string &e : env)
                putenv(strdup(e.c_str()));
            int in = open("/dev/null", O_RDONLY);
            int out = open((dir + "/" + tag + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open((dir + "/" + tag + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::string program = build_path("softcourt");
            execl(program.c_str(), "softcourt", static_cast<char *>(nullptr));
            _exit(127);
        }
    }

    // Asks the game to end as a desktop would (SDL turns SIGTERM into a close
    // request).
    void terminate() const
    {
        if (pid > 0)
            kill(pid, SIGTERM);
    }

    std::string out() const { return read_file(dir + "/" + tag + ".out"); }
    std::string err() const { return read_file(dir + "/" + tag + ".err"); }
    std::string sound() const { return read_file(dir + "/" + tag + ".raw"); }

    bool wait_for_output(const std::string &text, std::chrono::seconds limit) const
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (out().find(text) != std::string::npos)
                return true;
            if (waitpid(pid, nullptr, WNOHANG) != 0)
                return out().find(text) != std::string::npos;
            sleep_for(50ms);
        }
        return false;
    }

    // The exit status, or -1 if it did not end by itself in time.
    int wait_exit(std::chrono::seconds limit)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            sleep_for(50ms);
        }
        return -1;
    }
};

// A 150 by 120 RGB565 picture read back from the window.
using picture = std::vector<uint16_t>;

struct screen_reader {
    std::string display, window, dir;
    int shots = 0;

    run_result tool(const std::vector<std::string> &argv) const
    {
        run_options opt;
        opt.env = {"DISPLAY=" + display};
        opt.timeout_ms = 30000;
        return run_program(argv, opt);
    }

    void key(const char *how, const char *name) const
    {
        run_result r = tool({find_program("xdotool"), how, name});
        EXPECT_EQ(r.exit_status, 0) << "xdotool " << how << " " << name << ": " << r.err;
    }

    // Holds a key down for a while, then lets it go; returns for how long it
    // was held as far as can be told from here, in seconds.
    double hold(const char *name, std::chrono::milliseconds how_long) const
    {
        auto down = std::chrono::steady_clock::now();
        key("keydown", name);
        sleep_for(how_long);
        key("keyup", name);
        auto up = std::chrono::steady_clock::now();
        return std::chrono::duration<double>(up - down).count();
    }

    // A box's top, once the box has come to rest: two readings in a row alike.
    struct top_face settled_top(const picture &background, int which);

    // Reads the window; every back-buffer pixel must be a uniform 4 by 4
    // block of the window, in the colour presentation gives an RGB565 value.
    picture shot(std::string *xwd_file = nullptr)
    {
        std::string base = dir + "/shot" + std::to_string(shots++);
        run_result r = tool({find_program("xwd"), "-id", window, "-silent", "-out", base + ".xwd"});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        r = tool({find_program("convert"), base + ".xwd", "-depth", "8", "rgb:" + base + ".rgb"});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        std::string rgb = read_file(base + ".rgb");
        picture p(screen_w * screen_h, 0);
        if (rgb.size() != size_t{window_w} * window_h * 3) {
            ADD_FAILURE() << "the window holds " << rgb.size() << " bytes of RGB, not 600 by 480";
            return p;
        }
        auto at = [&rgb](int x, int y) {
            const uint8_t *q =
                reinterpret_cast<const uint8_t *>(rgb.data()) + (y * window_w + x) * 3;
            return static_cast<uint16_t>((q[0] >> 3) << 11 | (q[1] >> 2) << 5 | q[2] >> 3);
        };
        int uneven = 0;
        for (int y = 0; y < window_h; y++)
            for (int x = 0; x < window_w; x++)
                if (at(x, y) != at(x & ~3, y & ~3))
                    uneven++;
        EXPECT_EQ(uneven, 0) << "pixels that differ from their 4 by 4 block";
        for (int r = 0; r < screen_h; r++)
            for (int c = 0; c < screen_w; c++)
                p[r * screen_w + c] = at(c * 4, r * 4);
        if (xwd_file)
            *xwd_file = base + ".xwd";
        return p;
    }
};

// The projection puts a point at height y over z on the pixels where
// 32 c + 64 r is about z + 7664 - y (a step of 64 along x moves one column
// left and half a row down).  A box's top is 320 to about 2200 high, so the
// top of box 1 (z -3136..-2816) and that of box 2 (z 2816..3136) each lie in
// their own band of the screen.
int band_of(int c, int r)
{
    int s = 32 * c + 64 * r;
    if (s >= -3136 + 7664 - 2200 - 128 && s <= -2816 + 7664 - 320 + 128)
        return 1;
    if (s >= 2816 + 7664 - 2200 - 128 && s <= 3136 + 7664 - 320 + 128)
        return 2;
    return 0;
}

// Where a box's top face is seen: its pixels of the top colour that the
// background does not have there.
struct top_face {
    int count = 0;
    double col = 0, row = 0; // the middle
    int highest_row = screen_h;
    int leftmost_col = screen_w;
};

// A box at rest shows 16 (320 wide, 832 tall) to 56 (832 wide) pixels of its
// top when the whole of it is on the screen; the ball may hide a few.
constexpr int whole_top = 12;

top_face top_of(const picture &p, const picture &background, int which, int *stray = nullptr)
{
    const uint16_t top = box_start(1, 0).colours[2];
    top_face t;
    for (int r = 0; r < screen_h; r++)
        for (int c = 0; c < screen_w; c++) {
            int i = r * screen_w + c;
            if (p[i] != top || background[i] == top)
                continue;
            int b = band_of(c, r);
            if (b == 0 && stray)
                (*stray)++;
            if (b != which)
                continue;
            t.count++;
            t.col += c;
            t.row += r;
            if (r < t.highest_row)
                t.highest_row = r;
            if (c < t.leftmost_col)
                t.leftmost_col = c;
        }
    if (t.count) {
        t.col /= t.count;
        t.row /= t.count;
    }
    return t;
}

picture background_picture()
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
            p[r * screen_w + c] =
                static_cast<uint16_t>(bg[(r + h / 2 - 60) * w + c + w / 2 - 75] >> 16);
    free(bg);
    return p;
}

top_face screen_reader::settled_top(const picture &background, int which)
{
    top_face last = top_of(shot(), background, which);
    for (int i = 0; i < 30; i++) {
        sleep_for(100ms);
        top_face now = top_of(shot(), background, which);
        if (now.count == last.count && now.col == last.col && now.row == last.row)
            return now;
        last = now;
    }
    ADD_FAILURE() << "box " << which << " does not come to rest";
    return last;
}

// The colours of the ball's opaque pixels.
std::vector<uint16_t> ball_colours()
{
    uint16_t w = 0, h = 0, aw = 0, ah = 0;
    uint8_t shift = 0;
    uint32_t *ball = static_cast<uint32_t *>(
        load_png_file(source_path("data/ball.png").c_str(), &w, &h, &shift, 5));
    uint8_t *alpha = static_cast<uint8_t *>(
        load_png_file(source_path("data/ball_alpha.png").c_str(), &aw, &ah, &shift, 2));
    std::vector<uint16_t> colours;
    for (int i = 0; ball && alpha && i < w * h; i++)
        if (alpha[i] == 255)
            colours.push_back(static_cast<uint16_t>(ball[i] >> 16));
    free(ball);
    free(alpha);
    return colours;
}

// Whether the ball is seen over the middle of the court, away from both
// players: a few pixels of its colours, in the columns between them.
bool ball_mid_court(const picture &p, const picture &background, const std::vector<uint16_t> &ball)
{
    int n = 0, cols = 0;
    for (size_t i = 0; i < p.size(); i++)
        if (p[i] != background[i] && std::find(ball.begin(), ball.end(), p[i]) != ball.end()) {
            n++;
            cols += static_cast<int>(i % screen_w);
        }
    return n >= 3 && cols / n > 45 && cols / n < 105;
}

// "P - P<tab>G - G<tab>S - S" and a line break: the points by their names,
// games and sets as whole numbers.
bool printed_as_score(const std::string &line)
{
    auto pair = [](const std::string &part, bool names) {
        size_t dash = part.find(" - ");
        if (dash == std::string::npos)
            return false;
        for (const std::string &side : {part.substr(0, dash), part.substr(dash + 3)}) {
            if (names) {
                if (side != "0" && side != "15" && side != "30" && side != "40" && side != "A")
                    return false;
            } else if (side.empty() || side.find_first_not_of("0123456789") != std::string::npos) {
                return false;
            }
        }
        return true;
    };
    if (line.empty() || line.back() != '\n')
        return false;
    std::vector<std::string> parts;
    std::istringstream in(line.substr(0, line.size() - 1));
    for (std::string part; std::getline(in, part, '\t');)
        parts.push_back(part);
    return parts.size() == 3 && pair(parts[0], true) && pair(parts[1], false) &&
           pair(parts[2], false);
}

// Waits until check() holds, looking again every step, for at most limit;
// whether it came to hold.
template <typename Check>
bool wait_until(Check check, std::chrono::milliseconds limit,
                std::chrono::milliseconds step = 100ms)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (check())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        sleep_for(step);
    }
}

// Whether every line is a score line in the game's format, each one point
// after the line before, from love all; what is wrong otherwise.
std::string not_a_match(const std::vector<std::string> &lines)
{
    score sc{};
    for (const std::string &l : lines) {
        if (!printed_as_score(l))
            return "'" + l + "' is not a score line";
        bool follows = false;
        for (int w = 0; w < 2 && !follows; w++) {
            score next = sc;
            score_point(&next, w);
            char text[64];
            score_line(text, sizeof text, next);
            if (l == text) {
                sc = next;
                follows = true;
            }
        }
        if (!follows)
            return "'" + l + "' does not follow points " + std::to_string(sc.points[0]) + " - " +
                   std::to_string(sc.points[1]) + ", games " + std::to_string(sc.games[0]) + " - " +
                   std::to_string(sc.games[1]);
    }
    return "";
}

// The SDL the game runs on: SDL 1.2 itself, or SDL 2's library for SDL 1.2
// programs (Debian's libsdl1.2-compat), chosen when the game starts by the
// folder the dynamic linker looks in first.
struct sdl_1_2 {
    static std::string library_dir() { return ""; }
};
struct sdl_2_compat {
    static std::string library_dir() { return sdl12_compat_dir(); }
};

template <typename Runtime> class EndToEnd : public ::testing::Test
{
  protected:
    // One X server and the game in its window, for the whole suite: the
    // game's first start in a fresh copy of the data folder.
    static void SetUpTestSuite()
    {
        s = new suite;
        if (std::is_same_v<Runtime, sdl_2_compat>) {
            if (Runtime::library_dir().empty()) {
                s->skip = "libsdl1.2-compat is not installed (scripts/install-deps installs it)";
                return;
            }
            // In the sanitizer build, leaks are looked for on SDL 1.2 only:
            // SDL 2 unloads modules of its own before the end, and what
            // they keep can be told from nothing of the game's.
            s->env = {"LD_LIBRARY_PATH=" + Runtime::library_dir(), "LSAN_OPTIONS=detect_leaks=0"};
        }
        std::string xvfb = find_program("Xvfb");
        if (xvfb.empty()) {
            s->skip = "Xvfb is not installed (scripts/install-deps installs it): no real window";
            return;
        }
        for (const char *tool : {"xdotool", "xwd", "convert"})
            if (find_program(tool).empty()) {
                s->problem = std::string(tool) + " is missing: scripts/install-deps installs it";
                return;
            }
        if (!s->x.start(xvfb)) {
            s->skip = "Xvfb cannot run here (" + s->x.problem + "): no real window";
            return;
        }
        s->game.dir = scratch_data_copy("e2e");
        s->game.start(s->x.display, s->env);
        s->screen = {s->x.display, "", s->game.dir};
        if (!s->game.wait_for_output("Done\n", 300s)) {
            s->problem = "the game never finished its table: " + s->game.out() + s->game.err();
            return;
        }
        run_result found = s->screen.tool({find_program("xdotool"), "search", "--sync",
                                           "--onlyvisible", "--classname", "softcourt"});
        if (found.exit_status != 0) {
            s->problem = "no game window: " + found.err;
            return;
        }
        s->screen.window = found.out.substr(0, found.out.find('\n'));
        // With no window manager the keys go to the window under the pointer
        // (SDL 2 puts it in the middle of the screen, SDL 1.2 in the corner).
        s->screen.tool(
            {find_program("xdotool"), "mousemove", "--window", s->screen.window, "300", "240"});
        s->background = background_picture();
        s->ball = ball_colours();
    }

    static void TearDownTestSuite()
    {
        std::string dir = s->game.dir;
        delete s; // the game and the X server end with their records
        s = nullptr;
        if (!dir.empty())
            fs::remove_all(dir);
    }

    void SetUp() override
    {
        if (!s->skip.empty())
            GTEST_SKIP() << s->skip;
        ASSERT_EQ(s->problem, "");
        // The keys go to the game's window, whatever another window did
        // with the focus meanwhile.
        s->screen.tool({find_program("xdotool"), "windowfocus", "--sync", s->screen.window});
    }

    // Hands a box (1 or 2) to the computer or to the keyboard, if it is not
    // there already: the game starts with box 1 the computer's and box 2 the
    // keyboard's, and only these tests press U and I.
    static void hand(int which, bool to_computer)
    {
        if (s->computer[which - 1] == to_computer)
            return;
        s->screen.key("key", which == 1 ? "u" : "i");
        s->computer[which - 1] = to_computer;
        // Whatever the computer was doing with it stops with the keys let go.
        if (!to_computer)
            for (const char *k : which == 1 ? std::vector<const char *>{"x", "v", "c"}
                                            : std::vector<const char *>{"KP_1", "KP_2", "KP_3"})
                s->screen.key("key", k);
    }

    // Lets the computer play both boxes until the game has printed at least
    // n score lines in all.
    static bool points_played(size_t n)
    {
        hand(1, true);
        hand(2, true);
        return wait_until([n] { return score_lines(s->game.out()).size() >= n; }, 240s, 200ms);
    }

    struct suite {
        xserver x;
        game_window game;
        screen_reader screen;
        picture background;
        std::vector<uint16_t> ball;
        bool computer[2] = {true, false};
        std::vector<std::string> env; // for the game's start
        std::string skip, problem;
    };
    static inline suite *s = nullptr;
};

using runtimes = testing::Types<sdl_1_2, sdl_2_compat>;
struct runtime_names {
    template <typename T> static std::string GetName(int)
    {
        return std::is_same_v<T, sdl_1_2> ? "Sdl12" : "Sdl2Compat";
    }
};
TYPED_TEST_SUITE(EndToEnd, runtimes, runtime_names);

} // namespace

// The window says what it is: its title, and the game's icon for the
// desktop to show (as the window's hints under SDL 1.2, as _NET_WM_ICON
// under SDL 2).
TYPED_TEST(EndToEnd, WindowHasTheGamesTitleAndIcon)
{
    auto *s = TestFixture::s;
    run_result name = s->screen.tool({find_program("xdotool"), "getwindowname", s->screen.window});
    EXPECT_EQ(name.out, "Softcourt\n") << name.err;
    std::string xprop = find_program("xprop");
    ASSERT_FALSE(xprop.empty()) << "xprop is missing: scripts/install-deps installs it";
    run_result hints = s->screen.tool({xprop, "-id", s->screen.window, "WM_HINTS", "_NET_WM_ICON"});
    bool pixmap = hints.out.find("bitmap id # to use for icon") != std::string::npos;
    bool net_icon = hints.out.find("Icon (32 x 32)") != std::string::npos;
    EXPECT_TRUE(pixmap || net_icon) << hints.out;
}

// The first start builds the table and leaves its cache file.
TYPED_TEST(EndToEnd, FirstStartBuildsTheTable)
{
    auto *s = TestFixture::s;
    EXPECT_EQ(s->game.out().rfind("Ballistics look-up table generation...Done\n", 0), 0u)
        << s->game.out();
    EXPECT_EQ(fs::file_size(s->game.dir + "/ballistics_lut.dat"), 1798228u);
}

// The window shows the court, box 1 at the far end and box 2 standing where
// the projection puts its start place: its three faces as draw_box paints
// them, pixel for pixel (the ball may hide a few).
TYPED_TEST(EndToEnd, WindowShowsTheCourtAndBothPlayers)
{
    auto *s = TestFixture::s;
    auto court_share = [s](const picture &p) {
        int court = 0;
        for (size_t i = 0; i < p.size(); i++)
            court += p[i] == s->background[i];
        return court;
    };
    picture p;
    EXPECT_TRUE(wait_until(
        [&] {
            p = s->screen.shot();
            return court_share(p) > screen_w * screen_h * 7 / 10;
        },
        10s))
        << "most of the window is the court";

    std::vector<uint16_t> expected(screen_w * screen_h, 1);
    draw_box(expected.data(), box_start(2, 0));
    int faces = 0, same = 0;
    for (size_t i = 0; i < expected.size(); i++) {
        if (expected[i] == 1 || expected[i] == white || expected[i] == black)
            continue;
        faces++;
        same += p[i] == expected[i];
    }
    EXPECT_GT(faces, 100);
    EXPECT_GE(same, faces * 9 / 10) << same << " of " << faces << " box pixels";

    int stray = 0;
    EXPECT_GT(top_of(p, s->background, 1, &stray).count, whole_top) << "box 1 at the far end";
    EXPECT_EQ(stray, 0) << "top-face pixels where no box can stand";
}

// Keypad 1 crawls box 2 towards the lower left, keypad 3 back towards the
// upper right, and while D is held the game runs at half speed or slower:
// less than three quarters of the columns a second.
TYPED_TEST(EndToEnd, KeypadCrawlsBox2AndDSlowsIt)
{
    auto *s = TestFixture::s;
    TestFixture::hand(2, false);
    top_face before = s->screen.settled_top(s->background, 2);
    double held = s->screen.hold("KP_1", 500ms);
    top_face after = s->screen.settled_top(s->background, 2);
    ASSERT_GT(before.count, whole_top);
    ASSERT_GT(after.count, whole_top);
    EXPECT_LT(after.col, before.col - 3) << "to the left";
    EXPECT_GT(after.row, before.row + 1) << "and down";
    double speed = (before.col - after.col) / held;

    s->screen.key("keydown", "d");
    double held_slow = s->screen.hold("KP_3", 1000ms);
    s->screen.key("keyup", "d");
    top_face back = s->screen.settled_top(s->background, 2);
    ASSERT_GT(back.count, whole_top);
    EXPECT_GT(back.col, after.col + 1) << "to the right";
    double slow = (back.col - after.col) / held_slow;
    testing::Test::RecordProperty("crawl_columns_a_second", std::to_string(speed));
    testing::Test::RecordProperty("crawl_columns_a_second_with_d", std::to_string(slow));
    EXPECT_LT(slow, 0.75 * speed) << "columns a second: " << slow << " with D, " << speed
                                  << " without";
}

// Keypad 2 makes box 2 jump: its top rises well above where it stood.
TYPED_TEST(EndToEnd, KeypadJumpsBox2)
{
    auto *s = TestFixture::s;
    TestFixture::hand(2, false);
    int standing = s->screen.settled_top(s->background, 2).highest_row;
    s->screen.hold("KP_2", 250ms);
    int highest = standing;
    wait_until(
        [&] {
            top_face t = top_of(s->screen.shot(), s->background, 2);
            if (t.count > 0 && t.highest_row < highest)
                highest = t.highest_row;
            return highest < standing - 4;
        },
        3s, 0ms);
    testing::Test::RecordProperty("jump_rows", standing - highest);
    EXPECT_LT(highest, standing - 4) << "rows from " << standing;
}

// U hands box 1 to the keyboard: V crawls it to the upper right, X back.
TYPED_TEST(EndToEnd, UHandsBox1ToTheLetterKeys)
{
    auto *s = TestFixture::s;
    TestFixture::hand(1, false);
    // The computer may have chased the ball far towards +x, where the far
    // end of the court runs off the left edge of the window (box 1 stands 20
    // columns from it at x 0): V crawls the box back until the whole of its
    // top is seen, with room for X to crawl it back as far.
    top_face before = s->screen.settled_top(s->background, 1);
    for (int i = 0; i < 20 && (before.count <= whole_top || before.leftmost_col < 8); i++) {
        s->screen.hold("v", 300ms);
        before = s->screen.settled_top(s->background, 1);
    }
    s->screen.hold("v", 500ms);
    top_face up = s->screen.settled_top(s->background, 1);
    s->screen.hold("x", 500ms);
    top_face down = s->screen.settled_top(s->background, 1);
    ASSERT_GT(before.count, whole_top);
    ASSERT_GT(up.count, whole_top);
    ASSERT_GT(down.count, whole_top);
    EXPECT_GT(up.col, before.col + 3) << "V: to the right";
    EXPECT_LT(up.row, before.row - 1) << "V: and up";
    EXPECT_LT(down.col, up.col - 3) << "X: to the left";
    EXPECT_GT(down.row, up.row + 1) << "X: and down";
}

// With both boxes under the computer points are played and printed, and
// after the pause that follows a point the serve crosses the court.
TYPED_TEST(EndToEnd, ComputerAgainstComputerPlaysPoints)
{
    auto *s = TestFixture::s;
    size_t before = score_lines(s->game.out()).size();
    ASSERT_TRUE(TestFixture::points_played(before + 1)) << s->game.out();
    // The next serve: the ball over the middle of the court.
    std::string rally_xwd;
    bool ball_seen = wait_until(
        [&] {
            std::string file;
            picture p = s->screen.shot(&file);
            if (!ball_mid_court(p, s->background, s->ball))
                return false;
            rally_xwd = file;
            return true;
        },
        30s, 0ms);
    EXPECT_TRUE(ball_seen) << "the ball crossing the court in a rally";
    EXPECT_TRUE(TestFixture::points_played(before + 3)) << s->game.out();
    const char *keep = getenv("SOFTCOURT_SCREENSHOT");
    if (keep && *keep && ball_seen) {
        run_result r = s->screen.tool({find_program("convert"), rally_xwd, "-strip", keep});
        EXPECT_EQ(r.exit_status, 0) << r.err;
    }
}

// Standard output holds the table's progress line and then only score lines
// in the game's format, each one point after the line before, from love all.
TYPED_TEST(EndToEnd, ScoreLinesFollowTennisScoring)
{
    auto *s = TestFixture::s;
    ASSERT_TRUE(TestFixture::points_played(3)) << s->game.out();
    std::string out = s->game.out();
    std::vector<std::string> lines = score_lines(out);
    std::string all;
    for (const std::string &l : lines)
        all += l;
    EXPECT_EQ(out, "Ballistics look-up table generation...Done\n" + all);
    EXPECT_EQ(not_a_match(lines), "");
}

// The mixed sound, as SDL's disk driver recorded it: bounces and strokes,
// and silence between them.
TYPED_TEST(EndToEnd, SoundHasBouncesStrokesAndSilence)
{
    auto *s = TestFixture::s;
    ASSERT_TRUE(TestFixture::points_played(3)) << s->game.out();
    std::string raw = s->game.sound();
    size_t samples = raw.size() / 2;
    EXPECT_GT(samples, 44100u * 5) << "seconds of sound";
    const int16_t *p = reinterpret_cast<const int16_t *>(raw.data());
    size_t loud = 0, quiet_run = 0, longest_quiet = 0;
    int16_t peak = 0;
    for (size_t i = 0; i < samples; i++) {
        int16_t a = p[i] < 0 ? static_cast<int16_t>(-(p[i] + 1)) : p[i];
        peak = std::max(peak, a);
        loud += a > 500;
        quiet_run = p[i] == 0 ? quiet_run + 1 : 0;
        longest_quiet = std::max(longest_quiet, quiet_run);
    }
    EXPECT_GT(loud, 2000u);
    EXPECT_GT(peak, 4000);
    EXPECT_GT(longest_quiet, 4410u) << "a tenth of a second of silence somewhere";
}

// A second start in the same folder loads the table from its cache file
// and leaves the file as it was; it ends when the desktop asks it to.
TYPED_TEST(EndToEnd, SecondStartLoadsTheTable)
{
    auto *s = TestFixture::s;
    game_window again;
    again.dir = s->game.dir;
    again.tag = "again";
    std::string cache = s->game.dir + "/ballistics_lut.dat";
    ASSERT_TRUE(fs::exists(cache));
    auto written = fs::last_write_time(cache);
    again.start(s->x.display, s->env);
    ASSERT_TRUE(again.wait_for_output("Done\n", 120s)) << again.out() << again.err();
    EXPECT_EQ(again.out(), "Ballistics look-up table loading...Done\n");
    again.terminate();
    EXPECT_EQ(again.wait_exit(30s), 0) << again.err();
    EXPECT_EQ(fs::file_size(cache), 1798228u);
    EXPECT_EQ(fs::last_write_time(cache), written);
}

// Escape ends the game: after the frame it came in, with status 0.
TYPED_TEST(EndToEnd, EscapeEndsTheGame)
{
    auto *s = TestFixture::s;
    s->screen.key("key", "Escape");
    EXPECT_EQ(s->game.wait_exit(30s), 0) << s->game.err();
}
