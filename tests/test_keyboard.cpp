// The keys: the key table, the hand-over between keyboard and computer and the shared jump key.
#include <gtest/gtest.h>

#include "game/keyboard.h"
#include "support/key_flags.h"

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
        {"1 above the letters", 49, {}, {}},
        {"keypad 0", 256, {}, {}},
        {"keypad 4", 260, {}, {}},
        {"Z", 122, {}, {}},
        {"left Shift", 304, {}, {}},
        {"keypad Enter", 271, {}, {}},
        {"Space", 32, {}, {}},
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
        g.hands.hand_over[0] = c.toggle1;
        g.hands.hand_over[1] = c.toggle2;
        control_step(&g);
        EXPECT_EQ(g.box1.cpu, c.want_cpu1)
            << int(c.cpu1) << int(c.cpu2) << int(c.toggle1) << int(c.toggle2);
        EXPECT_EQ(g.box2.cpu, c.want_cpu2)
            << int(c.cpu1) << int(c.cpu2) << int(c.toggle1) << int(c.toggle2);
        EXPECT_EQ(g.hands.hand_over[0], 0);
        EXPECT_EQ(g.hands.hand_over[1], 0);
    }
}

TEST(Keyboard, UTwiceInOneFrameHandsOverOnce)
{
    game g = fresh_game();
    key_event(&g, true, key_u);
    key_event(&g, false, key_u);
    key_event(&g, true, key_u);
    control_step(&g);
    EXPECT_EQ(g.box1.cpu, 0);
    control_step(&g); // the next frame, no key: no change
    EXPECT_EQ(g.box1.cpu, 0);
    key_event(&g, true, key_u);
    control_step(&g);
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
        {"C pressed", {{true, key_c}}, 1},
        {"C still held", {}, 1},
        {"keypad 2 pressed too", {{true, key_kp2}}, 1},
        {"C released, keypad 2 held", {{false, key_c}}, 1},
        {"keypad 2 released", {{false, key_kp2}}, 0},
        {"C pressed again", {{true, key_c}}, 1},
        {"C released alone", {{false, key_c}}, 0},
        {"keypad 2, C, keypad 2 up", {{true, key_kp2}, {true, key_c}, {false, key_kp2}}, 1},
        {"nothing held", {{false, key_c}}, 0},
    };
    game g = fresh_game();
    for (const auto &f : frames) {
        for (auto [down, sym] : f.keys)
            key_event(&g, down, sym);
        control_step(&g);
        EXPECT_EQ(g.box2.jump_cmd, f.want_cmd2) << f.what;
    }
}

TEST(Keyboard, HandOverDecidesTheSharingInTheSameStep)
{
    // C held with box 1 under the computer makes box 2 jump; once U hands box
    // 1 to the keyboard, in that very control step C is box 1's key alone.
    game g = fresh_game();
    key_event(&g, true, key_c);
    control_step(&g);
    ASSERT_EQ(g.box2.jump_cmd, 1);
    g.box2.jump_cmd = 0;

    key_event(&g, true, key_u);
    control_step(&g);
    EXPECT_EQ(g.box1.cpu, 0);
    EXPECT_EQ(g.box2.jump_cmd, 0);
    EXPECT_EQ(g.box1.jump_cmd, 1);
}

// While paused the match follows which keys are held and nothing more: the
// hand-over keys are not taken, everything else is as in play.
TEST(Keyboard, KeysWhilePaused)
{
    for (int sym : {key_escape, key_c, key_d, key_i, key_u, key_v, key_x, key_kp1, key_kp2, key_kp3,
                    key_p, 32}) {
        for (bool down : {true, false}) {
            game played = fresh_game(), paused = fresh_game();
            set_all_flags(&played, down ? 0 : 1);
            set_all_flags(&paused, down ? 0 : 1);
            key_event(&played, down, sym);
            key_event_paused(&paused, down, sym);
            flags want = read_flags(&played);
            if ((sym == key_u || sym == key_i) && down)
                want = flags{}; // no hand-over asked for: everything stays off
            EXPECT_EQ(read_flags(&paused), want)
                << sym << (down ? " pressed" : " released")
                << " while paused:" << differences(read_flags(&paused), want);
        }
    }
}

// The keys write a box's flags only at a press or release: a box handed
// back from the computer keeps what the computer last wrote until a key
// says otherwise, frame after frame, and then only that key's flag changes.
TEST(Keyboard, HandedBackABoxKeepsTheComputersFlags)
{
    game g = fresh_game();
    ASSERT_EQ(g.box1.cpu, 1);
    g.box1.mov_plus = 1; // as the computer left them
    g.box1.jump_cmd = 1;
    key_event(&g, true, key_u);
    control_step(&g);
    ASSERT_EQ(g.box1.cpu, 0);
    for (int frame = 0; frame < 3; frame++) {
        control_step(&g);
        EXPECT_EQ(g.box1.mov_plus, 1) << "frame " << frame;
        EXPECT_EQ(g.box1.jump_cmd, 1) << "frame " << frame;
    }
    key_event(&g, true, key_v);
    control_step(&g);
    EXPECT_EQ(g.box1.mov_minus, 1);
    EXPECT_EQ(g.box1.mov_plus, 1) << "V writes its own flag only";
    key_event(&g, true, key_x);
    key_event(&g, false, key_x);
    control_step(&g);
    EXPECT_EQ(g.box1.mov_plus, 0) << "X pressed and let go before the frame";
    EXPECT_EQ(g.box1.jump_cmd, 1);
}
