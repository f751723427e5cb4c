// Players as shaded solids, their shadows, and the ball's shadow, pixel for pixel.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "physics/world.h"
#include "render/box_draw.h"
#include "render/screen.h"

namespace
{

using pixel = std::pair<int, int>;
constexpr uint16_t marker = 0x1234;

std::vector<uint16_t> filled_screen(uint16_t colour)
{
    return std::vector<uint16_t>(screen_w * screen_h, colour);
}

std::set<pixel> changed(const std::vector<uint16_t> &screen, uint16_t background)
{
    std::set<pixel> out;
    for (int y = 0; y < screen_h; y++)
        for (int x = 0; x < screen_w; x++)
            if (screen[y * screen_w + x] != background)
                out.insert({x, y});
    return out;
}

uint16_t at(const std::vector<uint16_t> &screen, int x, int y)
{
    return screen[y * screen_w + x];
}

// The same box moved so that its picture moves by whole pixels: 64 less in
// x and 64 more in z is 2 columns right, 64 more in both is 1 row down.
box moved(box b, int columns2, int rows)
{
    int32_t dx = -64 * columns2 + 64 * rows, dz = 64 * columns2 + 64 * rows;
    b.x_min += dx, b.x_max += dx, b.z_min += dz, b.z_max += dz;
    return b;
}

box flat_colours(box b)
{
    b.colours[0] = 0x1111, b.colours[1] = 0x2222, b.colours[2] = 0x3333;
    return b;
}

} // namespace

TEST(BoxDraw, StartPositionsCoverTheirRectangles)
{
    struct {
        uint8_t id;
        int left, right, top, bottom;
    } cases[] = {
        {1, 19, 37, 49, 63},
        {2, 112, 130, 96, 110},
    };
    for (auto c : cases) {
        std::vector<uint16_t> screen = filled_screen(marker);
        draw_box(screen.data(), box_start(c.id, 0));
        std::set<pixel> px = changed(screen, marker);
        ASSERT_FALSE(px.empty());
        int left = 999, right = -1, top = 999, bottom = -1;
        for (pixel p : px) {
            left = std::min(left, p.first), right = std::max(right, p.first);
            top = std::min(top, p.second), bottom = std::max(bottom, p.second);
        }
        EXPECT_EQ(left, c.left) << "box " << int(c.id);
        EXPECT_EQ(right, c.right);
        EXPECT_EQ(top, c.top);
        EXPECT_EQ(bottom, c.bottom);
    }
}

// Box 1 at its start: the nearest top corner lights up white, the outline
// corners are black, each face shows its own colour inside.
TEST(BoxDraw, FacesEdgesAndCorners)
{
    std::vector<uint16_t> screen = filled_screen(marker);
    draw_box(screen.data(), flat_colours(box_start(1, 0)));
    struct {
        int x, y;
        uint16_t colour;
    } cases[] = {
        {24, 58, white},  // (X1, Y1, Z1), where the three white edges meet
        {24, 63, black},  // (X1, Y0, Z1)
        {19, 61, black},  // (X1, Y0, Z0)
        {19, 56, black},  // (X1, Y1, Z0)
        {32, 49, black},  // (X0, Y1, Z0)
        {37, 52, black},  // (X0, Y1, Z1)
        {37, 57, black},  // (X0, Y0, Z1)
        {21, 59, 0x1111}, // inside the side at X1
        {31, 57, 0x2222}, // inside the side at Z1
        {28, 53, 0x3333}, // inside the top
    };
    for (auto c : cases)
        EXPECT_EQ(at(screen, c.x, c.y), c.colour) << c.x << "," << c.y;
}

// A box partly off any edge of the screen draws exactly its on-screen
// pixels, and so does its shadow: the same as the whole box moved back,
// pixel for pixel.
TEST(BoxDraw, OffTheScreenOnlyTheVisiblePixels)
{
    box whole = flat_colours(box_start(1, 0));
    whole.y_min = 192, whole.y_max = 192 + volume_law(832); // lifted, so the shadow is apart
    whole = moved(whole, 20, 10);
    struct {
        int columns2, rows;
    } cases[] = {{55, 0}, {-17, 0}, {0, 50}, {0, -62}, {-17, -62}, {55, 50}, {100, 0}, {0, 200}};
    for (auto draw : {draw_box, box_shadow}) {
        std::vector<uint16_t> reference = filled_screen(marker);
        draw(reference.data(), whole);
        ASSERT_EQ(changed(reference, marker).size() > 0, true);
        for (auto c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "moved " << 2 * c.columns2 << " columns, " << c.rows << " rows");
            std::vector<uint16_t> screen = filled_screen(marker);
            draw(screen.data(), moved(whole, c.columns2, c.rows));
            for (int y = 0; y < screen_h; y++) {
                for (int x = 0; x < screen_w; x++) {
                    int rx = x - 2 * c.columns2, ry = y - c.rows;
                    bool inside = rx >= 0 && rx < screen_w && ry >= 0 && ry < screen_h;
                    ASSERT_EQ(at(screen, x, y), inside ? at(reference, rx, ry) : marker)
                        << x << "," << y;
                }
            }
        }
    }
}

TEST(BoxDraw, ShadowTone)
{
    EXPECT_EQ(shadow_tone(0xffff), 0xa534);
    EXPECT_EQ(shadow_tone(0x0000), 0x0000);
    EXPECT_EQ(shadow_tone(0xf800), 0xa000);
    EXPECT_EQ(shadow_tone(0x07e0), 0x0520);
    EXPECT_EQ(shadow_tone(0x001f), 0x0014);
    // The same tone worked on the packed value, for every colour.
    for (uint32_t p = 0; p <= 0xffff; p++) {
        uint32_t packed = (((p >> 11) * 1360) & 0x1ff800) |
                          (((((p & 0x7e0) >> 3) * 85) >> 4) & 0x7e0) |
                          ((((p & 0x1f) * 8) * 85) >> 10);
        ASSERT_EQ(shadow_tone(static_cast<uint16_t>(p)), packed) << std::hex << p;
    }
}

TEST(BoxShadow, StartPositionOfBox1)
{
    std::vector<uint16_t> screen = filled_screen(white);
    box_shadow(screen.data(), box_start(1, 0));
    std::set<pixel> dark = changed(screen, white);
    EXPECT_EQ(dark.size(), 102u);
    for (pixel p : dark)
        EXPECT_EQ(at(screen, p.first, p.second), 0xa534);
    for (pixel corner : {pixel{21, 65}, pixel{16, 62}, pixel{32, 54}, pixel{37, 57}})
        EXPECT_TRUE(dark.count(corner)) << corner.first << "," << corner.second;
}

// The light slants along +x: a lifted box's shadow starts y_min / 2 further
// along x and ends y_max / 2 further, like a flat box standing there.
TEST(BoxShadow, LiftedBoxCastsItsShadowFurtherAlong)
{
    box lifted = box_start(1, 0);
    lifted.y_min = 640, lifted.y_max = 960;
    box flat = box_start(1, 0);
    flat.x_min = -416 + 320, flat.x_max = 416 + 480, flat.y_min = 0, flat.y_max = 0;
    std::vector<uint16_t> a = filled_screen(white), b = filled_screen(white);
    box_shadow(a.data(), lifted);
    box_shadow(b.data(), flat);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(changed(a, white).empty());
}

TEST(BoxShadow, OverlappingShadowsDarkenTwice)
{
    std::vector<uint16_t> once = filled_screen(white), twice = filled_screen(white);
    box_shadow(once.data(), box_start(1, 0));
    box_shadow(twice.data(), box_start(1, 0));
    box_shadow(twice.data(), box_start(1, 0));
    for (pixel p : changed(once, white))
        EXPECT_EQ(at(twice, p.first, p.second), shadow_tone(0xa534));
    EXPECT_EQ(changed(once, white), changed(twice, white));
}

// The ball's shadow: two pixels left of and on the column under the ball,
// toned from the background picture, whatever the screen holds and however
// high the ball flies.
TEST(BallShadow, ColumnsRowsAndTone)
{
    std::vector<uint32_t> background(screen_w * screen_h); // exactly the size it may read
    for (size_t i = 0; i < background.size(); i++)
        background[i] = static_cast<uint32_t>((i * 2654435761u) & 0xffff0000u);
    background[40 * screen_w + 60] = 0xffff0000u; // white
    background[40 * screen_w + 61] = 0x00000000u; // black

    struct {
        int c, r;
        std::vector<int> columns;
    } cases[] = {
        {61, 40, {60, 61}}, {0, 10, {0}},        {150, 10, {149}}, {151, 10, {}}, {-1, 10, {}},
        {75, 0, {74, 75}},  {75, 119, {74, 75}}, {75, -1, {}},     {75, 120, {}}, {1, 119, {0, 1}},
    };
    for (auto c : cases) {
        // The ground point whose projection is (c, r): x and z even, so halving is exact.
        int32_t x = 64 * c.r - 32 * c.c - 2896, z = 64 * c.r + 32 * c.c - 7664;
        for (int32_t y : {0, 5000}) {
            SCOPED_TRACE(testing::Message()
                         << "column " << c.c << " row " << c.r << " height " << y);
            ball bl = ball_start();
            bl.x = x, bl.y = y, bl.z = z;
            std::vector<uint16_t> screen = filled_screen(marker);
            ball_shadow(screen.data(), background.data(), bl);
            std::set<pixel> expect;
            for (int col : c.columns)
                expect.insert({col, c.r});
            ASSERT_EQ(changed(screen, marker), expect);
            for (pixel p : expect)
                EXPECT_EQ(at(screen, p.first, p.second),
                          shadow_tone(static_cast<uint16_t>(
                              background[p.second * screen_w + p.first] >> 16)));
        }
    }
    // A white background pixel shows as 0xa534, a black one stays black.
    ball bl = ball_start();
    bl.x = 64 * 40 - 32 * 61 - 2896, bl.y = 0, bl.z = 64 * 40 + 32 * 61 - 7664;
    std::vector<uint16_t> screen = filled_screen(marker);
    ball_shadow(screen.data(), background.data(), bl);
    EXPECT_EQ(at(screen, 60, 40), 0xa534);
    EXPECT_EQ(at(screen, 61, 40), 0x0000);
}
