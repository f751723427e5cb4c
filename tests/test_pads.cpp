// Gamepads: their layouts and places, their events as the boxes' commands beside the keys, Start's
// hand-over, and what a pad does while the game is paused.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "game/keyboard.h"
#include "game/pads.h"
#include "support/key_flags.h"

namespace
{

// A box's commands as command bits, read from its flags; its jump_key
// always goes with its jump.
uint8_t commands_of(const box &b)
{
    EXPECT_EQ(b.jump_key, b.jump_cmd) << "box " << int(b.id);
    return static_cast<uint8_t>((b.mov_plus ? command_plus : 0) |
                                (b.mov_minus ? command_minus : 0) |
                                (b.jump_cmd ? command_jump : 0));
}

std::string named(uint8_t commands)
{
    std::string s;
    if (commands & command_plus)
        s += " plus";
    if (commands & command_minus)
        s += " minus";
    if (commands & command_jump)
        s += " jump";
    return s.empty() ? " nothing" : s;
}

pad_input axis(int device, int index, int value)
{
    return {pad_axis, device, index, value};
}
pad_input hat(int device, int index, int value)
{
    return {pad_hat, device, index, value};
}
pad_input button(int device, int index, bool down)
{
    return {down ? pad_button_down : pad_button_up, device, index, 0};
}

struct key_press {
    bool down;
    int sym;
};

// One event, from a pad or a key, and what both boxes are commanded after
// it and the frame's control step.
struct step {
    const char *what;
    std::variant<pad_input, key_press> event;
    uint8_t box1, box2;
};

// Plays the steps on g, both boxes in human hands, checking each.
void play(game *g, pad_set *pads, const std::vector<step> &steps)
{
    g->box1.cpu = 0;
    g->box2.cpu = 0;
    for (const step &s : steps) {
        if (const pad_input *in = std::get_if<pad_input>(&s.event))
            EXPECT_FALSE(pad_event(g, pads, *in, false)) << s.what;
        else
            key_event(g, std::get<key_press>(s.event).down, std::get<key_press>(s.event).sym);
        control_step(g);
        EXPECT_EQ(named(commands_of(g->box1)), named(s.box1)) << s.what << ": box 1";
        EXPECT_EQ(named(commands_of(g->box2)), named(s.box2)) << s.what << ": box 2";
    }
}

constexpr uint8_t none = 0, plus = command_plus, minus = command_minus, jump = command_jump;

} // namespace

TEST(Pads, LayoutByButtonCount)
{
    struct {
        int buttons;
        bool standard;
        pad_layout want;
    } cases[] = {
        {11, false, {7, -1, -1}}, // the Xbox layout: Start after Back
        {13, false, {9, -1, -1}}, // a PlayStation pad: Start after Share
        {10, false, {9, -1, -1}}, // a common USB pad
        {12, false, {9, -1, -1}}, //
        {17, false, {9, -1, -1}}, // many buttons, the d-pad still a hat on the desktop
        {8, false, {7, -1, -1}},  // a smaller pad: the last button
        {6, false, {5, -1, -1}},  //
        {5, false, {4, -1, -1}},  //
        {4, false, {-1, -1, -1}}, // face buttons only: no Start
        {2, false, {-1, -1, -1}}, //
        {17, true, {9, 14, 15}},  // a browser's standard layout
        {16, true, {9, 14, 15}},  // without the home button
        {11, true, {9, -1, -1}},  // a standard pad cut short
        {4, true, {-1, -1, -1}},  //
    };
    for (auto c : cases) {
        pad_layout got = pad_layout_for(c.buttons, c.standard);
        EXPECT_EQ(got.start, c.want.start) << c.buttons << " buttons, standard " << c.standard;
        EXPECT_EQ(got.dpad_left, c.want.dpad_left) << c.buttons << " buttons";
        EXPECT_EQ(got.dpad_right, c.want.dpad_right) << c.buttons << " buttons";
    }
}

// Pads take the places in the order they are found; a device without
// buttons is no pad, and a third pad finds no place.
TEST(Pads, Places)
{
    pad_set pads{};
    EXPECT_EQ(add_pad(&pads, 3, 11, false), 0);
    EXPECT_EQ(add_pad(&pads, 0, 0, false), -1) << "a motion sensor, axes only";
    EXPECT_EQ(add_pad(&pads, 5, 13, false), 1);
    EXPECT_EQ(add_pad(&pads, 6, 13, false), -1);
    EXPECT_EQ(pads.places[0].device, 3);
    EXPECT_EQ(pads.places[0].layout.start, 7);
    EXPECT_EQ(pads.places[1].device, 5);
    EXPECT_EQ(pads.places[1].layout.start, 9);
    EXPECT_EQ(pad_box(0), 2) << "the first pad plays the near box";
    EXPECT_EQ(pad_box(1), 1);
}

// The stick beyond its dead zone, the hat and the face buttons, on the
// first pad: box 2, the box the pad's place plays, and no other.
TEST(Pads, StickHatAndFaceButtons)
{
    game g = fresh_game();
    pad_set pads{};
    ASSERT_EQ(add_pad(&pads, 4, 11, false), 0);
    ASSERT_EQ(add_pad(&pads, 7, 13, false), 1);
    play(&g, &pads,
         {
             {"stick hard left", axis(4, 0, -20000), none, plus},
             {"stick back to the dead zone's edge", axis(4, 0, -pad_dead_zone), none, none},
             {"stick just beyond it", axis(4, 0, -pad_dead_zone - 1), none, plus},
             {"stick centred", axis(4, 0, 0), none, none},
             {"stick right to the end", axis(4, 0, 32767), none, minus},
             {"stick at the right edge of the dead zone", axis(4, 0, pad_dead_zone), none, none},
             {"stick all the way left", axis(4, 0, -32768), none, plus},
             {"stick up and down: another axis", axis(4, 1, 32767), none, plus},
             {"stick centred again", axis(4, 0, 100), none, none},
             {"the right stick's sideways axis", axis(4, 3, -32768), none, none},
             {"hat left", hat(4, 0, pad_hat_left), none, plus},
             {"hat left and up", hat(4, 0, pad_hat_left | 0x01), none, plus},
             {"hat right and down", hat(4, 0, pad_hat_right | 0x04), none, minus},
             {"hat up", hat(4, 0, 0x01), none, none},
             {"a second hat left", hat(4, 1, pad_hat_left), none, none},
             {"A", button(4, 0, true), none, jump},
             {"A up", button(4, 0, false), none, none},
             {"Y", button(4, 3, true), none, jump},
             {"Y up", button(4, 3, false), none, none},
             {"left shoulder", button(4, 4, true), none, none},
             {"Back", button(4, 6, true), none, none},
             {"Guide", button(4, 8, true), none, none},
             {"the second pad's stick: box 1", axis(7, 0, -30000), plus, none},
             {"the second pad's hat right", hat(7, 0, pad_hat_right), plus | minus, none},
             {"the second pad's cross", button(7, 0, true), plus | minus | jump, none},
             {"a pad without a place", axis(9, 0, -30000), plus | minus | jump, none},
             {"and its button", button(9, 0, true), plus | minus | jump, none},
         });
    EXPECT_EQ(g.hands.hand_over[0] + g.hands.hand_over[1], 0) << "no button but Start hands over";
}

// Keys and pads side by side, and a pad's controls side by side: a command
// stays while anything still holds it.
TEST(Pads, KeysAndPadsHoldTogether)
{
    game g = fresh_game();
    pad_set pads{};
    ASSERT_EQ(add_pad(&pads, 0, 17, true), 0);
    ASSERT_EQ(add_pad(&pads, 1, 11, false), 1);
    play(&g, &pads,
         {
             {"keypad 1", key_press{true, key_kp1}, none, plus},
             {"the stick left too", axis(0, 0, -30000), none, plus},
             {"keypad 1 up: the stick holds on", key_press{false, key_kp1}, none, plus},
             {"the stick centred", axis(0, 0, 0), none, none},
             {"the stick left", axis(0, 0, -30000), none, plus},
             {"keypad 1 too", key_press{true, key_kp1}, none, plus},
             {"the stick let go: the key holds on", axis(0, 0, 0), none, plus},
             {"keypad 1 up", key_press{false, key_kp1}, none, none},
             {"the d-pad's left button", button(0, 14, true), none, plus},
             {"the hat left", hat(0, 0, pad_hat_left), none, plus},
             {"the stick left", axis(0, 0, -30000), none, plus},
             {"the d-pad let go", button(0, 14, false), none, plus},
             {"the hat let go", hat(0, 0, 0), none, plus},
             {"the stick let go", axis(0, 0, 0), none, none},
             {"the d-pad's right button", button(0, 15, true), none, minus},
             {"keypad 3", key_press{true, key_kp3}, none, minus},
             {"the d-pad let go", button(0, 15, false), none, minus},
             {"keypad 3 up", key_press{false, key_kp3}, none, none},
             {"cross", button(0, 0, true), none, jump},
             {"square too", button(0, 2, true), none, jump},
             {"cross up: square holds the jump", button(0, 0, false), none, jump},
             {"keypad 2", key_press{true, key_kp2}, none, jump},
             {"square up: the key holds it", button(0, 2, false), none, jump},
             {"keypad 2 up", key_press{false, key_kp2}, none, none},
             {"box 1: X", key_press{true, key_x}, plus, none},
             {"its pad's A", button(1, 0, true), plus | jump, none},
             {"C", key_press{true, key_c}, plus | jump, none},
             {"A up", button(1, 0, false), plus | jump, none},
             {"C up", key_press{false, key_c}, plus, none},
             {"X up", key_press{false, key_x}, none, none},
         });
}

// With one human against the computer, a jump on the computer's side makes
// the human's box jump, from a pad as from a key.
TEST(Pads, SharedJump)
{
    game g = fresh_game();
    pad_set pads{};
    ASSERT_EQ(add_pad(&pads, 0, 11, false), 0); // box 2's
    ASSERT_EQ(add_pad(&pads, 1, 11, false), 1); // box 1's, the computer's
    ASSERT_EQ(g.box1.cpu, 1);
    ASSERT_EQ(g.box2.cpu, 0);
    pad_event(&g, &pads, button(1, 2, true), false);
    control_step(&g);
    EXPECT_EQ(g.box2.jump_cmd, 1) << "box 1's pad jumps the human's box";
    pad_event(&g, &pads, button(0, 0, true), false);
    pad_event(&g, &pads, button(1, 2, false), false);
    control_step(&g);
    EXPECT_EQ(g.box2.jump_cmd, 1) << "its own pad's jump holds on";
    pad_event(&g, &pads, button(0, 0, false), false);
    control_step(&g);
    EXPECT_EQ(g.box2.jump_cmd, 0);
}

// Start hands the pad's box between the pad and the computer, once per
// press; while paused it resumes the game instead, and the pad's other
// controls are followed as ever.
TEST(Pads, StartHandsOverOrResumes)
{
    game g = fresh_game();
    pad_set pads{};
    ASSERT_EQ(add_pad(&pads, 2, 11, false), 0); // Start is 7
    ASSERT_EQ(add_pad(&pads, 3, 13, false), 1); // Start is 9

    EXPECT_FALSE(pad_event(&g, &pads, button(2, 7, true), false));
    EXPECT_FALSE(pad_event(&g, &pads, button(2, 7, false), false));
    EXPECT_EQ(g.hands.hand_over[1], 1);
    EXPECT_EQ(g.hands.hand_over[0], 0);
    control_step(&g);
    EXPECT_EQ(g.box2.cpu, 1) << "box 2 to the computer";
    pad_event(&g, &pads, button(2, 7, true), false);
    control_step(&g);
    EXPECT_EQ(g.box2.cpu, 0) << "and back to the pad";

    EXPECT_FALSE(pad_event(&g, &pads, button(3, 7, true), false)) << "R2 on this pad";
    EXPECT_EQ(g.hands.hand_over[0], 0);
    pad_event(&g, &pads, button(3, 9, true), false);
    EXPECT_EQ(g.hands.hand_over[0], 1);
    control_step(&g);
    EXPECT_EQ(g.box1.cpu, 0) << "box 1 from the computer to its pad";

    EXPECT_TRUE(pad_event(&g, &pads, button(3, 9, true), true)) << "paused: resume";
    EXPECT_FALSE(pad_event(&g, &pads, button(3, 9, false), true)) << "the release does nothing";
    EXPECT_FALSE(pad_event(&g, &pads, button(3, 1, true), true));
    EXPECT_EQ(g.hands.hand_over[0], 0) << "no hand-over while paused";
    control_step(&g);
    EXPECT_EQ(g.box1.jump_cmd, 1) << "a button held while paused";
    pad_event(&g, &pads, button(3, 1, false), true);
    control_step(&g);
    EXPECT_EQ(g.box1.jump_cmd, 0) << "and let go while paused";
}
