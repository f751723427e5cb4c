// The paused picture: every colour of the frame halved, and the frame itself left as it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/dim.h"

namespace
{

uint16_t rgb565(int r, int g, int b)
{
    return static_cast<uint16_t>(r << 11 | g << 5 | b);
}

} // namespace

TEST(Dim, HalvesEachChannelAlone)
{
    struct {
        const char *what;
        uint16_t pixel, want;
    } cases[] = {
        {"white", 0xffff, rgb565(15, 31, 15)},
        {"black", 0x0000, 0x0000},
        {"red", rgb565(31, 0, 0), rgb565(15, 0, 0)},
        {"green", rgb565(0, 63, 0), rgb565(0, 31, 0)},
        {"blue", rgb565(0, 0, 31), rgb565(0, 0, 15)},
        // The lowest bit of each channel is dropped, not carried into the next.
        {"red's lowest bit", rgb565(1, 0, 0), 0x0000},
        {"green's lowest bit", rgb565(0, 1, 0), 0x0000},
        {"blue's lowest bit", rgb565(0, 0, 1), 0x0000},
        {"a court green", rgb565(9, 38, 13), rgb565(4, 19, 6)},
    };
    std::vector<uint16_t> frame, dimmed;
    for (const auto &c : cases)
        frame.push_back(c.pixel);
    std::vector<uint16_t> before = frame;
    dimmed.assign(frame.size() + 1, 0x5555); // one past the end: untouched
    dim_frame(frame.data(), dimmed.data(), static_cast<int>(frame.size()));
    for (size_t i = 0; i < frame.size(); i++)
        EXPECT_EQ(dimmed[i], cases[i].want) << cases[i].what;
    EXPECT_EQ(dimmed.back(), 0x5555);
    EXPECT_EQ(frame, before);
}
