// The fast enlargement, conversion, background copy and stroke simulation give what the plain
// loops give.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "physics/ballistics.h"
#include "physics/strike.h"
#include "physics/world.h"
#include "render/compose.h"
#include "render/pictures.h"
#include "render/screen.h"
#include "support/noisy_surface.h"
#include "support/present_reference.h"

namespace
{

std::mt19937 random_bits(20240601);

} // namespace

TEST(FastPaths, ScaleWritesWhatThePlainLoopWrites)
{
    // The game's call, then shapes whose rows do not end on a block of the
    // fast loop, single rows and columns, other factors and nothing at all.
    struct {
        uint16_t rows, cols;
        int factor;
    } cases[] = {
        {120, 150, 4}, {120, 149, 4}, {1, 150, 4},    {120, 1, 4}, {7, 33, 4},
        {120, 150, 1}, {60, 75, 2},   {40, 50, 3},    {24, 30, 5}, {0, 150, 4},
        {120, 0, 4},   {120, 150, 0}, {120, 150, -2},
    };
    for (auto c : cases) {
        std::vector<uint16_t> screen = random_values<uint16_t>(random_bits, screen_w * screen_h);
        // Room for the largest enlargement; the same noise in both.
        size_t room = static_cast<size_t>(screen_w) * 5 * screen_h * 5;
        std::vector<uint16_t> plain = random_values<uint16_t>(random_bits, room);
        std::vector<uint16_t> fast = plain;
        scale_reference(screen.data(), plain.data(), c.rows, c.cols, c.factor);
        scale(screen.data(), fast.data(), c.rows, c.cols, c.factor);
        EXPECT_TRUE(fast == plain) << c.rows << " x " << c.cols << " by " << c.factor;
    }
}

TEST(FastPaths, ConversionWritesWhatThePlainLoopWrites)
{
    // The game's surface, rows with room after them, rows that do not start
    // on a whole word (the pitch or the surface's start is odd), and widths
    // and heights that do not fill a block of the fast loop.
    struct {
        size_t offset;
        uint16_t pitch, width, height;
    } cases[] = {
        {0, 2400, 600, 480}, {0, 2464, 600, 480}, {0, 2404, 600, 480}, {0, 2401, 600, 480},
        {1, 2400, 600, 480}, {2, 2402, 600, 480}, {0, 2400, 599, 480}, {0, 2400, 17, 3},
        {0, 2400, 1, 1},     {0, 2400, 600, 1},   {0, 2400, 0, 480},   {0, 2400, 600, 0},
    };
    for (auto c : cases) {
        std::vector<uint16_t> src = random_values<uint16_t>(random_bits, window_w * window_h);
        std::vector<uint8_t> fill =
            random_values<uint8_t>(random_bits, c.offset + c.pitch * window_h + 8);
        noisy_surface plain(fill, c.offset, c.pitch), fast(fill, c.offset, c.pitch);
        surf_array_o_reference(plain.view, src.data(), c.width, c.height);
        surf_array_o(fast.view, src.data(), c.width, c.height);
        EXPECT_TRUE(fast.bytes == plain.bytes)
            << "offset " << c.offset << " pitch " << c.pitch << " " << c.width << " x " << c.height;
    }
}

TEST(FastPaths, WholeFramesOfRandomScreens)
{
    // Presentation as the frame does it: enlarge, then convert, into a
    // surface that already holds an older frame's bytes.
    std::vector<uint8_t> fill = random_values<uint8_t>(random_bits, 2400 * window_h);
    noisy_surface plain(fill, 0, 2400), fast(fill, 0, 2400);
    std::vector<uint16_t> plain_scaled(window_w * window_h), fast_scaled(window_w * window_h);
    for (int frame = 0; frame < 4; frame++) {
        std::vector<uint16_t> screen = random_values<uint16_t>(random_bits, screen_w * screen_h);
        scale_reference(screen.data(), plain_scaled.data(), screen_h, screen_w, screen_scale);
        surf_array_o_reference(plain.view, plain_scaled.data(), window_w, window_h);
        scale(screen.data(), fast_scaled.data(), screen_h, screen_w, screen_scale);
        surf_array_o(fast.view, fast_scaled.data(), window_w, window_h);
        ASSERT_TRUE(fast_scaled == plain_scaled) << "frame " << frame;
        ASSERT_TRUE(fast.bytes == plain.bytes) << "frame " << frame;
    }
}

TEST(FastPaths, BackgroundCopiesEveryPixelItCovers)
{
    // Against the plain statement, pixel by pixel: screen pixel (x, y) shows
    // picture pixel (x - 75 + w / 2, y - 60 + h / 2) where there is one, and
    // keeps what it had elsewhere.  Sizes odd and even, smaller and larger
    // than the screen, and rows that do not fill a block of the fast copy.
    struct {
        uint16_t width, height;
    } cases[] = {{150, 120}, {100, 80}, {200, 150}, {151, 121}, {33, 7}, {1, 1}, {149, 240}};
    for (auto c : cases) {
        std::vector<uint32_t> words =
            random_values<uint32_t>(random_bits, size_t{c.width} * c.height);
        image picture{words.data(), c.width, c.height};
        std::vector<uint16_t> before = random_values<uint16_t>(random_bits, screen_w * screen_h);
        std::vector<uint16_t> expected = before;
        for (int y = 0; y < screen_h; y++)
            for (int x = 0; x < screen_w; x++) {
                int px = x - 75 + (c.width >> 1), py = y - 60 + (c.height >> 1);
                if (px >= 0 && px < c.width && py >= 0 && py < c.height)
                    expected[y * screen_w + x] =
                        static_cast<uint16_t>(words[static_cast<size_t>(py) * c.width + px] >> 16);
            }
        std::vector<uint16_t> screen = before;
        draw_background(screen.data(), &picture);
        EXPECT_TRUE(screen == expected) << c.width << " x " << c.height;
    }
}

TEST(FastPaths, StrokeSimulationIsTheBallsFlightStep)
{
    // A table stroke flown the plain way, with the ball's own flight step on
    // two components, and its heights worked out as the table defines them,
    // against ballistic_test over the table's whole range of speeds, slopes
    // and distances (and a little beyond).
    auto plain = [](int32_t s, int32_t o, int32_t D) {
        int32_t u = dir_norm(o);
        int32_t vel[2] = {(s * o) / u, (s * 256) / u};
        int32_t x = 0, y = 0, half = D >> 1, mid = 0;
        for (;;) {
            int32_t pos[2] = {y, x};
            flight_step(1320, 2, vel, pos);
            int32_t dx = pos[1] - x, dy = pos[0] - y;
            if (x < half && half <= pos[1])
                mid = y + (((((half - x) << 16) / dx) * dy) >> 16);
            if (pos[1] >= D)
                return ballistic_result{
                    y + (((((D - x) << 16) / (pos[1] - x)) * (pos[0] - y)) >> 16),
                    static_cast<int16_t>(mid)};
            x = pos[1];
            y = pos[0];
        }
    };
    for (int32_t s = 1600; s <= 36480 + 1000; s += 997)
        for (int32_t o = -72; o <= 508; o += 4 * 7)
            for (int32_t D = 5504; D <= 6496 + 64; D += 32 * 5) {
                ballistic_result want = plain(s, o, D), got = ballistic_test(s, o, D);
                ASSERT_EQ(got.height, want.height) << s << " " << o << " " << D;
                ASSERT_EQ(got.mid_height, want.mid_height) << s << " " << o << " " << D;
            }
}
