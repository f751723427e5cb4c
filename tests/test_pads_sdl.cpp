// Gamepads through SDL's event queue: joystick events pushed into it under the dummy video driver,
// drained into the boxes' commands, Start's hand-over, Start resuming a paused game, and a network
// match's own box.
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "game/pads.h"
#include "game/shared_match.h"
#include "platform/sdl/frame_sdl.h"
#include "platform/sdl/keyboard_sdl.h"
#include "platform/sdl/net_keys_sdl.h"
#include "support/events_sdl.h"
#include "support/fixtures_sdl.h"
#include "support/key_flags.h"
#include "support/window_sdl.h"

namespace
{

class PadEvents : public sdl_queue_test
{
  protected:
    void SetUp() override
    {
        sdl_queue_test::SetUp();
        ASSERT_EQ(add_pad(&loop.pads, 3, 11, false), 0); // an Xbox layout: box 2
        ASSERT_EQ(add_pad(&loop.pads, 5, 13, false), 1); // a PlayStation layout: box 1
    }
};

struct joy {
    uint8_t type;
    uint8_t which, index;
    int value; // an axis's position, a hat's bits, a button's 1 (down) or 0
};

void push(joy j)
{
    SDL_Event e{};
    e.type = j.type;
    switch (j.type) {
    case SDL_JOYAXISMOTION:
        e.jaxis = {j.type, j.which, j.index, static_cast<Sint16>(j.value)};
        break;
    case SDL_JOYHATMOTION:
        e.jhat = {j.type, j.which, j.index, static_cast<Uint8>(j.value)};
        break;
    default:
        e.jbutton = {j.type, j.which, j.index,
                     static_cast<Uint8>(j.value ? SDL_PRESSED : SDL_RELEASED)};
        break;
    }
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

joy axis(uint8_t which, uint8_t index, int value)
{
    return {SDL_JOYAXISMOTION, which, index, value};
}
joy hat(uint8_t which, int value)
{
    return {SDL_JOYHATMOTION, which, 0, value};
}
joy button(uint8_t which, uint8_t index, bool down)
{
    return {static_cast<uint8_t>(down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP), which, index, down};
}

} // namespace

// Each frame's events, drained, and every flag the keys and pads reach
// after them.
TEST_F(PadEvents, DrainedIntoTheBoxesCommands)
{
    struct {
        const char *what;
        std::vector<joy> events;
        std::vector<flag> on;
    } frames[] = {
        {"the first pad's stick left", {axis(3, 0, -20000)}, {b2_plus}},
        {"its hat right too", {hat(3, SDL_HAT_RIGHT)}, {b2_plus, b2_minus}},
        {"B pressed", {button(3, 1, true)}, {b2_plus, b2_minus, b2_jump, b2_key}},
        {"all let go", {axis(3, 0, 3000), hat(3, SDL_HAT_CENTERED), button(3, 1, false)}, {}},
        {"pressed and let go in one frame", {button(3, 0, true), button(3, 0, false)}, {}},
        {"the second pad: box 1",
         {hat(5, SDL_HAT_LEFTUP), button(5, 3, true)},
         {b1_plus, b1_jump, b1_key}},
        {"the first pad's Start",
         {button(3, 7, true), button(3, 7, false)},
         {b1_plus, b1_jump, b1_key, f_toggle2}},
        {"a pad without a place",
         {axis(4, 0, -32768), button(4, 0, true)},
         {b1_plus, b1_jump, b1_key, f_toggle2}},
    };
    for (const auto &f : frames) {
        for (joy j : f.events)
            push(j);
        EXPECT_FALSE(drain_events(&loop, &g)) << f.what;
        flags want{};
        for (flag on : f.on)
            want[on] = 1;
        EXPECT_EQ(read_flags(&g), want) << f.what << ":" << differences(read_flags(&g), want);
    }
    SDL_Event e;
    EXPECT_EQ(SDL_PollEvent(&e), 0) << "everything was drained";
}

// A paused game is resumed by a pad's Start, which then hands nothing over.
TEST_F(PadEvents, StartResumesAPausedGame)
{
    test_window window;
    ASSERT_TRUE(window.open()) << SDL_GetError();
    window.loop.pads = loop.pads;
    g = resting_match(1000);
    push_key(true, SDLK_p);
    ASSERT_TRUE(platform_frame(&window.loop, &g, clock_at(1015)).paused);

    push(button(5, 9, true));
    push(button(5, 9, false));
    platform_step step = platform_frame(&window.loop, &g, clock_at(1115));
    EXPECT_FALSE(step.paused);
    EXPECT_EQ(step.report.V, 990);
    EXPECT_EQ(g.box1.cpu, 1) << "box 1 stays the computer's";
    EXPECT_EQ(g.hands.hand_over[0], 0);
}

// In a network match or a replay the window's own drain takes the pads'
// events: either pad plays this machine's box, Start hands it over.
TEST_F(PadEvents, DrainedIntoTheNetworkMatchsOwnBox)
{
    struct {
        const char *what;
        std::vector<joy> events;
        uint8_t level;
    } frames[] = {
        {"the first pad's stick left", {axis(3, 0, -20000)}, command_plus},
        {"the second pad's face button", {button(5, 0, true)}, command_plus | command_jump},
        {"both let go, Start of the second pad",
         {axis(3, 0, 0), button(5, 0, false), button(5, 9, true), button(5, 9, false)},
         command_cpu},
        {"a pad without a place", {axis(4, 0, 32767)}, command_cpu},
    };
    net_keys keys{};
    for (const auto &f : frames) {
        for (joy j : f.events)
            push(j);
        EXPECT_FALSE(drain_net_events(&loop, &keys)) << f.what;
        EXPECT_EQ(key_input_level(keys.box), f.level) << f.what;
    }
    EXPECT_FALSE(keys.quit);
    SDL_Event e;
    EXPECT_EQ(SDL_PollEvent(&e), 0) << "everything was drained";
}
