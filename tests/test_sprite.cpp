// The ball picture with its opacity, centred drawing with clipping, and the board's stamps.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "render/screen.h"
#include "render/sprite.h"

namespace
{

using pixel = std::pair<int, int>;
constexpr uint16_t marker = 0x1234;

std::vector<uint16_t> filled_screen(uint16_t colour)
{
    return std::vector<uint16_t>(screen_w * screen_h, colour);
}

uint16_t at(const std::vector<uint16_t> &screen, int x, int y)
{
    return screen[y * screen_w + x];
}

// An opaque picture whose every pixel has its own colour: column c, row r
// is 1 + c + 256 r.
std::vector<uint32_t> numbered_picture(int width, int height)
{
    std::vector<uint32_t> pic;
    for (int r = 0; r < height; r++)
        for (int c = 0; c < width; c++)
            pic.push_back(static_cast<uint32_t>(1 + c + 256 * r) << 16 | 0xff00);
    return pic;
}

} // namespace

// Where each picture pixel lands: (x - width / 2 + c, y - height / 2 + r),
// if that is on the screen, and nowhere else.
TEST(BlitCenter, PlacementAndClipping)
{
    struct {
        int width, height, x, y;
        int left, top;                        // screen pixel of picture pixel (0, 0)
        int first_x, last_x, first_y, last_y; // what lands, on the screen (empty if first > last)
    } cases[] = {
        {5, 5, 2, 2, 0, 0, 0, 4, 0, 4},             // top left corner on (0, 0)
        {5, 5, 0, 0, -2, -2, 0, 2, 0, 2},           // only the bottom right 3 by 3
        {8, 1, 147, 18, 143, 18, 143, 149, 18, 18}, // last column clipped
        {4, 3, 10, 20, 8, 19, 8, 11, 19, 21},       // even width: column 2 on x
        {7, 7, 149, 119, 146, 116, 146, 149, 116, 119},
        {100, 10, 200, 60, 150, 55, 1, 0, 1, 0},    // wholly right of the screen
        {100, 10, -50, 60, -100, 55, 1, 0, 1, 0},   // wholly left
        {6, 6, 60, -4, 57, -7, 1, 0, 1, 0},         // wholly above
        {6, 6, 60, 123, 57, 120, 1, 0, 1, 0},       // wholly below
        {8, 3, 32767, 60, 32763, 59, 1, 0, 1, 0},   // far right; must not wrap round
        {8, 3, -32768, 60, -32772, 59, 1, 0, 1, 0}, // far left
        {3, 3, 40, 32767, 39, 32766, 1, 0, 1, 0},   // far below
        {160, 130, 75, 60, -5, -5, 0, 149, 0, 119}, // larger than the screen
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " at " << c.x << "," << c.y);
        std::vector<uint32_t> pic = numbered_picture(c.width, c.height);
        std::vector<uint16_t> screen = filled_screen(marker);
        blit_center(screen.data(), pic.data(), static_cast<uint16_t>(c.width),
                    static_cast<uint16_t>(c.height), static_cast<int16_t>(c.x),
                    static_cast<int16_t>(c.y), 1);
        for (int y = 0; y < screen_h; y++) {
            for (int x = 0; x < screen_w; x++) {
                bool lands = x >= c.first_x && x <= c.last_x && y >= c.first_y && y <= c.last_y;
                uint16_t expect =
                    lands ? static_cast<uint16_t>(1 + (x - c.left) + 256 * (y - c.top)) : marker;
                ASSERT_EQ(at(screen, x, y), expect) << x << "," << y;
            }
        }
    }
}

// Opacity 255 copies, 0 leaves the screen alone, anything between weighs the
// fields and halves the result.
TEST(BlitCenter, Opacity)
{
    struct {
        uint16_t under, colour;
        uint8_t alpha;
        uint16_t result;
    } cases[] = {
        {0xffff, 0xffff, 128, 0x7bee}, {0x0000, 0xffff, 128, 0x39e7}, {0xffff, 0xffff, 254, 0x7bef},
        {0x1234, 0xabcd, 255, 0xabcd}, {0x1234, 0xabcd, 0, 0x1234},   {0xffff, 0x0000, 128, 0x39e7},
        {0xf800, 0x07e0, 64, 0x58e0},  {0x07e0, 0x001f, 1, 0x03e0},
    };
    for (auto c : cases) {
        uint32_t word = static_cast<uint32_t>(c.colour) << 16 | static_cast<uint32_t>(c.alpha) << 8;
        std::vector<uint16_t> screen = filled_screen(c.under);
        blit_center(screen.data(), &word, 1, 1, 30, 40, 1);
        EXPECT_EQ(at(screen, 30, 40), c.result) << std::hex << c.colour << " at " << std::dec
                                                << int(c.alpha) << " over " << std::hex << c.under;
        EXPECT_EQ(at(screen, 31, 40), c.under);
    }
}

TEST(BlitCenter, OtherModes)
{
    uint32_t words[2] = {0xabcd0000u, 0x5678ff00u}; // transparent, opaque
    for (uint8_t mode : {0, 1, 2, 255}) {
        std::vector<uint16_t> screen = filled_screen(marker);
        blit_center(screen.data(), words, 2, 1, 50, 50, mode);
        // mode 0 copies every colour, whatever its opacity; 1 blends; the rest draw nothing
        EXPECT_EQ(at(screen, 49, 50), mode == 0 ? 0xabcd : marker) << int(mode);
        EXPECT_EQ(at(screen, 50, 50), mode <= 1 ? 0x5678 : marker) << int(mode);
    }
}

TEST(AddAlpha, MergesOpacityIntoBits8To15)
{
    // Mode 1: rows width apart.
    std::vector<uint32_t> pic = {0xffff0000u, 0x12340000u, 0x00000000u,
                                 0xabcd0000u, 0x00010000u, 0xf8000000u};
    std::vector<uint8_t> alpha = {1, 255, 0, 128, 7, 200};
    add_alpha(pic.data(), alpha.data(), 3, 2, 0, 1);
    EXPECT_EQ(pic, (std::vector<uint32_t>{0xffff0100u, 0x1234ff00u, 0x00000000u, 0xabcd8000u,
                                          0x00010700u, 0xf800c800u}));

    // Mode 0: colour rows 2^shift apart, opacity rows width apart; the
    // columns past the width stay as they were.
    std::vector<uint32_t> strided = {0x11110000u, 0x22220000u, 0x33330000u, 0xdead0000u,
                                     0x44440000u, 0x55550000u, 0x66660000u, 0xbeef0000u};
    add_alpha(strided.data(), alpha.data(), 3, 2, 2, 0);
    EXPECT_EQ(strided, (std::vector<uint32_t>{0x11110100u, 0x2222ff00u, 0x33330000u, 0xdead0000u,
                                              0x44448000u, 0x55550700u, 0x6666c800u, 0xbeef0000u}));

    // Any other mode changes nothing.
    std::vector<uint32_t> untouched = {0xffff0000u, 0x12340000u};
    add_alpha(untouched.data(), alpha.data(), 2, 1, 0, 2);
    EXPECT_EQ(untouched, (std::vector<uint32_t>{0xffff0000u, 0x12340000u}));
}

TEST(ScoreBlit, StampsNonZeroBytesInWhite)
{
    std::vector<uint8_t> mask = {0, 1, 0, 255, 7, 0, 0, 0};
    std::vector<uint16_t> screen = filled_screen(marker);
    score_blit(screen.data(), mask.data(), 4, 2, 10, 20);
    std::set<pixel> white_pixels;
    for (int y = 0; y < screen_h; y++)
        for (int x = 0; x < screen_w; x++)
            if (at(screen, x, y) != marker) {
                EXPECT_EQ(at(screen, x, y), white);
                white_pixels.insert({x, y});
            }
    EXPECT_EQ(white_pixels, (std::set<pixel>{{11, 20}, {13, 20}, {10, 21}}));

    // Up to the screen's last row and column.
    std::vector<uint8_t> full(3 * 2, 1);
    screen = filled_screen(marker);
    score_blit(screen.data(), full.data(), 3, 2, 147, 118);
    EXPECT_EQ(at(screen, 149, 119), white);
    EXPECT_EQ(at(screen, 147, 118), white);
    EXPECT_EQ(at(screen, 146, 118), marker);
}
