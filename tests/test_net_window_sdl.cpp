// A network match's frame in the window (net_window_frame), under SDL's dummy video driver: the
// window's machine hosts, the other machine is a bare session, the two joined on one simulated
// clock with packets carried at once, or not at all while the link is cut.  Keys reach this
// machine's own box in both matches; Escape and a close request end the match on both; silence
// dims the picture and retitles the window, and ten seconds of it lose the match.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sdl/net_window_sdl.h"
#include "render/dim.h"
#include "support/events_sdl.h"
#include "support/fixtures_sdl.h"
#include "support/lut_fixture.h"
#include "support/window_sdl.h"

namespace
{

constexpr const char *peer = "127.0.0.1:40000";
constexpr int64_t ms = 1000; // µs

class NetWindow : public sdl_window_test
{
  protected:
    static void SetUpTestSuite() { use_generated_table(); }

    void SetUp() override
    {
        sdl_window_test::SetUp();
        start();
    }

    // Both machines at the start of a match, the clock at 0.
    void start()
    {
        session_start(mine.get(), 2, 77, 0x77, 0);
        session_start(theirs.get(), 1, 77, 0x77, 0);
        net_window_start(w.get(), mine.get(), peer, 0);
        now = 0;
        their_next = 0;
        lost_at = -1;
        frames = 0;
    }

    // Carries what a session has to say to the other at once, unless the
    // link is cut.
    void carry(rollback_session *from, rollback_session *to)
    {
        outgoing_packet p;
        while (session_take_packet(from, &p))
            if (!cut)
                session_receive(to, p.bytes, p.size, now);
    }

    // Both machines a millisecond at a time until the clock reads until_us:
    // the window's frames when due (screen16 filled with pattern first, when
    // there is one: frames draw nothing without pictures), the other
    // machine's at the session's pace with its input.
    void run_until(int64_t until_us)
    {
        for (; now < until_us; now += ms) {
            if (!pattern.empty())
                window.screen16 = pattern;
            net_step st = net_window_frame(&window.loop, w.get(), now);
            if (st.wait_us == 0) {
                frames++;
                last = st;
                if (st.lost && lost_at < 0)
                    lost_at = now;
            }
            carry(mine.get(), theirs.get());
            if (now >= their_next && !session_finished(*theirs)) {
                their_next += session_frame_us(*theirs, now);
                session_advance(theirs.get(), their_input, now);
            }
            carry(theirs.get(), mine.get());
        }
    }

    // Both machines' matches are one: the same fingerprint after the last
    // tick both have confirmed.
    void expect_one_match()
    {
        int32_t n = std::min(mine->confirmed, theirs->confirmed);
        ASSERT_GT(n, 0);
        EXPECT_EQ(session_hash_at(mine.get(), n), session_hash_at(theirs.get(), n)) << "tick " << n;
    }

    std::unique_ptr<rollback_session> mine = std::make_unique<rollback_session>();
    std::unique_ptr<rollback_session> theirs = std::make_unique<rollback_session>();
    std::unique_ptr<net_window> w = std::make_unique<net_window>();
    std::vector<uint16_t> pattern;
    int64_t now = 0, their_next = 0, lost_at = -1;
    uint8_t their_input = 0;
    bool cut = false;
    int frames = 0;
    net_step last{};
};

int32_t centre(const box &b)
{
    return (b.x_min + b.x_max) / 2;
}

} // namespace

// Either key set crawls this machine's box (box 2, hosting) both ways, in
// its own match at once and in the other machine's as well; the other box,
// whose machine presses nothing, stays where it stood.
TEST_F(NetWindow, EitherKeySetCrawlsThisMachinesBoxInBothMatches)
{
    struct {
        SDLKey key;
        int direction;
    } cases[] = {{SDLK_KP1, 1}, {SDLK_x, 1}, {SDLK_KP3, -1}, {SDLK_v, -1}};
    for (auto c : cases) {
        SCOPED_TRACE(SDL_GetKeyName(c.key));
        start();
        run_until(300 * ms);
        int32_t mine_before = centre(mine->g.box2), theirs_before = centre(theirs->g.box2);
        int32_t box1 = centre(theirs->g.box1);

        push_key(true, c.key);
        run_until(330 * ms);
        EXPECT_NE(centre(mine->g.box2), mine_before) << "this machine's picture moves at once";
        run_until(800 * ms);
        push_key(false, c.key);
        run_until(1300 * ms);

        EXPECT_EQ((centre(mine->g.box2) - mine_before) * c.direction > 640, true)
            << centre(mine->g.box2) - mine_before;
        EXPECT_EQ((centre(theirs->g.box2) - theirs_before) * c.direction > 640, true)
            << centre(theirs->g.box2) - theirs_before;
        EXPECT_EQ(centre(mine->g.box1), box1);
        EXPECT_EQ(centre(theirs->g.box1), box1);
        expect_one_match();
    }
}

// U and I hand this machine's own box to the computer and back, in both
// matches; D does nothing: the frames keep their 15 ms.
TEST_F(NetWindow, HandOversAreThisBoxsAndDDoesNothing)
{
    struct {
        SDLKey key;
        uint8_t cpu_after;
    } presses[] = {{SDLK_u, 1}, {SDLK_u, 0}, {SDLK_i, 1}, {SDLK_i, 0}};
    for (auto p : presses) {
        push_key(true, p.key);
        push_key(false, p.key);
        run_until(now + 400 * ms);
        EXPECT_EQ(mine->g.box2.cpu, p.cpu_after) << SDL_GetKeyName(p.key);
        EXPECT_EQ(theirs->g.box2.cpu, p.cpu_after) << SDL_GetKeyName(p.key);
        EXPECT_EQ(theirs->g.box1.cpu, 0);
    }
    expect_one_match();

    push_key(true, SDLK_d);
    int32_t ticks = mine->tick;
    run_until(now + 1500 * ms);
    push_key(false, SDLK_d);
    EXPECT_EQ(mine->tick - ticks, 100) << "ticks in 1.5 s with D held";
}

// Escape, or the window closed, ends the match on both machines, cleanly, at
// the tick this machine had reached; the frame says it is over.
TEST_F(NetWindow, EscapeOrCloseEndsTheMatchForBoth)
{
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "a close request" : "Escape");
        start();
        run_until(500 * ms);
        int32_t reached = mine->tick;
        if (close) {
            SDL_Event e{};
            e.type = SDL_QUIT;
            ASSERT_EQ(SDL_PushEvent(&e), 0);
        } else {
            push_key(true, SDLK_ESCAPE);
        }
        run_until(1500 * ms);
        EXPECT_TRUE(last.over);
        EXPECT_FALSE(last.lost);
        EXPECT_EQ(mine->status, session_over);
        EXPECT_EQ(theirs->status, session_over);
        EXPECT_EQ(mine->end_tick, theirs->end_tick);
        EXPECT_GE(mine->end_tick, reached);
        EXPECT_LE(mine->end_tick, reached + 1);
        expect_one_match();
    }
}

// The title says who is who; after 3 s without a word from the other side
// the picture is shown at half brightness and the title says the window
// waits for it; when the other side speaks again, both come back, and the
// match is never lost.
TEST_F(NetWindow, SilenceDimsThePictureUntilTheOtherSideSpeaks)
{
    pattern.resize(screen_w * screen_h);
    for (size_t i = 0; i < pattern.size(); i++)
        pattern[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
    std::vector<uint16_t> dimmed(pattern.size());
    dim_frame(pattern.data(), dimmed.data(), static_cast<int>(pattern.size()));
    const std::string playing =
        std::string("Softcourt: you are box 2 (near); ") + peer + " is box 1 (far)";
    const std::string waiting = std::string("Softcourt: waiting for ") + peer;

    run_until(1000 * ms);
    EXPECT_EQ(window_title(), playing);
    cut = true;
    run_until(3900 * ms);
    EXPECT_EQ(window.shown16, pattern) << "2.9 s of silence";
    EXPECT_EQ(window_title(), playing);
    run_until(4100 * ms);
    EXPECT_EQ(window.shown16, dimmed) << "3.1 s of silence";
    EXPECT_EQ(window_title(), waiting);
    EXPECT_FALSE(last.lost);
    EXPECT_EQ(window.screen16, pattern) << "the frame itself is left as composed";

    cut = false;
    run_until(10000 * ms);
    EXPECT_EQ(window.shown16, pattern);
    EXPECT_EQ(window_title(), playing);
    run_until(13000 * ms);
    EXPECT_EQ(lost_at, -1);
    EXPECT_FALSE(last.over);
    expect_one_match();
}

// Ten seconds of silence lose the match: the frame says so after 10 s, and
// not before.
TEST_F(NetWindow, TenSecondsOfSilenceLoseTheMatch)
{
    run_until(1000 * ms);
    cut = true;
    run_until(12000 * ms);
    ASSERT_GE(lost_at, 0) << "never lost";
    int64_t heard = 1000 * ms; // the last packet came within the last frame before the cut
    EXPECT_GT(lost_at - heard, 10000 * ms - 20 * ms);
    EXPECT_LE(lost_at - heard, 10000 * ms + 20 * ms);
    EXPECT_FALSE(last.over);
}

// A call before the frame is due does nothing but say how long to wait;
// frames come at the session's pace, 15 ms apart when the two are level.
TEST_F(NetWindow, FramesComeAtTheSessionsPace)
{
    run_until(1000 * ms);
    int before = frames;
    run_until(2500 * ms);
    EXPECT_EQ(frames - before, 100) << "frames in 1.5 s";
    net_step early = net_window_frame(&window.loop, w.get(), w->driver.next_frame_us - 4 * ms);
    EXPECT_EQ(early.wait_us, 4 * ms);
    EXPECT_FALSE(early.played);
}
