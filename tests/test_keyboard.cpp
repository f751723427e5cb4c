// The keys: the key table, draining SDL's event queue, the hand-over between
// keyboard and computer and the shared jump key.
#include <gtest/gtest.h>

#include <SDL.h>

#include <array>
#include <string>

#include "game/keyboard.h"
#include "support/sdl_events.h"

namespace
{

// Every flag the keys can reach, in one comparable row.
// clang-format off
enum flag {
    b1_plus, b1_minus, b1_jump, b1_key,
    b2_plus, b2_minus, b2_jump, b2_key,
    f_quit, f_slow, f_toggle1, f_toggle2,
    flag_count
};
const char *const flag_names[flag_count] = {
    "box1.mov_plus", "box1.mov_minus", "box1.jump_cmd", "box1.jump_key",
    "box2.mov_plus", "box2.mov_minus", "box2.jump_cmd", "box2.jump_key",
    "quit", "slow_motion", "cpu_toggle_1", "cpu_toggle_2",
};
// clang-format on
using flags = std::array<uint8_t, flag_count>;

uint8_t *field(game *g, int f)
{
    // clang-format off
    uint8_t *fields[flag_count] = {
        &g->box1.mov_plus, &g->box1.mov_minus, &g->box1.jump_cmd, &g->box1.jump_key,
        &g->box2.mov_plus, &g->box2.mov_minus, &g->box2.jump_cmd, &g->box2.jump_key,
        &g->quit, &g->slow_motion, &g->cpu_toggle_1, &g->cpu_toggle_2,
    };
    // clang-format on
    return fields[f];
}

flags read_flags(game *g)
{
    flags out{};
    for (int f = 0; f < flag_count; f++)
        out[f] = *field(g, f);
    return out;
}

void set_all_flags(game *g, uint8_t value)
{
    for (int f = 0; f < flag_count; f++)
        *field(g, f) = value;
}

std::string differences(const flags &got, const flags &want)
{
    std::string out;
    for (int f = 0; f < flag_count; f++)
        if (got[f] != want[f])
            out += std::string(" ") + flag_names[f] + "=" + std::to_string(got[f]);
    return out;
}

game fresh_game()
{
    game g{};
    g.box1 = box_start(1, 0);
    g.box2 = box_start(2, 0);
    return g;
}

} // namespace

TEST(Keyboard, KeyTable)
{
    // Pressing a key from all flags off turns on exactly its "press" flags;
    // releasing it from all flags on turns off exactly its "release" flags.
    struct {
        const char *key;
        int sym;
        std::initializer_list<flag> on_press, off_on_release;
    } cases[] = {
        {"Escape", 27, {f_quit}, {}},
        {"C", 99, {b1_jump, b1_key}, {b1_jump, b1_key}},
        {"D", 100, {f_slow}, {f_slow}},
        {"I", 105, {f_toggle2}, {}},
        {"U", 117, {f_toggle1}, {}},
        {"V", 118, {b1_minus}, {b1_minus}},
        {"X", 120, {b1_plus}, {b1_plus}},
        {"keypad 1", 257, {b2_plus}, {b2_plus}},
        {"keypad 2", 258, {b2_jump, b2_key}, {b2_jump, b2_key}},
        {"keypad 3", 259, {b2_minus}, {b2_minus}},
        // Not the game's keys: nothing happens either way.
        {"1 above the letters", SDLK_1, {}, {}},
        {"keypad 0", SDLK_KP0, {}, {}},
        {"keypad 4", SDLK_KP4, {}, {}},
        {"Z", SDLK_z, {}, {}},
        {"left Shift", SDLK_LSHIFT, {}, {}},
        {"keypad Enter", SDLK_KP_ENTER, {}, {}},
        {"Space", SDLK_SPACE, {}, {}},
    };
    for (const auto &c : cases) {
        game g = fresh_game();
        flags want{};
        for (flag f : c.on_press)
            want[f] = 1;
        key_event(&g, true, c.sym);
        EXPECT_EQ(read_flags(&g), want)
            << c.key << " pressed:" << differences(read_flags(&g), want);

        set_all_flags(&g, 1);
        want.fill(1);
        for (flag f : c.off_on_release)
            want[f] = 0;
        key_event(&g, false, c.sym);
        EXPECT_EQ(read_flags(&g), want)
            << c.key << " released:" << differences(read_flags(&g), want);

        // The keys never hand a box over themselves: that waits for the
        // control step.
        EXPECT_EQ(g.box1.cpu, 1) << c.key;
        EXPECT_EQ(g.box2.cpu, 0) << c.key;
    }
}

TEST(Keyboard, HandOver)
{
    // The toggles flip their box's controller once and are used up; the
    // other box keeps its controller.
    struct {
        uint8_t cpu1, cpu2, toggle1, toggle2, want_cpu1, want_cpu2;
    } cases[] = {
        {1, 0, 0, 0, 1, 0}, {1, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 1, 0}, {1, 0, 0, 1, 1, 1},
        {1, 1, 0, 1, 1, 0}, {1, 0, 1, 1, 0, 1}, {0, 1, 1, 1, 1, 0},
    };
    for (auto c : cases) {
        game g = fresh_game();
        g.box1.cpu = c.cpu1;
        g.box2.cpu = c.cpu2;
        g.cpu_toggle_1 = c.toggle1;
        g.cpu_toggle_2 = c.toggle2;
        apply_controls(&g);
        EXPECT_EQ(g.box1.cpu, c.want_cpu1)
            << int(c.cpu1) << int(c.cpu2) << int(c.toggle1) << int(c.toggle2);
        EXPECT_EQ(g.box2.cpu, c.want_cpu2)
            << int(c.cpu1) << int(c.cpu2) << int(c.toggle1) << int(c.toggle2);
        EXPECT_EQ(g.cpu_toggle_1, 0);
        EXPECT_EQ(g.cpu_toggle_2, 0);
    }
}

TEST(Keyboard, UTwiceInOneFrameHandsOverOnce)
{
    game g = fresh_game();
    key_event(&g, true, SDLK_u);
    key_event(&g, false, SDLK_u);
    key_event(&g, true, SDLK_u);
    apply_controls(&g);
    EXPECT_EQ(g.box1.cpu, 0);
    apply_controls(&g); // the next frame, no key: no change
    EXPECT_EQ(g.box1.cpu, 0);
    key_event(&g, true, SDLK_u);
    apply_controls(&g);
    EXPECT_EQ(g.box1.cpu, 1);
}

TEST(Keyboard, SharedJumpKey)
{
    // (cpu of box 1, cpu of box 2), the jump keys held, the jump commands
    // before the control step, and the commands after it.
    struct {
        const char *what;
        uint8_t cpu1, cpu2, key1, key2, cmd1, cmd2, want_cmd1, want_cmd2;
    } cases[] = {
        {"vs box 1's computer: C makes box 2 jump", 1, 0, 1, 0, 1, 0, 1, 1},
        {"vs box 1's computer: keypad 2 alone keeps it", 1, 0, 0, 1, 0, 1, 0, 1},
        {"vs box 1's computer: neither key held stops it", 1, 0, 0, 0, 0, 1, 0, 0},
        {"vs box 1's computer: own key held, command left as is", 1, 0, 0, 1, 0, 0, 0, 0},
        {"vs box 2's computer: keypad 2 makes box 1 jump", 0, 1, 0, 1, 0, 1, 1, 1},
        {"vs box 2's computer: C alone keeps it", 0, 1, 1, 0, 1, 0, 1, 0},
        {"vs box 2's computer: neither key held stops it", 0, 1, 0, 0, 1, 0, 0, 0},
        {"two humans: C is box 1's only", 0, 0, 1, 0, 1, 0, 1, 0},
        {"two humans: keypad 2 is box 2's only", 0, 0, 0, 1, 0, 1, 0, 1},
        {"two humans: stale commands stay", 0, 0, 0, 0, 1, 1, 1, 1},
        {"two computers: nothing shared", 1, 1, 1, 0, 0, 0, 0, 0},
        {"two computers: nothing cleared", 1, 1, 0, 0, 1, 1, 1, 1},
    };
    for (auto c : cases) {
        game g = fresh_game();
        g.box1.cpu = c.cpu1;
        g.box2.cpu = c.cpu2;
        g.box1.jump_key = c.key1;
        g.box2.jump_key = c.key2;
        g.box1.jump_cmd = c.cmd1;
        g.box2.jump_cmd = c.cmd2;
        apply_controls(&g);
        EXPECT_EQ(g.box1.jump_cmd, c.want_cmd1) << c.what;
        EXPECT_EQ(g.box2.jump_cmd, c.want_cmd2) << c.what;
        EXPECT_EQ(g.box1.jump_key, c.key1) << c.what;
        EXPECT_EQ(g.box2.jump_key, c.key2) << c.what;
    }
}

TEST(Keyboard, SharedJumpKeyOverFrames)
{
    // One human on box 2 against the computer: a frame is the keys of its
    // event step, then the control step.
    struct {
        const char *what;
        std::initializer_list<std::pair<bool, int>> keys;
        uint8_t want_cmd2;
    } frames[] = {
        {"C pressed", {{true, SDLK_c}}, 1},
        {"C still held", {}, 1},
        {"keypad 2 pressed too", {{true, SDLK_KP2}}, 1},
        {"C released, keypad 2 held", {{false, SDLK_c}}, 1},
        {"keypad 2 released", {{false, SDLK_KP2}}, 0},
        {"C pressed again", {{true, SDLK_c}}, 1},
        {"C released alone", {{false, SDLK_c}}, 0},
        {"keypad 2, C, keypad 2 up", {{true, SDLK_KP2}, {true, SDLK_c}, {false, SDLK_KP2}}, 1},
        {"nothing held", {{false, SDLK_c}}, 0},
    };
    game g = fresh_game();
    for (const auto &f : frames) {
        for (auto [down, sym] : f.keys)
            key_event(&g, down, sym);
        apply_controls(&g);
        EXPECT_EQ(g.box2.jump_cmd, f.want_cmd2) << f.what;
    }
}

TEST(Keyboard, HandOverDecidesTheSharingInTheSameStep)
{
    // C held with box 1 under the computer makes box 2 jump; once U hands box
    // 1 to the keyboard, in that very control step C is box 1's key alone.
    game g = fresh_game();
    key_event(&g, true, SDLK_c);
    apply_controls(&g);
    ASSERT_EQ(g.box2.jump_cmd, 1);
    g.box2.jump_cmd = 0;

    key_event(&g, true, SDLK_u);
    apply_controls(&g);
    EXPECT_EQ(g.box1.cpu, 0);
    EXPECT_EQ(g.box2.jump_cmd, 0);
    EXPECT_EQ(g.box1.jump_cmd, 1);
}

// Draining SDL's own queue, with events pushed into it under the dummy
// video driver.
class EventQueue : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        g = fresh_game();
    }
    void TearDown() override { SDL_Quit(); }

    static void push_type(uint8_t type)
    {
        SDL_Event e{};
        e.type = type;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }

    game g;
};

TEST_F(EventQueue, KeysSetTheirFlags)
{
    push_key(true, SDLK_KP1);
    push_key(true, SDLK_KP2);
    push_key(true, SDLK_v);
    push_key(true, SDLK_d);
    drain_events(&g);
    EXPECT_EQ(g.box2.mov_plus, 1);
    EXPECT_EQ(g.box2.jump_cmd, 1);
    EXPECT_EQ(g.box2.jump_key, 1);
    EXPECT_EQ(g.box1.mov_minus, 1);
    EXPECT_EQ(g.slow_motion, 1);
    EXPECT_EQ(g.quit, 0);

    // Flags are levels: they stay while the keys are held.
    drain_events(&g);
    EXPECT_EQ(g.box2.mov_plus, 1);
    EXPECT_EQ(g.slow_motion, 1);

    push_key(false, SDLK_KP1);
    push_key(false, SDLK_d);
    drain_events(&g);
    EXPECT_EQ(g.box2.mov_plus, 0);
    EXPECT_EQ(g.slow_motion, 0);
    EXPECT_EQ(g.box2.jump_cmd, 1);
    SDL_Event e;
    EXPECT_EQ(SDL_PollEvent(&e), 0) << "everything was drained";
}

TEST_F(EventQueue, PressAndReleaseInOneFrameLeaveNothing)
{
    push_key(true, SDLK_KP2);
    push_key(true, SDLK_c);
    push_key(true, SDLK_x);
    push_key(false, SDLK_KP2);
    push_key(false, SDLK_c);
    push_key(false, SDLK_x);
    drain_events(&g);
    flags none{};
    EXPECT_EQ(read_flags(&g), none) << differences(read_flags(&g), none);
}

TEST_F(EventQueue, EscapeLetsThePollingGoOn)
{
    push_key(true, SDLK_ESCAPE);
    push_key(true, SDLK_KP3);
    push_key(true, SDLK_u);
    drain_events(&g);
    EXPECT_EQ(g.quit, 1);
    EXPECT_EQ(g.box2.mov_minus, 1);
    EXPECT_EQ(g.cpu_toggle_1, 1);
    SDL_Event e;
    EXPECT_EQ(SDL_PollEvent(&e), 0);
}

TEST_F(EventQueue, CloseRequestStopsTheDrainingAtOnce)
{
    push_key(true, SDLK_KP1);
    push_type(SDL_QUIT);
    push_key(true, SDLK_KP2);
    push_key(true, SDLK_d);
    drain_events(&g);
    EXPECT_EQ(g.quit, 1);
    EXPECT_EQ(g.box2.mov_plus, 1) << "events before the request are handled";
    EXPECT_EQ(g.box2.jump_cmd, 0);
    EXPECT_EQ(g.slow_motion, 0);

    // The two events behind the request are still queued, in order.
    SDL_Event e;
    ASSERT_EQ(SDL_PollEvent(&e), 1);
    EXPECT_EQ(e.type, SDL_KEYDOWN);
    EXPECT_EQ(e.key.keysym.sym, SDLK_KP2);
    ASSERT_EQ(SDL_PollEvent(&e), 1);
    EXPECT_EQ(e.type, SDL_KEYDOWN);
    EXPECT_EQ(e.key.keysym.sym, SDLK_d);
    EXPECT_EQ(SDL_PollEvent(&e), 0);
}

TEST_F(EventQueue, OtherEventsAreIgnored)
{
    push_type(SDL_MOUSEBUTTONDOWN);
    push_type(SDL_ACTIVEEVENT);
    push_type(SDL_VIDEOEXPOSE);
    push_type(SDL_USEREVENT);
    push_key(true, SDLK_x); // still reached behind them
    drain_events(&g);
    flags want{};
    want[b1_plus] = 1;
    EXPECT_EQ(read_flags(&g), want) << differences(read_flags(&g), want);
    SDL_Event e;
    EXPECT_EQ(SDL_PollEvent(&e), 0);
}
