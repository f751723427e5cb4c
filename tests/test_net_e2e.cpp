// A network match between two real games in two windows of one virtual X server, over this
// machine's loopback: the titles say who is who, a key pressed in either window moves that
// window's box in both pictures, both are heard, and Escape in one window ends the game in both,
// cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "physics/lut_file.h"
#include "support/court_view.h"
#include "support/game_window.h"
#include "support/loopback.h"
#include "support/process.h"
#include "support/sdl_runtimes.h"
#include "support/xserver.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{

template <typename Runtime> class NetEndToEnd : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (std::is_same_v<Runtime, sdl_2_compat> && Runtime::library_dir().empty())
            GTEST_SKIP() << "libsdl1.2-compat is not installed (scripts/install-deps installs it)";
        std::string xvfb = find_program("Xvfb");
        if (xvfb.empty())
            GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it): no window";
        for (const char *tool : {"xdotool", "xprop"})
            ASSERT_NE(find_program(tool), "")
                << tool << " is missing: scripts/install-deps installs it";
        // Room for the two windows side by side.
        if (!x.start(xvfb, "1280x480x24"))
            GTEST_SKIP() << "Xvfb cannot run here (" << x.problem << "): no window";
        dir = scratch_data_copy("net-e2e");
        FILE *progress = tmpfile();
        ballistics_lut_file((dir + "/ballistics_lut.dat").c_str(), progress);
        fclose(progress);
        court = court_picture();
        port = free_udp_port();
        ASSERT_NE(port, 0);
    }

    void TearDown() override
    {
        host.stop();
        joined.stop();
        if (!dir.empty())
            fs::remove_all(dir);
    }

    // Waits for a visible window whose title holds these words, and finds
    // where the screen shows it.
    bool find_titled(const std::string &words, x_window *w, std::string *problem)
    {
        run_result found =
            x.tool({find_program("xdotool"), "search", "--sync", "--onlyvisible", "--name", words});
        if (found.exit_status != 0) {
            *problem = "no window titled '" + words + "': " + found.err;
            return false;
        }
        w->id = found.out.substr(0, found.out.find('\n'));
        return find_window_place(x.display, w, problem);
    }

    std::string title_of(const x_window &w)
    {
        std::string name = x.tool({find_program("xdotool"), "getwindowname", w.id}).out;
        return name.substr(0, name.find('\n'));
    }

    picture shot(const x_window &w) { return back_buffer_of(read_window(x, w)); }

    // Gives a window the keyboard: with no window manager the keys go to the
    // window under the pointer.
    void focus(const x_window &w)
    {
        x.tool({find_program("xdotool"), "mousemove", "--window", w.id, "300", "240"});
        x.tool({find_program("xdotool"), "windowfocus", "--sync", w.id});
    }

    void key(const char *how, const char *name)
    {
        run_result r = x.tool({find_program("xdotool"), how, name});
        EXPECT_EQ(r.exit_status, 0) << "xdotool " << how << " " << name << ": " << r.err;
    }

    // A box's top in both windows, once both show it at rest: the same for a
    // third of a second.
    void settled(int which, top_face *in_host, top_face *in_joined)
    {
        top_face a = top_of(shot(host_window), court, which);
        top_face b = top_of(shot(joined_window), court, which);
        auto since = std::chrono::steady_clock::now();
        bool still = wait_until(
            [&] {
                top_face a2 = top_of(shot(host_window), court, which);
                top_face b2 = top_of(shot(joined_window), court, which);
                if (a2.col != a.col || a2.count != a.count || b2.col != b.col ||
                    b2.count != b.count) {
                    a = a2;
                    b = b2;
                    since = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - since > 330ms;
            },
            10s);
        EXPECT_TRUE(still) << "box " << which << " does not come to rest";
        *in_host = a;
        *in_joined = b;
    }

    // Holds a key in a window until box `which` has moved that way by more
    // than 4 columns in both pictures, for at most 10 s; whether it did.
    bool key_moves_box_in_both(const x_window &in, const char *name, int which, int direction)
    {
        top_face host_before, joined_before;
        settled(which, &host_before, &joined_before);
        EXPECT_GT(host_before.count, whole_top);
        EXPECT_GT(joined_before.count, whole_top);
        focus(in);
        key("keydown", name);
        auto moved = [&](const top_face &now, const top_face &before) {
            return now.count > whole_top && (now.col - before.col) * direction > 4;
        };
        bool both = wait_until(
            [&] {
                return moved(top_of(shot(host_window), court, which), host_before) &&
                       moved(top_of(shot(joined_window), court, which), joined_before);
            },
            10s);
        key("keyup", name);
        return both;
    }

    xserver x;
    std::string dir;
    picture court;
    uint16_t port = 0;
    game_window host, joined;
    x_window host_window, joined_window;
};

TYPED_TEST_SUITE(NetEndToEnd, sdl_runtimes, sdl_runtime_names);

} // namespace

TYPED_TEST(NetEndToEnd, KeysMoveTheirBoxInBothWindowsAndEscapeEndsBoth)
{
    auto &x = this->x;
    auto &host = this->host;
    auto &joined = this->joined;
    auto &host_window = this->host_window;
    auto &joined_window = this->joined_window;
    const picture &court = this->court;
    const std::string port = std::to_string(this->port);
    const std::vector<std::string> env = TypeParam::env();
    std::string problem;
    host.dir = joined.dir = this->dir;
    host.tag = "host";
    host.args = {"--host", port};
    host.start(x.display, env);
    x_window waiting;
    ASSERT_TRUE(
        this->find_titled("waiting for an opponent on UDP port " + port, &waiting, &problem))
        << problem << host.err();

    joined.tag = "joined";
    joined.args = {"--join", "127.0.0.1:" + port};
    joined.start(x.display, env);
    ASSERT_TRUE(this->find_titled("you are box 2", &host_window, &problem))
        << problem << host.err();
    ASSERT_TRUE(this->find_titled("you are box 1", &joined_window, &problem))
        << problem << joined.err();
    EXPECT_EQ(host_window.id, waiting.id);
    EXPECT_EQ(this->title_of(joined_window),
              "Softcourt: you are box 1 (far); 127.0.0.1:" + port + " is box 2 (near)");
    std::string host_title = this->title_of(host_window);
    EXPECT_EQ(host_title.rfind("Softcourt: you are box 2 (near); 127.0.0.1:", 0), 0u) << host_title;

    // Side by side (SDL 2 opens its windows in the middle of the screen).
    x.tool({find_program("xdotool"), "windowmove", "--sync", host_window.id, "0", "0"});
    x.tool({find_program("xdotool"), "windowmove", "--sync", joined_window.id, "640", "0"});
    ASSERT_TRUE(find_window_place(x.display, &joined_window, &problem)) << problem;
    ASSERT_TRUE(find_window_place(x.display, &host_window, &problem)) << problem;
    ASSERT_EQ(joined_window.x, 640);
    ASSERT_EQ(host_window.x, 0);
    ASSERT_TRUE(wait_until(
        [&] {
            return court_shown(this->shot(host_window), court) &&
                   court_shown(this->shot(joined_window), court);
        },
        20s))
        << "no match in both windows";

    // The host plays box 2 with the keypad: keypad 1 crawls it to the lower
    // left.  The one who joined plays box 1 with either key set: keypad 3
    // crawls it to the upper right.
    EXPECT_TRUE(this->key_moves_box_in_both(host_window, "KP_1", 2, -1))
        << "keypad 1 in the host's window does not move box 2 in both";
    EXPECT_TRUE(this->key_moves_box_in_both(joined_window, "KP_3", 1, 1))
        << "keypad 3 in the joined window does not move box 1 in both";

    this->focus(joined_window);
    this->key("key", "Escape");
    EXPECT_EQ(joined.wait_exit(30s), 0) << joined.err();
    EXPECT_EQ(host.wait_exit(30s), 0) << host.err();
    EXPECT_EQ(host.err(), "");
    EXPECT_EQ(joined.err(), "");
    EXPECT_EQ(score_lines(host.out()), score_lines(joined.out()));

    // Both played the match's sounds.
    for (const game_window *g : {&host, &joined}) {
        std::string raw = g->sound();
        const int16_t *p = reinterpret_cast<const int16_t *>(raw.data());
        size_t loud = 0;
        for (size_t i = 0; i < raw.size() / 2; i++)
            loud += p[i] > 500 || p[i] < -500;
        EXPECT_GT(loud, 100u) << g->tag << ": no sound";
    }
}
