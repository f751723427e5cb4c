// End to end in a real X server: the real program in a window of Xvfb, driven by real key events,
// its picture read back from the X server's screen and its sound from SDL's disk audio driver.
//
// One X server serves the suite.  Each test starts a game of its own in it,
// in a copy of the data folder that already holds the table's cache file
// (the suite writes it once, as the game's first start would), unless the
// test is about that file; the game ends with the test, so that no test
// depends on another or on their order.  Keys are held until the window
// shows what they do, and every wait is for a condition, with a time limit.
//
// Set SOFTCOURT_SCREENSHOT to a file name to keep a screenshot of a rally in
// play there as a PNG (docs/screenshot.png is made that way).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "assets/png_load.h"
#include "game/game.h"
#include "game/match.h"
#include "physics/box_motion.h"
#include "physics/lut_file.h"
#include "physics/world.h"
#include "png_fixtures.h"
#include "render/box_draw.h"
#include "render/raster.h"
#include "render/screen.h"
#include "support/court_view.h"
#include "support/game_window.h"
#include "support/process.h"
#include "support/sdl_runtimes.h"
#include "support/xserver.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{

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
bool ball_mid_court(const picture &p, const picture &court, const std::vector<uint16_t> &ball)
{
    int n = 0, cols = 0;
    for (size_t i = 0; i < p.size(); i++)
        if (p[i] != court[i] && std::find(ball.begin(), ball.end(), p[i]) != ball.end()) {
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

// Keeps the window as a PNG file.
void keep_screenshot(const std::string &rgb, const std::string &path)
{
    std::vector<uint16_t> samples(rgb.begin(), rgb.end());
    for (uint16_t &v : samples)
        v &= 0xff; // the bytes, not their signs
    EXPECT_TRUE(write_png_file(path, window_w, window_h, PNG_COLOR_TYPE_RGB, 8, false, samples))
        << path;
}

const char *const table_loaded = "Ballistics look-up table loading...Done\n";
const char *const table_built = "Ballistics look-up table generation...Done\n";

template <typename Runtime> class EndToEnd : public ::testing::Test
{
  protected:
    // One X server for the suite, and the folder the tests' games play in:
    // a copy of the data folder with the table's cache file.
    static void SetUpTestSuite()
    {
        s = new suite;
        if (std::is_same_v<Runtime, sdl_2_compat>) {
            if (Runtime::library_dir().empty()) {
                s->skip = "libsdl1.2-compat is not installed (scripts/install-deps installs it)";
                return;
            }
            s->env = Runtime::env();
        }
        std::string xvfb = find_program("Xvfb");
        if (xvfb.empty()) {
            s->skip = "Xvfb is not installed (scripts/install-deps installs it): no real window";
            return;
        }
        for (const char *tool : {"xdotool", "xprop"})
            if (find_program(tool).empty()) {
                s->problem = std::string(tool) + " is missing: scripts/install-deps installs it";
                return;
            }
        if (!s->x.start(xvfb)) {
            s->skip = "Xvfb cannot run here (" + s->x.problem + "): no real window";
            return;
        }
        s->dir = scratch_data_copy("e2e");
        FILE *progress = tmpfile();
        ballistics_lut_file((s->dir + "/ballistics_lut.dat").c_str(), progress);
        fclose(progress);
        s->court = court_picture();
        s->ball = ball_colours();
    }

    static void TearDownTestSuite()
    {
        std::string dir = s->dir;
        delete s; // the X server ends with its record
        s = nullptr;
        if (!dir.empty())
            fs::remove_all(dir);
    }

    void SetUp() override
    {
        if (!s->skip.empty())
            GTEST_SKIP() << s->skip;
        ASSERT_EQ(s->problem, "");
    }

    void TearDown() override { end_game(); }

    // Ends the test's game, if it still runs: asked first, then killed; and
    // waits until its window is gone, before another game's is looked for.
    void end_game()
    {
        if (game.pid > 0) {
            game.terminate();
            if (game.wait_exit(30s) < 0)
                ADD_FAILURE() << "the game did not end when asked: " << game.err();
            game.stop();
        }
        if (!s || s->x.display.empty())
            return;
        auto window_gone = [] {
            return s->x.tool({find_program("xdotool"), "search", "--onlyvisible", "--classname",
                              "softcourt"})
                       .exit_status != 0;
        };
        EXPECT_TRUE(wait_until(window_gone, 30s, 50ms)) << "the game's window is still there";
    }

    // Starts the test's game in dir (the suite's folder unless named), with
    // its output under tag, and waits for its table's line, its window and
    // the first frame in it.
    void start_game(const std::string &dir = "", const std::string &tag = "game")
    {
        game.dir = dir.empty() ? s->dir : dir;
        game.tag = tag;
        game.start(s->x.display, s->env);
        ASSERT_TRUE(game.wait_for_output("Done\n", 300s))
            << "no table: " << game.out() << game.err();
        std::string problem;
        ASSERT_TRUE(s->x.find_window("softcourt", 60s, &window, &problem)) << problem;
        ASSERT_EQ(window.width, window_w);
        ASSERT_EQ(window.height, window_h);
        // With no window manager the keys go to the window under the
        // pointer, which no one sees (-nocursor).
        s->x.tool({find_program("xdotool"), "mousemove", "--window", window.id, "300", "240"});
        s->x.tool({find_program("xdotool"), "windowfocus", "--sync", window.id});
        ASSERT_TRUE(wait_until([&] { return court_shown(shot(), s->court); }, 20s))
            << "no frame on the window";
    }

    // The back buffer the window shows; every back-buffer pixel must be a
    // uniform 4 by 4 block of the window, in the colour presentation gives
    // an RGB565 value.
    //
    // The X server's screen is read while the game goes on drawing into it:
    // a read can catch a rectangle half written, rows of the frame before
    // above rows of the next.  Such a read is taken again; blocks uneven in
    // every one of a few reads are the game's.
    picture shot(std::string *rgb_out = nullptr) const
    {
        std::string rgb;
        int uneven = 0;
        picture p;
        for (int read = 0; read < 4; read++) {
            rgb = read_window(s->x, window);
            if (rgb.size() != size_t{window_w} * window_h * 3)
                break;
            uneven = 0;
            p = back_buffer_of(rgb, &uneven);
            if (uneven == 0)
                break;
        }
        EXPECT_EQ(rgb.size(), size_t{window_w} * window_h * 3) << "the window could not be read";
        EXPECT_EQ(uneven, 0) << "pixels that differ from their 4 by 4 block";
        if (rgb_out)
            *rgb_out = rgb;
        return p;
    }

    top_face top(int which) const { return top_of(shot(), s->court, which); }

    void key(const char *how, const char *name) const
    {
        run_result r = s->x.tool({find_program("xdotool"), how, name});
        EXPECT_EQ(r.exit_status, 0) << "xdotool " << how << " " << name << ": " << r.err;
    }

    // Holds a key down until the window shows what it is for (shown() on a
    // fresh picture), for at most limit; then lets it go.  Whether it came.
    template <typename Shown>
    bool hold_until(const char *name, Shown shown, std::chrono::milliseconds limit = 10s) const
    {
        key("keydown", name);
        bool came = wait_until([&] { return shown(shot()); }, limit);
        key("keyup", name);
        return came;
    }

    // A box's top, once the box has come to rest: the same for a third of a
    // second, a good dozen frames.
    top_face settled_top(int which) const
    {
        top_face last = top(which);
        auto since = std::chrono::steady_clock::now();
        bool settled = wait_until(
            [&] {
                top_face now = top(which);
                if (now.count != last.count || now.col != last.col || now.row != last.row) {
                    last = now;
                    since = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - since > 330ms;
            },
            10s);
        EXPECT_TRUE(settled) << "box " << which << " does not come to rest";
        return last;
    }

    struct suite {
        xserver x;
        std::string dir; // a copy of data/ with the table's cache file
        picture court;
        std::vector<uint16_t> ball;
        std::vector<std::string> env; // for the game's start
        std::string skip, problem;
    };
    static inline suite *s = nullptr;
    game_window game;
    x_window window;
};

TYPED_TEST_SUITE(EndToEnd, sdl_runtimes, sdl_runtime_names);

} // namespace

// The window says what it is: its title, and the game's icon for the
// desktop to show (as the window's hints under SDL 1.2, as _NET_WM_ICON
// under SDL 2).
TYPED_TEST(EndToEnd, WindowHasTheGamesTitleAndIcon)
{
    auto *s = TestFixture::s;
    ASSERT_NO_FATAL_FAILURE(this->start_game());
    run_result name = s->x.tool({find_program("xdotool"), "getwindowname", this->window.id});
    EXPECT_EQ(name.out, "Softcourt\n") << name.err;
    run_result hints =
        s->x.tool({find_program("xprop"), "-id", this->window.id, "WM_HINTS", "_NET_WM_ICON"});
    bool pixmap = hints.out.find("bitmap id # to use for icon") != std::string::npos;
    bool net_icon = hints.out.find("Icon (32 x 32)") != std::string::npos;
    EXPECT_TRUE(pixmap || net_icon) << hints.out;
}

// The first start builds the table and leaves its cache file; the next
// start in the same folder loads it and leaves the file as it was.  Each
// ends when the desktop asks it to.
TYPED_TEST(EndToEnd, FirstStartBuildsTheTableTheNextLoadsIt)
{
    std::string dir = scratch_data_copy("e2e-table");
    std::string cache = dir + "/ballistics_lut.dat";
    ASSERT_NO_FATAL_FAILURE(this->start_game(dir, "first"));
    EXPECT_EQ(this->game.out(), table_built);
    this->game.terminate();
    EXPECT_EQ(this->game.wait_exit(30s), 0) << this->game.err();
    ASSERT_TRUE(fs::exists(cache));
    EXPECT_EQ(fs::file_size(cache), lut_file_size);
    auto written = fs::last_write_time(cache);

    this->end_game();
    ASSERT_NO_FATAL_FAILURE(this->start_game(dir, "again"));
    EXPECT_EQ(this->game.out(), table_loaded);
    this->game.terminate();
    EXPECT_EQ(this->game.wait_exit(30s), 0) << this->game.err();
    EXPECT_EQ(fs::file_size(cache), lut_file_size);
    EXPECT_EQ(fs::last_write_time(cache), written);
    fs::remove_all(dir);
}

// The first frame shows the court, box 1 at the far end and box 2 standing
// where the projection puts its start place: its three faces as draw_box
// paints them, pixel for pixel (the ball may hide a few).
TYPED_TEST(EndToEnd, WindowShowsTheCourtAndBothPlayers)
{
    auto *s = TestFixture::s;
    ASSERT_NO_FATAL_FAILURE(this->start_game());
    picture p = this->shot();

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
    EXPECT_GT(top_of(p, s->court, 1, &stray).count, whole_top) << "box 1 at the far end";
    EXPECT_EQ(stray, 0) << "top-face pixels where no box can stand";
}

// Keypad 1 crawls box 2 towards the lower left, across the court towards
// +x; keypad 3 crawls it back.
TYPED_TEST(EndToEnd, KeypadCrawlsBox2)
{
    ASSERT_NO_FATAL_FAILURE(this->start_game());
    const picture &court = TestFixture::s->court;
    top_face start = this->settled_top(2);
    ASSERT_GT(start.count, whole_top);
    EXPECT_TRUE(this->hold_until("KP_1", [&](const picture &p) {
        top_face t = top_of(p, court, 2);
        return t.count > whole_top && t.col < start.col - 4;
    })) << "keypad 1 does not crawl box 2 to the left";
    top_face left = this->settled_top(2);
    EXPECT_TRUE(this->hold_until("KP_3", [&](const picture &p) {
        top_face t = top_of(p, court, 2);
        return t.count > whole_top && t.col > left.col + 4;
    })) << "keypad 3 does not crawl box 2 to the right";
}

// While D is held the game runs at half speed or slower: each frame shown
// advances it by the longest step, 50 ms, and the window's frames come at
// least 105 ms apart.  Both are seen from here: the box's crawl by the
// frames the window shows, and those frames counted against the time they
// took, which load can only lengthen.
TYPED_TEST(EndToEnd, DSlowsTheGame)
{
    ASSERT_NO_FATAL_FAILURE(this->start_game());
    const picture &court = TestFixture::s->court;
    top_face start = this->settled_top(2);
    ASSERT_GT(start.count, whole_top);

    // Box 2's top in each frame the window shows while the box crawls with
    // D held, and when it was seen.  The first frame of the crawl may come
    // before D is felt, so the frames are counted from the first shown.
    struct seen {
        std::chrono::steady_clock::time_point at;
        double col;
    };
    std::vector<seen> frames;
    this->key("keydown", "d");
    this->key("keydown", "KP_1");
    wait_until(
        [&] {
            top_face t = top_of(this->shot(), court, 2);
            double last = frames.empty() ? start.col : frames.back().col;
            if (t.count > whole_top && t.col != last)
                frames.push_back({std::chrono::steady_clock::now(), t.col});
            return frames.size() >= 9;
        },
        20s, 10ms);
    this->key("keyup", "KP_1");
    this->key("keyup", "d");
    ASSERT_GE(frames.size(), 9u) << "box 2 does not crawl with D held";

    // The crawl's moving edge covers 3840 units a second of the game's
    // time, and the box's middle half of that: 96 units, 1.5 columns, in a
    // frame of 50 ms.  In a frame of 20 ms, as without D, 0.6 columns.
    int steps = static_cast<int>(frames.size()) - 1;
    double step_cols = (frames.front().col - frames.back().col) / steps;
    double full_step_cols = ((box_crawl_speed * step_max) >> 16) / 2 / 64.0;
    testing::Test::RecordProperty("crawl_columns_a_frame_with_d", std::to_string(step_cols));
    EXPECT_GT(step_cols, 0.75 * full_step_cols) << "columns a frame with D held";

    double ms =
        std::chrono::duration<double, std::milli>(frames.back().at - frames.front().at).count();
    testing::Test::RecordProperty("ms_a_frame_with_d", std::to_string(ms / steps));
    EXPECT_GT(ms, 80.0 * steps) << steps << " frames with D held in " << ms << " ms";
}

// Keypad 2 makes box 2 jump: its top rises well above where it stood.
TYPED_TEST(EndToEnd, KeypadJumpsBox2)
{
    ASSERT_NO_FATAL_FAILURE(this->start_game());
    const picture &court = TestFixture::s->court;
    top_face standing = this->settled_top(2);
    ASSERT_GT(standing.count, whole_top);
    EXPECT_TRUE(this->hold_until("KP_2",
                                 [&](const picture &p) {
                                     top_face t = top_of(p, court, 2);
                                     return t.count > 0 && t.highest_row < standing.highest_row - 4;
                                 }))
        << "box 2's top stays at row " << standing.highest_row;
}

// U hands box 1 to the keyboard: V crawls it to the upper right, X back.
TYPED_TEST(EndToEnd, UHandsBox1ToTheLetterKeys)
{
    ASSERT_NO_FATAL_FAILURE(this->start_game());
    const picture &court = TestFixture::s->court;
    this->key("key", "u");
    // Whatever the computer was doing with it stops with the keys let go.
    for (const char *k : {"x", "v", "c"})
        this->key("key", k);
    // The computer may have moved box 1 towards +x, where the far end of
    // the court runs off the left edge of the window (box 1 stands 20
    // columns from it at x 0): V brings the whole of its top into view,
    // with room for X to crawl it back as far.
    auto in_view = [&](const top_face &t) { return t.count > whole_top && t.leftmost_col >= 8; };
    top_face before = this->settled_top(1);
    if (!in_view(before)) {
        EXPECT_TRUE(this->hold_until("v", [&](const picture &p) {
            return in_view(top_of(p, court, 1));
        })) << "V does not crawl box 1 into view";
        before = this->settled_top(1);
    }
    EXPECT_TRUE(this->hold_until("v", [&](const picture &p) {
        top_face t = top_of(p, court, 1);
        return t.count > whole_top && t.col > before.col + 4;
    })) << "V does not crawl box 1 to the right";
    top_face right = this->settled_top(1);
    EXPECT_TRUE(this->hold_until("x", [&](const picture &p) {
        top_face t = top_of(p, court, 1);
        return t.count > whole_top && t.col < right.col - 4;
    })) << "X does not crawl box 1 to the left";
}

// With both boxes under the computer (I hands box 2 to it) points are
// played, and after the pause that follows a point the serve crosses the
// court.  Standard output holds the table's line and then only score
// lines in the game's format, each one point after the line before, from
// love all.  The mixed sound, as SDL's disk driver recorded it, has bounces
// and strokes, and silence between them.
TYPED_TEST(EndToEnd, ComputerAgainstComputerPlaysScoredPointsAloud)
{
    auto *s = TestFixture::s;
    ASSERT_NO_FATAL_FAILURE(this->start_game());
    this->key("key", "i");
    auto points_played = [this](size_t n) {
        return wait_until([&] { return score_lines(this->game.out()).size() >= n; }, 240s, 200ms);
    };
    ASSERT_TRUE(points_played(1)) << this->game.out();
    // The next serve: the ball over the middle of the court.
    std::string rally;
    bool ball_seen =
        wait_until([&] { return ball_mid_court(this->shot(&rally), s->court, s->ball); }, 30s);
    EXPECT_TRUE(ball_seen) << "the ball crossing the court in a rally";
    const char *keep = getenv("SOFTCOURT_SCREENSHOT");
    if (keep && *keep && ball_seen)
        keep_screenshot(rally, keep);
    ASSERT_TRUE(points_played(3)) << this->game.out();

    std::string out = this->game.out();
    std::vector<std::string> lines = score_lines(out);
    std::string all;
    for (const std::string &l : lines)
        all += l;
    EXPECT_EQ(out, table_loaded + all);
    EXPECT_EQ(not_a_match(lines), "");

    std::string raw = this->game.sound();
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

// Escape ends the game, with status 0.
TYPED_TEST(EndToEnd, EscapeEndsTheGame)
{
    ASSERT_NO_FATAL_FAILURE(this->start_game());
    this->key("key", "Escape");
    EXPECT_EQ(this->game.wait_exit(30s), 0) << this->game.err();
}
