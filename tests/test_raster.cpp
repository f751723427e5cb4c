// Projection, the line walk with its clipping, spans and polygon fills, pixel for pixel.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "render/raster.h"
#include "render/screen.h"

namespace
{

using pixel = std::pair<int, int>; // column, row
constexpr uint16_t marker = 0x1234;

std::vector<uint16_t> blank_screen()
{
    return std::vector<uint16_t>(screen_w * screen_h, marker);
}

std::set<pixel> painted(const std::vector<uint16_t> &screen, uint16_t colour)
{
    std::set<pixel> out;
    for (int y = 0; y < screen_h; y++)
        for (int x = 0; x < screen_w; x++)
            if (screen[y * screen_w + x] == colour)
                out.insert({x, y});
    return out;
}

int count_not(const std::vector<uint16_t> &screen, uint16_t colour)
{
    int n = 0;
    for (uint16_t p : screen)
        n += p != colour;
    return n;
}

// Sets every row of fa to "nothing recorded".
void reset_spans()
{
    for (int r = 0; r < screen_h; r++) {
        fa[3 + 2 * r] = screen_w;
        fa[4 + 2 * r] = -1;
    }
}

} // namespace

TEST(Raster, Projection)
{
    struct {
        int32_t x, y, z, sx, sy;
    } cases[] = {
        {0, 0, 0, 74, 82},           // the court's origin
        {1, 33, 1, 74, 81},          // x and z are halved before they are added
        {416, 0, -2816, 24, 63},     // box 1's nearest ground corner
        {-416, 0, -3136, 32, 54},    // box 1's hidden corner
        {416, 320, -2816, 24, 58},   // its nearest top corner
        {-1920, 640, 2688, 146, 78}, // the ball at the start
        {4769, 0, 0, -1, 119},       // shifts round towards minus infinity
        {0, 5377, 0, 74, -2},
    };
    for (auto c : cases) {
        int32_t sx = -99, sy = -99;
        coord_conv(c.x, c.y, c.z, &sx, &sy);
        EXPECT_EQ(sx, c.sx) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(sy, c.sy) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(coord_convX(c.x, c.y, c.z), c.sx);
        EXPECT_EQ(coord_convY(c.x, c.y, c.z), c.sy);
    }
}

// draw_line writes exactly the walked pixels that lie on the screen, and
// draw_line_array records the same walk in the spans, rows off the screen
// ignored and columns not clipped.
TEST(Raster, LinesWalkClipAndRecordSpans)
{
    struct {
        int32_t x0, y0, x1, y1;
        std::vector<pixel> walk; // every visited point, on the screen or not
    } cases[] = {
        {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {4, 1, 0, 0, {{4, 1}, {3, 1}, {2, 0}, {1, 0}, {0, 0}}}, // not the mirror of the above
        {7, 7, 7, 7, {{7, 7}}},
        {149, 119, 149, 119, {{149, 119}}},
        {150, 5, 150, 5, {{150, 5}}}, // a single point off the screen
        {147, 3, 152, 3, {{147, 3}, {148, 3}, {149, 3}, {150, 3}, {151, 3}, {152, 3}}},
        {3, 117, 3, 122, {{3, 117}, {3, 118}, {3, 119}, {3, 120}, {3, 121}, {3, 122}}},
        {-2, -1, 3, 2, {{-2, -1}, {-1, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        {10, 20, 8, 14, {{10, 20}, {10, 19}, {9, 18}, {9, 17}, {9, 16}, {8, 15}, {8, 14}}},
        {5, -3, 5, 1, {{5, -3}, {5, -2}, {5, -1}, {5, 0}, {5, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "(" << c.x0 << "," << c.y0 << ") to (" << c.x1 << "," << c.y1 << ")");
        std::set<pixel> on_screen;
        for (pixel p : c.walk)
            if (p.first >= 0 && p.first < screen_w && p.second >= 0 && p.second < screen_h)
                on_screen.insert(p);
        std::vector<uint16_t> screen = blank_screen();
        draw_line(screen.data(), c.x0, c.y0, c.x1, c.y1, 0xffff);
        EXPECT_EQ(painted(screen, 0xffff), on_screen);
        EXPECT_EQ(count_not(screen, marker), static_cast<int>(on_screen.size()));

        reset_spans();
        fa[0] = 1111, fa[1] = 2222, fa[2] = 3333;
        draw_line_array(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(fa[0], 1111); // rows above the screen never reach the header
        EXPECT_EQ(fa[1], 2222);
        EXPECT_EQ(fa[2], 3333);
        for (int r = 0; r < screen_h; r++) {
            int left = screen_w, right = -1;
            for (pixel p : c.walk)
                if (p.second == r) {
                    left = std::min(left, p.first);
                    right = std::max(right, p.first);
                }
            EXPECT_EQ(fa[3 + 2 * r], left) << "row " << r;
            EXPECT_EQ(fa[4 + 2 * r], right) << "row " << r;
        }
    }
}

namespace
{

// The rows of the worked quadrilateral (10, 5), (20, 8), (15, 15), (5, 10),
// from row 5 down.
const int quad_spans[11][2] = {{10, 11}, {9, 14}, {8, 18},  {7, 20},  {6, 19}, {5, 19},
                               {7, 18},  {9, 17}, {11, 16}, {13, 16}, {15, 15}};

} // namespace

// The quadrilateral moved about the screen: rows and columns off the screen
// are clipped and nothing else changes.
TEST(Raster, FillPolygonRowsAndClipping)
{
    struct {
        int dx, dy, first, end;
    } cases[] = {
        {0, 0, 5, 16},      // the worked example
        {0, -10, -5, 6},    // partly above row 0
        {0, 105, 110, 120}, // partly below row 119; end row cut to 120
        {-12, 0, 5, 16},    // partly left of column 0; row 13's span from column -1
        {137, 40, 45, 56},  // partly right of column 149
        {130, 0, 5, 16},    // a span up to column 150, one past the edge: row 8's
        {0, -30, -25, -14}, // wholly above
        {0, 200, 205, 120}, // wholly below
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "moved by " << c.dx << "," << c.dy);
        std::set<pixel> expect;
        for (int k = 0; k < 11; k++)
            for (int x = quad_spans[k][0] + c.dx; x <= quad_spans[k][1] + c.dx; x++) {
                int y = 5 + k + c.dy;
                if (x >= 0 && x < screen_w && y >= 0 && y < screen_h)
                    expect.insert({x, y});
            }
        std::vector<uint16_t> screen = blank_screen();
        fa[2] = 3333;
        fill_polygon(screen.data(), 10 + c.dx, 5 + c.dy, 20 + c.dx, 8 + c.dy, 15 + c.dx, 15 + c.dy,
                     5 + c.dx, 10 + c.dy, 0x0f0f);
        EXPECT_EQ(painted(screen, 0x0f0f), expect);
        EXPECT_EQ(count_not(screen, marker), static_cast<int>(expect.size()));
        EXPECT_EQ(fa[0], c.first);
        EXPECT_EQ(fa[1], c.end);
        EXPECT_EQ(fa[2], 3333);
    }
}

TEST(Raster, FillPolygonOnOnePixel)
{
    for (pixel p : {pixel{0, 0}, pixel{149, 119}, pixel{60, 30}}) {
        std::vector<uint16_t> screen = blank_screen();
        fill_polygon(screen.data(), p.first, p.second, p.first, p.second, p.first, p.second,
                     p.first, p.second, 0xf800);
        EXPECT_EQ(painted(screen, 0xf800), std::set<pixel>{p});
        EXPECT_EQ(count_not(screen, marker), 1);
    }
}

// Rows the previous polygon left behind do not leak into the next one.
TEST(Raster, FillPolygonResetsItsRows)
{
    std::vector<uint16_t> screen = blank_screen();
    fill_polygon(screen.data(), 0, 0, 149, 0, 149, 119, 0, 119, 0x0001); // every row, full width
    screen = blank_screen();
    fill_polygon(screen.data(), 10, 5, 20, 8, 15, 15, 5, 10, 0x0f0f);
    int expect = 0; // the worked example's pixels alone
    for (auto span : quad_spans)
        expect += span[1] - span[0] + 1;
    EXPECT_EQ(count_not(screen, marker), expect);
}
