// Presentation: the fourfold enlargement and the conversion into the 32-bit surface.
#include <gtest/gtest.h>

#include <vector>

#include "render/screen.h"

namespace
{

// A 600 x 480 x 32 surface in memory with a chosen pitch, pre-filled with a
// marker so that untouched bytes show.
struct memory_surface {
    std::vector<uint8_t> bytes;
    surface_view surface;
    int pitch;

    explicit memory_surface(int pitch_bytes)
        : bytes(pitch_bytes * window_h, 0xab), surface{bytes.data(), pitch_bytes},
          pitch(pitch_bytes)
    {
    }
    const uint8_t *pixel(int x, int y) const { return &bytes[y * pitch + 4 * x]; }
};

} // namespace

TEST(Present, ColoursBecomeBlocksOfTheirBytes)
{
    struct {
        uint16_t colour;
        uint8_t r, g, b;
    } cases[] = {
        {0xf800, 248, 0, 0},     {0x07e0, 0, 252, 0}, {0x001f, 0, 0, 248},
        {0xffff, 248, 252, 248}, {0x0000, 0, 0, 0},   {0x8460, 128, 140, 0},
    };
    for (auto c : cases) {
        std::vector<uint16_t> screen(screen_w * screen_h, 0);
        std::vector<uint16_t> scaled(window_w * window_h, 0);
        memory_surface mem(window_w * 4);
        screen[7 * screen_w + 9] = c.colour;
        scale(screen.data(), scaled.data(), screen_h, screen_w, 4);
        surf_array_o(mem.surface, scaled.data(), window_w, window_h);
        for (int y = 27; y <= 32; y++) {
            for (int x = 35; x <= 40; x++) {
                bool inside = x >= 36 && x <= 39 && y >= 28 && y <= 31;
                const uint8_t *p = mem.pixel(x, y);
                EXPECT_EQ(p[2], inside ? c.r : 0)
                    << std::hex << c.colour << " at " << x << "," << y;
                EXPECT_EQ(p[1], inside ? c.g : 0);
                EXPECT_EQ(p[0], inside ? c.b : 0);
                EXPECT_EQ(p[3], 0xab) << "the fourth byte is never written";
            }
        }
    }
}

TEST(Present, LastPixelFillsTheLastBlock)
{
    std::vector<uint16_t> screen(screen_w * screen_h, 0);
    std::vector<uint16_t> scaled(window_w * window_h, 0x1234);
    screen[119 * screen_w + 149] = 0xffff;
    scale(screen.data(), scaled.data(), screen_h, screen_w, 4);
    for (int y = 472; y < 480; y++)
        for (int x = 592; x < 600; x++)
            EXPECT_EQ(scaled[y * window_w + x], (y >= 476 && x >= 596) ? 0xffff : 0)
                << x << "," << y;
}

TEST(Present, ScaleWithNothingToDoWritesNothing)
{
    std::vector<uint16_t> screen(screen_w * screen_h, 0x5555);
    struct {
        uint16_t rows, cols;
        int factor;
    } cases[] = {{0, 150, 4}, {120, 0, 4}, {120, 150, 0}, {120, 150, -1}};
    for (auto c : cases) {
        std::vector<uint16_t> scaled(window_w * window_h, 0x1234);
        scale(screen.data(), scaled.data(), c.rows, c.cols, c.factor);
        for (uint16_t p : scaled)
            ASSERT_EQ(p, 0x1234);
    }
}

TEST(Present, ScaleByOtherFactorsKeepsRowsApart)
{
    // Destination rows lie 150 * factor apart whatever part is enlarged.
    std::vector<uint16_t> screen(screen_w * screen_h);
    for (int i = 0; i < screen_w * screen_h; i++)
        screen[i] = static_cast<uint16_t>(i * 7 + 1);
    std::vector<uint16_t> scaled(screen_w * 2 * 4, 0);
    scale(screen.data(), scaled.data(), 2, 3, 2);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 300; x++)
            EXPECT_EQ(scaled[y * 300 + x], x < 6 ? screen[(y / 2) * screen_w + x / 2] : 0);
}

TEST(Present, WidePitchLeavesTheRowEndsAlone)
{
    memory_surface mem(2400 + 64);
    std::vector<uint16_t> scaled(window_w * window_h, 0xffff);
    surf_array_o(mem.surface, scaled.data(), window_w, window_h);
    for (int y : {0, 1, 240, 479}) {
        const uint8_t *row = &mem.bytes[y * mem.pitch];
        EXPECT_EQ(row[0], 248);
        EXPECT_EQ(row[4 * 599 + 1], 252);
        for (int i = 2400; i < mem.pitch; i++)
            ASSERT_EQ(row[i], 0xab) << "row " << y << " byte " << i;
    }
}

// The picture in a surface of any size: the largest whole factor that fits,
// centred, an odd pixel of margin after the picture; nothing in a surface
// too small for it, and no factor so large that SDL's 16-bit rectangles
// could not hold the picture.
TEST(Present, PlaceIsTheLargestWholeFactorCentred)
{
    struct {
        int w, h;
        screen_place want;
    } cases[] = {
        {600, 480, {4, 0, 0, 600, 480}},       // the window a plain start opens
        {150, 120, {1, 0, 0, 150, 120}},       // the smallest window
        {299, 239, {1, 74, 59, 299, 239}},     // a pixel short of factor 2 both ways
        {640, 480, {4, 20, 0, 640, 480}},      // margins at the sides
        {600, 700, {4, 0, 110, 600, 700}},     // above and below
        {1051, 841, {7, 0, 0, 1051, 841}},     // an odd pixel after the picture
        {1920, 1080, {9, 285, 0, 1920, 1080}}, // a full-HD screen
        {3840, 2160, {18, 570, 0, 3840, 2160}},
        {149, 480, {0, 0, 0, 149, 480}}, // too narrow
        {600, 119, {0, 0, 0, 600, 119}}, // too low
        {0, 0, {0, 0, 0, 0, 0}},
        {-600, -480, {0, 0, 0, 0, 0}},
        {60000, 60000, {218, 13650, 16920, 60000, 60000}},
    };
    for (auto c : cases) {
        screen_place p = place_screen(c.w, c.h);
        EXPECT_EQ(p.factor, c.want.factor) << c.w << " x " << c.h;
        EXPECT_EQ(p.x, c.want.x) << c.w << " x " << c.h;
        EXPECT_EQ(p.y, c.want.y) << c.w << " x " << c.h;
        EXPECT_EQ(p.w, c.want.w) << c.w << " x " << c.h;
        EXPECT_EQ(p.h, c.want.h) << c.w << " x " << c.h;
    }
    EXPECT_EQ(window_place.factor, place_screen(window_w, window_h).factor);
}
