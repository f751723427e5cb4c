// The partial presentation: only what changed is enlarged, converted and sent, and the window
// ends up holding exactly what a whole presentation writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "game/game.h"
#include "game/keyboard.h"
#include "physics/world.h"
#include "render/compose.h"
#include "render/pictures.h"
#include "render/screen.h"
#include "support/lut_fixture.h"
#include "support/noisy_surface.h"
#include "support/whole_present.h"

namespace
{

std::mt19937 random_bits(1717);

// Noise for a window of that layout.
std::vector<uint8_t> window_noise(size_t offset, int32_t pitch)
{
    return random_values<uint8_t>(random_bits, offset + static_cast<size_t>(pitch) * window_h + 16);
}

// The whole presentation, the way every frame was shown before: enlarge, then convert.
void present_whole(surface_view s, const uint16_t *screen16)
{
    std::vector<uint16_t> scaled(window_w * window_h);
    scale(screen16, scaled.data(), screen_h, screen_w, screen_scale);
    surf_array_o(s, scaled.data(), window_w, window_h);
}

// Surfaces of other sizes than the window a plain start opens: factors 1, 4
// and 7 with and without margins, and full screens; rows with room after
// them that do not start on a whole word.
struct surface_case {
    const char *what;
    screen_place place;
    size_t offset;
    int32_t pitch;
};
const surface_case other_surfaces[] = {
    {"the smallest window, factor 1", {1, 0, 0, 150, 120}, 1, 150 * 4 + 12},
    {"factor 1 with margins", {1, 5, 90, 161, 300}, 2, 161 * 4 + 2},
    {"the plain start's factor 4 with margins", {4, 20, 0, 640, 480}, 0, 640 * 4},
    {"factor 7, odd margins", {7, 6, 5, 1063, 851}, 3, 1063 * 4 + 8},
    {"a full-HD screen, factor 9", {9, 285, 0, 1920, 1080}, 0, 1920 * 4},
};

std::vector<uint8_t> surface_noise(const surface_case &c)
{
    return random_values<uint8_t>(random_bits,
                                  c.offset + static_cast<size_t>(c.pitch) * c.place.h + 16);
}

bool inside(screen_rect r, int x, int y)
{
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// What is wrong with the rectangles found between two frames: one that does
// not lie within the screen or is empty, or a pixel that differs and lies in
// none.  Empty when nothing is.
std::string misses(const screen_changes &c, const uint16_t *before, const uint16_t *after)
{
    if (c.count < 0 || c.count > max_changed_rects)
        return "count " + std::to_string(c.count);
    for (int i = 0; i < c.count; i++) {
        screen_rect r = c.rects[i];
        if (r.x < 0 || r.y < 0 || r.w <= 0 || r.h <= 0 || r.x + r.w > screen_w ||
            r.y + r.h > screen_h)
            return "rectangle " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                   std::to_string(r.w) + "x" + std::to_string(r.h) + " is not within the screen";
    }
    for (int y = 0; y < screen_h; y++)
        for (int x = 0; x < screen_w; x++) {
            if (before[y * screen_w + x] == after[y * screen_w + x])
                continue;
            bool covered = false;
            for (int i = 0; i < c.count; i++)
                covered = covered || inside(c.rects[i], x, y);
            if (!covered)
                return "pixel " + std::to_string(x) + "," + std::to_string(y) +
                       " changed, uncovered";
        }
    return "";
}

int covered_pixels(const screen_changes &c)
{
    int sum = 0;
    for (int i = 0; i < c.count; i++)
        sum += c.rects[i].w * c.rects[i].h;
    return sum;
}

// The game's own pictures, read from its data folder.
struct game_pictures {
    pictures pics{};
    bool loaded = false;

    game_pictures()
    {
        char here[4096];
        if (getcwd(here, sizeof here) && chdir(SOFTCOURT_SOURCE_DIR "/data") == 0) {
            loaded = load_pictures(&pics);
            if (chdir(here) != 0)
                loaded = false;
        }
    }
    ~game_pictures()
    {
        if (loaded)
            free_pictures(&pics);
    }
};

// A frame of a rally in the middle of the court, painted with the game's
// pictures.
std::vector<uint16_t> rally_frame(const game_pictures &p, const score &sc)
{
    box b1 = box_start(1, 100), b2 = box_start(2, 160);
    struct ball bl = ball_start();
    bl.x = 500, bl.y = 1200, bl.z = -400;
    std::vector<uint16_t> screen(screen_w * screen_h);
    compose_frame(screen.data(), &p.pics, &sc, b1, b2, bl);
    return screen;
}

} // namespace

TEST(PartialPresent, RectangleGoesWhereTheWholePresentationPutsIt)
{
    // Rectangles at the corners and edges, one pixel, one row, one column,
    // odd sizes and the whole screen, on surfaces whose rows start on a whole
    // word, or not, or have room after them.  Against a whole presentation
    // whose bytes are taken inside the rectangle's window pixels only.
    screen_rect rects[] = {
        {0, 0, 1, 1},    {149, 0, 1, 1},  {0, 119, 1, 1}, {149, 119, 1, 1},   {0, 0, 150, 120},
        {0, 57, 150, 1}, {73, 0, 1, 120}, {3, 5, 17, 9},  {131, 101, 19, 19},
    };
    struct {
        size_t offset;
        int32_t pitch;
    } layouts[] = {{0, 2400}, {0, 2464}, {1, 2401}, {2, 2402}};
    std::vector<uint16_t> screen = random_values<uint16_t>(random_bits, screen_w * screen_h);
    for (auto l : layouts) {
        std::vector<uint8_t> noise = window_noise(l.offset, l.pitch);
        noisy_surface whole(noise, l.offset, l.pitch);
        present_whole(whole.view, screen.data());
        for (screen_rect r : rects) {
            noisy_surface part(noise, l.offset, l.pitch);
            scale_rect_o(part.view, window_place, screen.data(), r);
            std::vector<uint8_t> expected = noise;
            for (int y = r.y * 4; y < (r.y + r.h) * 4; y++)
                for (int x = r.x * 4; x < (r.x + r.w) * 4; x++)
                    for (int b = 0; b < 4; b++) {
                        size_t at = l.offset + static_cast<size_t>(y) * l.pitch + 4 * x + b;
                        expected[at] = whole.bytes[at];
                    }
            EXPECT_TRUE(part.bytes == expected)
                << "rectangle " << r.x << "," << r.y << " " << r.w << "x" << r.h << " pitch "
                << l.pitch << " offset " << l.offset;
        }
        for (screen_rect empty : {screen_rect{5, 5, 0, 3}, screen_rect{5, 5, 3, 0},
                                  screen_rect{5, 5, -2, 3}, screen_rect{5, 5, 3, -1}}) {
            noisy_surface part(noise, l.offset, l.pitch);
            scale_rect_o(part.view, window_place, screen.data(), empty);
            EXPECT_TRUE(part.bytes == noise) << "an empty rectangle writes nothing";
        }
    }
}

// Frames that differ from the one shown in chosen ways: the rectangles found
// cover every changed pixel and lie within the screen, the surface then
// holds what a whole presentation writes (checked in window pixels: every
// window pixel that a whole presentation changes lies in a rectangle), and
// where the answer is known it is found exactly.
TEST(PartialPresent, ChosenChanges)
{
    game_pictures p;
    ASSERT_TRUE(p.loaded);
    score sc{};
    sc.points[0] = 2, sc.games[1] = 3;
    const std::vector<uint16_t> shown = rally_frame(p, sc);

    auto with_pixels = [&](std::vector<std::pair<int, int>> pixels) {
        std::vector<uint16_t> s = shown;
        for (auto [x, y] : pixels)
            s[y * screen_w + x] ^= 0x0821; // a little of each colour
        return s;
    };
    score next = sc;
    next.points[0] = 3;                       // box 1 wins a point: 30 becomes 40 on the board
    std::vector<uint16_t> every_fifth(shown); // scattered over the whole screen
    for (int y = 0; y < screen_h; y += 5)
        for (int x = (y * 7) % 13; x < screen_w; x += 13)
            every_fifth[y * screen_w + x] ^= 0xffff;

    // More changes apart than are followed one by one: the last of them at
    // the far corner.
    std::vector<std::pair<int, int>> crowd;
    for (int i = 0; i < 32; i++)
        crowd.push_back({10 * (i % 15), 10 * (i / 15)});
    crowd.push_back({149, 119});

    struct {
        const char *what;
        std::vector<uint16_t> frame;
        std::vector<screen_rect> exactly; // when known; empty: any that cover
        int most_pixels;                  // that the rectangles may cover together
    } cases[] = {
        {"nothing", shown, {}, 0},
        {"everything",
         random_values<uint16_t>(random_bits, screen_w * screen_h),
         {},
         screen_w * screen_h},
        {"top left pixel", with_pixels({{0, 0}}), {{0, 0, 1, 1}}, 1},
        {"top right pixel", with_pixels({{149, 0}}), {{149, 0, 1, 1}}, 1},
        {"bottom left pixel", with_pixels({{0, 119}}), {{0, 119, 1, 1}}, 1},
        {"bottom right pixel", with_pixels({{149, 119}}), {{149, 119, 1, 1}}, 1},
        {"two far corners", with_pixels({{0, 0}, {149, 119}}), {{0, 0, 1, 1}, {149, 119, 1, 1}}, 2},
        {"a block", with_pixels({{40, 50}, {44, 50}, {40, 56}, {44, 56}}), {{40, 50, 5, 7}}, 35},
        {"the score board alone", rally_frame(p, next), {}, 20 * 20},
        {"scattered changes", every_fifth, {}, screen_w * screen_h},
        {"too many apart", with_pixels(crowd), {}, screen_w * screen_h},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> noise = window_noise(1, 2404);
        noisy_surface partial(noise, 1, 2404), whole(noise, 1, 2404);
        present_whole(partial.view, shown.data());
        present_whole(whole.view, shown.data());
        const std::vector<uint8_t> before = whole.bytes;
        std::vector<uint16_t> shown16 = shown;

        screen_changes ch =
            present_changes(partial.view, window_place, c.frame.data(), shown16.data(), false);
        present_whole(whole.view, c.frame.data());

        EXPECT_EQ(misses(ch, shown.data(), c.frame.data()), "");
        EXPECT_TRUE(partial.bytes == whole.bytes) << "not what a whole presentation writes";
        EXPECT_TRUE(shown16 == c.frame) << "the copy of what is shown is not the frame";
        EXPECT_LE(covered_pixels(ch), c.most_pixels);
        if (!c.exactly.empty()) {
            ASSERT_EQ(ch.count, static_cast<int>(c.exactly.size()));
            for (screen_rect want : c.exactly) {
                bool found = false;
                for (int i = 0; i < ch.count; i++)
                    found = found || (ch.rects[i].x == want.x && ch.rects[i].y == want.y &&
                                      ch.rects[i].w == want.w && ch.rects[i].h == want.h);
                EXPECT_TRUE(found)
                    << "no rectangle " << want.x << "," << want.y << " " << want.w << "x" << want.h;
            }
        }
        // In the window's own pixels: every pixel a whole presentation
        // changed lies in a rectangle, four times as large.
        for (int y = 0; y < window_h; y++)
            for (int x = 0; x < window_w; x++) {
                size_t at = 1 + static_cast<size_t>(y) * 2404 + 4 * x;
                if (memcmp(&before[at], &whole.bytes[at], 4) == 0)
                    continue;
                bool covered = false;
                for (int i = 0; i < ch.count; i++)
                    covered = covered || inside(ch.rects[i], x / 4, y / 4);
                ASSERT_TRUE(covered) << "window pixel " << x << "," << y;
            }
    }
}

// The frame the window shows first, and after it was exposed, is presented
// whole: all of it is sent, even where the copy of what is shown agrees.
TEST(PartialPresent, WholeFramesSendEverything)
{
    std::vector<uint16_t> screen = random_values<uint16_t>(random_bits, screen_w * screen_h);
    std::vector<uint16_t> shown16 = screen; // as if already shown: whole must not care
    std::vector<uint8_t> noise = window_noise(0, 2400);
    noisy_surface partial(noise, 0, 2400), whole(noise, 0, 2400);
    screen_changes ch =
        present_changes(partial.view, window_place, screen.data(), shown16.data(), true);
    present_whole(whole.view, screen.data());
    ASSERT_EQ(ch.count, 1);
    EXPECT_EQ(ch.rects[0].x, 0);
    EXPECT_EQ(ch.rects[0].y, 0);
    EXPECT_EQ(ch.rects[0].w, screen_w);
    EXPECT_EQ(ch.rects[0].h, screen_h);
    EXPECT_TRUE(partial.bytes == whole.bytes);
}

// Long random play through the game's own frame: computer against computer,
// with keys pressed and released at random for both sides (hand-overs,
// crawls, jumps, slow motion) and random time steps.  After every frame the
// partially presented window holds byte for byte what a whole presentation
// writes, the rectangles cover every change, and the frames of a rally send
// only a small part of the window.
TEST(PartialPresent, LongRandomPlayMatchesWholePresentation)
{
    game_pictures p;
    ASSERT_TRUE(p.loaded);
    use_generated_table();
    std::mt19937 rng(20240617);
    game g;
    game_setup(&g, 1000);
    g.box2.cpu = 1;

    std::vector<uint16_t> screen(screen_w * screen_h), shown16(screen_w * screen_h);
    std::vector<uint16_t> before(screen_w * screen_h);
    std::vector<uint8_t> noise = window_noise(2, 2464);
    noisy_surface partial(noise, 2, 2464), whole(noise, 2, 2464);
    const int keys[] = {key_x, key_v, key_c, key_u, key_kp1, key_kp3, key_kp2, key_i, key_d};
    bool held[sizeof keys / sizeof *keys] = {};

    const int frames = 4000;
    int64_t sent = 0, points = 0;
    uint32_t now = 1000;
    for (int f = 0; f < frames; f++) {
        // Now and then a key changes: pressed if it was up, let go if down.
        if (rng() % 8 == 0) {
            size_t k = rng() % (sizeof keys / sizeof *keys);
            held[k] = !held[k];
            key_event(&g, held[k], keys[k]);
        }
        now += 15 + rng() % 36;
        before = screen;
        frame_report r;
        game_frame(&g, now, keys_commands(&g), {screen.data(), &p.pics, nullptr}, &r);
        ASSERT_GT(r.V, 0);
        points += r.events.point_to >= 0;

        // The first frame, and every so often one after an exposure, whole.
        bool show_whole = f == 0 || rng() % 500 == 0;
        screen_changes ch =
            present_changes(partial.view, window_place, screen.data(), shown16.data(), show_whole);
        present_whole(whole.view, screen.data());
        ASSERT_TRUE(partial.bytes == whole.bytes) << "frame " << f;
        ASSERT_TRUE(shown16 == screen) << "frame " << f;
        if (!show_whole) {
            ASSERT_EQ(misses(ch, before.data(), screen.data()), "") << "frame " << f;
            sent += covered_pixels(ch);
        }
    }
    EXPECT_GT(points, 0) << "the play went on";
    // The court, the lawn and the board stay: on average a frame sends less
    // than a tenth of the window.
    EXPECT_LT(sent / frames, screen_w * screen_h / 10);
}

// Each surface case is where place_screen puts the picture in it.
TEST(PartialPresent, SurfaceCasesArePlacedAsTheGamePlacesThem)
{
    for (const surface_case &c : other_surfaces) {
        screen_place p = place_screen(c.place.w, c.place.h);
        EXPECT_TRUE(p.factor == c.place.factor && p.x == c.place.x && p.y == c.place.y) << c.what;
    }
}

// A whole presentation at any place writes what scale and surf_array_o
// write at that factor, the margins black, and nothing past a row's end.
TEST(PartialPresent, WholeAtAnyFactorIsScaleAndConversionThere)
{
    std::vector<uint16_t> screen = random_values<uint16_t>(random_bits, screen_w * screen_h);
    for (const surface_case &c : other_surfaces) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> noise = surface_noise(c);
        noisy_surface presented(noise, c.offset, c.pitch), plain(noise, c.offset, c.pitch);
        std::vector<uint16_t> shown16(screen_w * screen_h);
        screen_changes ch =
            present_changes(presented.view, c.place, screen.data(), shown16.data(), true);
        present_whole_at(plain.view, c.place, screen.data());
        EXPECT_TRUE(presented.bytes == plain.bytes);
        EXPECT_TRUE(shown16 == screen);
        ASSERT_EQ(ch.count, 1);
        EXPECT_EQ(ch.rects[0].w, screen_w);
        EXPECT_EQ(ch.rects[0].h, screen_h);
    }
}

// A rectangle at any place goes where the whole presentation puts it, and
// nothing outside it is written: not the margins, not the rest of the
// picture.
TEST(PartialPresent, RectangleAtAnyFactorGoesWhereTheWholePresentationPutsIt)
{
    screen_rect rects[] = {
        {0, 0, 1, 1},    {149, 0, 1, 1},  {0, 119, 1, 1},     {149, 119, 1, 1},
        {0, 57, 150, 1}, {73, 0, 1, 120}, {131, 101, 19, 19}, {3, 5, 17, 9},
    };
    std::vector<uint16_t> screen = random_values<uint16_t>(random_bits, screen_w * screen_h);
    for (const surface_case &c : other_surfaces) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> noise = surface_noise(c);
        noisy_surface whole(noise, c.offset, c.pitch);
        present_whole_at(whole.view, c.place, screen.data());
        int f = c.place.factor;
        for (screen_rect r : rects) {
            noisy_surface part(noise, c.offset, c.pitch);
            scale_rect_o(part.view, c.place, screen.data(), r);
            std::vector<uint8_t> expected = noise;
            for (int y = c.place.y + r.y * f; y < c.place.y + (r.y + r.h) * f; y++)
                for (int x = c.place.x + r.x * f; x < c.place.x + (r.x + r.w) * f; x++) {
                    size_t at = c.offset + static_cast<size_t>(y) * c.pitch + 4 * x;
                    memcpy(&expected[at], &whole.bytes[at], 4);
                }
            EXPECT_TRUE(part.bytes == expected)
                << "rectangle " << r.x << "," << r.y << " " << r.w << "x" << r.h;
        }
    }
}

// At a large factor a row is enlarged in many pieces: a row of the picture
// at factor 100 (a screen 15000 pixels wide) is still what scale and
// surf_array_o write.
TEST(PartialPresent, RowAtALargeFactor)
{
    const int f = 100, pitch = screen_w * f * 4 + 4;
    std::vector<uint16_t> screen = random_values<uint16_t>(random_bits, screen_w * screen_h);
    std::vector<uint8_t> noise =
        random_values<uint8_t>(random_bits, static_cast<size_t>(pitch) * f);
    // Only the rows of the picture's first row are there: nothing else is written.
    noisy_surface part(noise, 0, pitch), plain(noise, 0, pitch);
    scale_rect_o(part.view, {f, 0, 0, screen_w * f, screen_h * f}, screen.data(),
                 {0, 0, screen_w, 1});
    std::vector<uint16_t> scaled(static_cast<size_t>(screen_w) * f * f);
    scale(screen.data(), scaled.data(), 1, screen_w, f);
    surf_array_o(plain.view, scaled.data(), screen_w * f, f);
    EXPECT_TRUE(part.bytes == plain.bytes);
}

// Play through the game's own frame, presented in part at each place: after
// every frame the surface holds byte for byte what the whole
// presentation writes at that factor, margins and all.
TEST(PartialPresent, PlayAtAnyFactorMatchesWholePresentation)
{
    game_pictures p;
    ASSERT_TRUE(p.loaded);
    use_generated_table();
    for (const surface_case &c : other_surfaces) {
        SCOPED_TRACE(c.what);
        std::mt19937 rng(4711);
        game g;
        game_setup(&g, 1000);
        g.box2.cpu = 1;
        std::vector<uint16_t> screen(screen_w * screen_h), shown16(screen_w * screen_h);
        std::vector<uint8_t> noise = surface_noise(c);
        noisy_surface partial(noise, c.offset, c.pitch), whole(noise, c.offset, c.pitch);
        uint32_t now = 1000;
        int points = 0;
        for (int f = 0; f < 400; f++) {
            now += 15 + rng() % 36;
            frame_report r;
            game_frame(&g, now, keys_commands(&g), {screen.data(), &p.pics, nullptr}, &r);
            points += r.events.point_to >= 0;
            present_changes(partial.view, c.place, screen.data(), shown16.data(), f == 0);
            present_whole_at(whole.view, c.place, screen.data());
            ASSERT_TRUE(partial.bytes == whole.bytes) << "frame " << f;
        }
        EXPECT_GT(points + static_cast<int>(g.ball.x != 0), 0) << "the play went on";
    }
}
