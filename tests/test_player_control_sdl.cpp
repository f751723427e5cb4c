// Players at the keys in the running game: key events through SDL's queue,
// then the window's frames, as the game runs them, at chosen time steps.
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "game/game.h"
#include "platform/sdl/frame_sdl.h"
#include "support/events_sdl.h"
#include "support/fixtures_sdl.h"
#include "support/window_sdl.h"

namespace
{

class PlayerControl : public window_match_test
{
  protected:
    // The queue emptied and the match set up again, its clock back at start.
    void reset()
    {
        empty_queue();
        now = start;
        g = resting_match(now);
    }

    // One frame as the window's loop runs it, V after the one before: the
    // events, the game's frame, the presentation.
    void frame(int32_t V) { ASSERT_EQ(frame_after(V / step_units_per_ms).report.V, V); }

    // Frames until the box has gone through take-off, flight and landing and
    // stands again: the states it passed through and its highest bottom.
    struct jump_record {
        std::vector<uint8_t> states;
        int32_t highest = 0;
    };
    jump_record frames_until_standing(const box &b, int32_t V, SDLKey jump)
    {
        jump_record r;
        r.states.push_back(b.state);
        for (int i = 0; i < 500; i++) {
            if (b.state == st_fly && b.jump_cmd)
                push_key(false, jump); // let go once airborne
            frame(V);
            if (b.state != r.states.back())
                r.states.push_back(b.state);
            r.highest = std::max(r.highest, b.y_min);
            if (b.state == st_ground && r.states.size() > 1)
                break;
        }
        return r;
    }
};

} // namespace

TEST_F(PlayerControl, Box2CrawlsWithTheKeypad)
{
    // The same stretch of game time, 0.8 s, in short, middling and long frames.
    for (int32_t V : {990, 1320, 3300}) {
        reset();
        int frames = 52800 / V;
        push_key(true, SDLK_KP1);
        for (int i = 0; i < frames; i++)
            frame(V);
        EXPECT_GT(g.box2.x_min, -416 + 1000) << V; // both edges went to +x
        push_key(false, SDLK_KP1);
        frame(V);
        box stopped = g.box2;
        for (int i = 0; i < 10; i++)
            frame(V);
        EXPECT_EQ(g.box2.crawl_phase, 0) << V;
        EXPECT_EQ(g.box2.x_min, stopped.x_min) << V;
        EXPECT_EQ(g.box2.x_max, stopped.x_max) << V;

        push_key(true, SDLK_KP3);
        for (int i = 0; i < 2 * frames; i++)
            frame(V);
        EXPECT_LT(g.box2.x_max, stopped.x_max - 2000) << V; // back past where it began
        EXPECT_EQ(g.box2.y_max, volume_law(g.box2.x_max - g.box2.x_min)) << V;
        EXPECT_EQ(g.box2.y_min, 0) << V;
        EXPECT_EQ(g.box2.z_min, 2816) << V;
    }
}

TEST_F(PlayerControl, Box2JumpsFliesAndLands)
{
    for (int32_t V : {990, 1320, 3300}) {
        reset();
        push_key(true, SDLK_KP2);
        jump_record r = frames_until_standing(g.box2, V, SDLK_KP2);
        std::vector<uint8_t> want{st_ground, st_jump, st_fly, st_land, st_ground};
        EXPECT_EQ(r.states, want) << V;
        EXPECT_GT(r.highest, 1000) << V;
        EXPECT_EQ(g.box2.x_min, -416) << V;
        EXPECT_EQ(g.box2.x_max, 416) << V;
        EXPECT_EQ(g.box2.y_max, 320) << V;
    }
}

TEST_F(PlayerControl, CJumpsBox2WhileTheComputerPlaysBox1)
{
    push_key(true, SDLK_c);
    jump_record r = frames_until_standing(g.box2, 1320, SDLK_c);
    std::vector<uint8_t> want{st_ground, st_jump, st_fly, st_land, st_ground};
    EXPECT_EQ(r.states, want);
    EXPECT_EQ(g.box1.cpu, 1);
}

TEST_F(PlayerControl, AfterUTheLetterKeysPlayBox1)
{
    // U and X in the same frame: box 1 is the keyboard's and crawls at once.
    push_key(true, SDLK_u);
    push_key(true, SDLK_x);
    frame(1320);
    ASSERT_EQ(g.box1.cpu, 0);
    box start = g.box1;
    for (int i = 0; i < 40; i++)
        frame(1320);
    EXPECT_GT(g.box1.x_min, start.x_min + 1000);

    push_key(false, SDLK_x);
    push_key(true, SDLK_v);
    frame(1320);
    box turned = g.box1;
    for (int i = 0; i < 80; i++)
        frame(1320);
    EXPECT_LT(g.box1.x_max, turned.x_max - 2000);
    push_key(false, SDLK_v);

    // C is box 1's own now: box 2 stays on the court.
    push_key(true, SDLK_c);
    box stand = g.box1;
    jump_record r = frames_until_standing(g.box1, 1320, SDLK_c);
    std::vector<uint8_t> want{st_ground, st_jump, st_fly, st_land, st_ground};
    EXPECT_EQ(r.states, want);
    EXPECT_GT(r.highest, 1000);
    EXPECT_EQ(g.box2.state, st_ground);
    EXPECT_EQ(g.box2.x_min, -416);
    EXPECT_EQ(g.box1.z_min, -3136);
    EXPECT_EQ((g.box1.x_min + g.box1.x_max) >> 1, (stand.x_min + stand.x_max) >> 1);
}

TEST_F(PlayerControl, DSlowsAndEscapeQuits)
{
    push_key(true, SDLK_d);
    frame(990);
    frame(990);
    EXPECT_EQ(g.slow_motion, 1) << "held from frame to frame";
    push_key(false, SDLK_d);
    frame(990);
    EXPECT_EQ(g.slow_motion, 0);
    EXPECT_EQ(g.quit, 0);

    // The frame in which Escape comes is still played out: box 2, 832 wide,
    // stretches no further and pulls in its x_min by one step at once.
    push_key(true, SDLK_ESCAPE);
    push_key(true, SDLK_KP1);
    box before = g.box2;
    frame(1320);
    EXPECT_EQ(g.quit, 1);
    EXPECT_EQ(g.box2.x_min, before.x_min + 77);
    EXPECT_EQ(g.box2.x_max, before.x_max);
}
