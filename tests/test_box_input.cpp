// A machine's own box in a network match: its keys and its gamepads to the box's input levels, side
// by side, and U, I or a pad's Start handing the box to the computer and back.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "game/box_input.h"
#include "game/keyboard.h"
#include "game/shared_match.h"

namespace
{

std::string named(uint8_t level)
{
    std::string s;
    if (level & command_plus)
        s += " plus";
    if (level & command_minus)
        s += " minus";
    if (level & command_jump)
        s += " jump";
    if (level & command_cpu)
        s += " cpu";
    return s.empty() ? " nothing" : s;
}

struct key_press {
    bool down;
    int sym;
};

pad_input button(int device, int index, bool down)
{
    return {down ? pad_button_down : pad_button_up, device, index, 0};
}

struct step {
    const char *what;
    std::variant<key_press, pad_input> event;
    uint8_t level; // the box's input for the next tick after it
};

} // namespace

// Either pad plays the machine's one box (not the boxes by place, as in
// the local game), beside either key set: a command lasts while any of
// them holds it.
TEST(BoxInput, KeysAndBothPadsPlayTheOwnBox)
{
    key_input k{};
    pad_set pads{};
    ASSERT_EQ(add_pad(&pads, 3, 11, false), 0); // Start is button 7
    ASSERT_EQ(add_pad(&pads, 6, 13, false), 1); // Start is button 9

    const uint8_t none = 0, plus = command_plus, minus = command_minus, jump = command_jump,
                  cpu = command_cpu;
    std::vector<step> steps = {
        {"the first pad's stick left", pad_input{pad_axis, 3, 0, -20000}, plus},
        {"within the dead zone", pad_input{pad_axis, 3, 0, -4000}, none},
        {"the second pad's hat right", pad_input{pad_hat, 6, 0, pad_hat_right}, minus},
        {"X held as well", key_press{true, key_x}, plus | minus},
        {"the hat let go", pad_input{pad_hat, 6, 0, 0}, plus},
        {"the first pad's face button", button(3, 2, true), plus | jump},
        {"keypad 2 too", key_press{true, key_kp2}, plus | jump},
        {"the face button let go: the key still jumps", button(3, 2, false), plus | jump},
        {"keypad 2 let go", key_press{false, key_kp2}, plus},
        {"X let go", key_press{false, key_x}, none},
        {"a button without a use", button(3, 5, true), none},
        {"a pad without a place", pad_input{pad_axis, 4, 0, 32767}, none},
        {"the second pad's Start: the computer plays", button(6, 9, true), cpu},
        {"Start let go: nothing more", button(6, 9, false), cpu},
        {"a crawl from the pad, under the computer", pad_input{pad_axis, 3, 0, 32767}, minus | cpu},
        {"I hands the box back", key_press{true, key_i}, minus},
        {"the first pad's Start hands it over again", button(3, 7, true), minus | cpu},
        {"the stick let go", pad_input{pad_axis, 3, 0, 0}, cpu},
    };
    for (const step &s : steps) {
        if (const key_press *key = std::get_if<key_press>(&s.event))
            key_input_event(&k, key->down, key->sym);
        else
            key_input_pad(&k, &pads, std::get<pad_input>(s.event));
        EXPECT_EQ(named(key_input_level(k)), named(s.level)) << s.what;
    }
    EXPECT_EQ(k.quit, 0);
}

// A pad found holding something counts at once, as if just pressed, once
// its holds are taken.
TEST(BoxInput, APadFoundHoldingSomethingCounts)
{
    key_input k{};
    pad_set pads{};
    ASSERT_EQ(add_pad(&pads, 0, 11, false), 0);
    pad_follow(&pads, {pad_button_down, 0, 0, 0});
    EXPECT_EQ(key_input_level(k), 0) << "not taken yet";
    key_input_take_pads(&k, pads);
    EXPECT_EQ(named(key_input_level(k)), named(command_jump));
}
