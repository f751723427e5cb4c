// The frame's time step and the start of a match.
#include <gtest/gtest.h>

#include "game/game.h"

TEST(Frame, TimeStep)
{
    struct { uint32_t prev, now; int32_t V; } cases[] = {
        {1000, 1015, 990},   // 15 ms: the shortest frame
        {1000, 1014, 924},   // 14 ms: below the minimum, the loop waits
        {1000, 1050, 3300},  // 50 ms: the longest frame
        {1000, 3000, 66000}, // a 2 s stall, before the cap
        {0xfffffff0u, 0x0000000fu, 31 * 66},  // across the tick counter's wrap
        {5, 5 + 400000000u, 66000},           // hours of stall do not overflow
    };
    for (auto c : cases)
        EXPECT_EQ(time_step(c.now, c.prev), c.V) << c.prev << " -> " << c.now;
}
