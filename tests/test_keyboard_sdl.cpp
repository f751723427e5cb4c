// SDL's event queue drained into the game's keys, with events pushed into it under the dummy
// video driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "game/keyboard.h"
#include "platform/sdl/frame_sdl.h"
#include "platform/sdl/keyboard_sdl.h"
#include "support/events_sdl.h"
#include "support/fixtures_sdl.h"
#include "support/key_flags.h"

// Draining SDL's own queue, with events pushed into it under the dummy
// video driver.
class EventQueue : public sdl_queue_test
{
  protected:
    bool drain() { return drain_events(&loop, &g); }
};

TEST_F(EventQueue, KeysSetTheirFlags)
{
    push_key(true, SDLK_KP1);
    push_key(true, SDLK_KP2);
    push_key(true, SDLK_v);
    push_key(true, SDLK_d);
    drain();
    EXPECT_EQ(commanded(g).box2.mov_plus, 1);
    EXPECT_EQ(commanded(g).box2.jump_cmd, 1);
    EXPECT_EQ(commanded(g).box2.jump_key, 1);
    EXPECT_EQ(commanded(g).box1.mov_minus, 1);
    EXPECT_EQ(g.slow_motion, 1);
    EXPECT_EQ(g.quit, 0);

    // Flags are levels: they stay while the keys are held.
    drain();
    EXPECT_EQ(commanded(g).box2.mov_plus, 1);
    EXPECT_EQ(g.slow_motion, 1);

    push_key(false, SDLK_KP1);
    push_key(false, SDLK_d);
    drain();
    EXPECT_EQ(commanded(g).box2.mov_plus, 0);
    EXPECT_EQ(g.slow_motion, 0);
    EXPECT_EQ(commanded(g).box2.jump_cmd, 1);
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
    drain();
    flags none{};
    EXPECT_EQ(read_flags(&g), none) << differences(read_flags(&g), none);
}

TEST_F(EventQueue, EscapeLetsThePollingGoOn)
{
    push_key(true, SDLK_ESCAPE);
    push_key(true, SDLK_KP3);
    push_key(true, SDLK_u);
    drain();
    EXPECT_EQ(g.quit, 1);
    EXPECT_EQ(commanded(g).box2.mov_minus, 1);
    EXPECT_EQ(g.hands.hand_over[0], 1);
    SDL_Event e;
    EXPECT_EQ(SDL_PollEvent(&e), 0);
}

TEST_F(EventQueue, CloseRequestStopsTheDrainingAtOnce)
{
    push_key(true, SDLK_KP1);
    push_type(SDL_QUIT);
    push_key(true, SDLK_KP2);
    push_key(true, SDLK_d);
    drain();
    EXPECT_EQ(g.quit, 1);
    EXPECT_EQ(commanded(g).box2.mov_plus, 1) << "events before the request are handled";
    EXPECT_EQ(commanded(g).box2.jump_cmd, 0);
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
    push_type(SDL_USEREVENT);
    push_key(true, SDLK_x); // still reached behind them
    EXPECT_FALSE(drain()) << "nothing asked for the window to be drawn again";
    flags want{};
    want[b1_plus] = 1;
    EXPECT_EQ(read_flags(&g), want) << differences(read_flags(&g), want);
    SDL_Event e;
    EXPECT_EQ(SDL_PollEvent(&e), 0);
}

// An exposed window is drawn whole at the next frame: the draining says so,
// wherever the event lies in the queue, unless a close request comes first.
TEST_F(EventQueue, ExposureAsksForTheWholeWindow)
{
    struct {
        const char *what;
        std::vector<uint8_t> events; // 0: a key press
        bool whole;
    } cases[] = {
        {"alone", {SDL_VIDEOEXPOSE}, true},
        {"among keys", {0, SDL_VIDEOEXPOSE, 0}, true},
        {"twice", {SDL_VIDEOEXPOSE, SDL_VIDEOEXPOSE}, true},
        {"after a close request", {SDL_QUIT, SDL_VIDEOEXPOSE}, false},
        {"before a close request", {SDL_VIDEOEXPOSE, SDL_QUIT}, true},
        {"keys only", {0, 0}, false},
    };
    for (const auto &c : cases) {
        empty_queue();
        for (uint8_t type : c.events) {
            if (type)
                push_type(type);
            else
                push_key(true, SDLK_KP1);
        }
        EXPECT_EQ(drain(), c.whole) << c.what;
        if (!g.quit) {
            EXPECT_FALSE(drain()) << c.what << ": asked once, not again";
        }
        g.quit = 0;
    }
}

// While the table is built, start-up looks in the queue for a wish to quit:
// a close request or Escape pressed, wherever it lies.  It takes nothing
// from the queue, so the first frame finds every event as it came.
TEST_F(EventQueue, QuitAskedIsLookedForWithoutTakingEvents)
{
    struct queued {
        uint8_t type; // SDL_KEYDOWN, SDL_KEYUP or another event with no key
        SDLKey key;
    };
    struct {
        const char *what;
        std::vector<queued> events;
        bool asked;
    } cases[] = {
        {"nothing", {}, false},
        {"a close request", {{SDL_QUIT, SDLK_UNKNOWN}}, true},
        {"Escape pressed", {{SDL_KEYDOWN, SDLK_ESCAPE}}, true},
        {"Escape behind other keys",
         {{SDL_KEYDOWN, SDLK_KP1}, {SDL_KEYUP, SDLK_KP1}, {SDL_KEYDOWN, SDLK_ESCAPE}},
         true},
        {"a close request behind other events",
         {{SDL_KEYDOWN, SDLK_d}, {SDL_VIDEOEXPOSE, SDLK_UNKNOWN}, {SDL_QUIT, SDLK_UNKNOWN}},
         true},
        {"Escape released only", {{SDL_KEYUP, SDLK_ESCAPE}}, false},
        {"the game's other keys", {{SDL_KEYDOWN, SDLK_KP2}, {SDL_KEYDOWN, SDLK_u}}, false},
        {"other events", {{SDL_VIDEOEXPOSE, SDLK_UNKNOWN}, {SDL_USEREVENT, SDLK_UNKNOWN}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        empty_queue();
        for (const queued &q : c.events) {
            if (q.type == SDL_KEYDOWN || q.type == SDL_KEYUP)
                push_key(q.type == SDL_KEYDOWN, q.key);
            else
                push_type(q.type);
        }
        EXPECT_EQ(quit_asked(), c.asked);
        EXPECT_EQ(quit_asked(), c.asked) << "asked again, the same answer";
        SDL_Event e;
        for (const queued &q : c.events) {
            ASSERT_EQ(SDL_PollEvent(&e), 1) << "the event is still queued";
            EXPECT_EQ(e.type, q.type);
            if (q.type == SDL_KEYDOWN || q.type == SDL_KEYUP) {
                EXPECT_EQ(e.key.keysym.sym, q.key);
            }
        }
        EXPECT_EQ(SDL_PollEvent(&e), 0);
    }
}
