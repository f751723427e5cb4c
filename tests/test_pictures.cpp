// The game's own pictures, their generator, and the start-up checks that refuse unusable ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "physics/world.h"
#include "png_fixtures.h"
#include "render/compose.h"
#include "render/pictures.h"
#include "render/raster.h"
#include "render/screen.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace
{

// Runs each test inside a fresh copy of data/, as the game's working directory.
class Pictures : public testing::Test
{
  protected:
    void SetUp() override
    {
        dir = scratch_data_copy("pictures");
        home = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override
    {
        fs::current_path(home);
        fs::remove_all(dir);
    }
    std::string dir;
    fs::path home;
};

int lines(const std::string &s)
{
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

bool empty(const pictures &p)
{
    bool none = !p.background.pixels && !p.ball.pixels && !p.ball_alpha.pixels;
    for (const image_mask &m : p.point_pics)
        none = none && !m.pixels;
    for (const image_mask &m : p.digit_pics)
        none = none && !m.pixels;
    return none;
}

// A picture of the given size, mid grey, written over one of the game's files.
void grey_picture(const std::string &name, int width, int height)
{
    ASSERT_TRUE(write_grey_png(name, width, height,
                               std::vector<uint8_t>(static_cast<size_t>(width) * height, 128)));
}

void every(const std::vector<std::string> &names, int width, int height)
{
    for (const std::string &n : names)
        grey_picture(n, width, height);
}

const std::vector<std::string> point_files = {"board/00.png", "board/15.png", "board/30.png",
                                              "board/40.png", "board/a.png"};

std::vector<std::string> digit_files()
{
    std::vector<std::string> out;
    for (int d = 0; d < 10; d++)
        out.push_back("board/" + std::to_string(d) + ".png");
    return out;
}

// The pictures the generator makes, relative to data/.
std::set<std::string> generated_names()
{
    std::set<std::string> names = {"background.png", "ball.png", "ball_alpha.png"};
    for (const std::string &n : point_files)
        names.insert(n);
    for (const std::string &n : digit_files())
        names.insert(n);
    return names;
}

std::set<std::string> pngs_under(const std::string &dir)
{
    std::set<std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".png")
            out.insert(fs::relative(e.path(), dir).string());
    return out;
}

} // namespace

TEST_F(Pictures, TheGamesOwnPicturesLoadAndFitTheirPlaces)
{
    pictures p;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(load_pictures(&p));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ(p.background.width, screen_w);
    EXPECT_EQ(p.background.height, screen_h);

    // A small round ball, opaque in the middle, transparent in the corners,
    // with soft edges; its opacity merged into bits 8..15 of its words.
    ASSERT_EQ(p.ball.width, p.ball_alpha.width);
    ASSERT_EQ(p.ball.height, p.ball_alpha.height);
    EXPECT_GE(p.ball.width, 5);
    EXPECT_LE(p.ball.width, 7);
    EXPECT_EQ(p.ball.width, p.ball.height);
    int w = p.ball.width, soft = 0;
    for (int i = 0; i < w * w; i++) {
        EXPECT_EQ((p.ball.pixels[i] >> 8) & 0xff, p.ball_alpha.pixels[i]) << i;
        EXPECT_EQ(p.ball.pixels[i] & 0xff, 0u);
        soft += p.ball_alpha.pixels[i] > 0 && p.ball_alpha.pixels[i] < 255;
    }
    EXPECT_EQ(p.ball_alpha.pixels[w / 2 * w + w / 2], 255);
    for (int corner : {0, w - 1, w * (w - 1), w * w - 1})
        EXPECT_EQ(p.ball_alpha.pixels[corner], 0);
    EXPECT_GT(soft, 0);

    // The score board's letters: one size per group, inside their places,
    // every one different from the others of its group.
    std::set<std::string> shapes; // each shape's bytes
    for (const image_mask &m : p.point_pics) {
        EXPECT_EQ(m.width, p.point_pics[0].width);
        EXPECT_EQ(m.height, p.point_pics[0].height);
        shapes.insert(std::string(m.pixels, m.pixels + m.width * m.height));
    }
    EXPECT_EQ(shapes.size(), 5u);
    EXPECT_LE(p.point_pics[0].width, 10);
    EXPECT_LE(p.point_pics[0].height, 7);
    shapes.clear();
    for (const image_mask &m : p.digit_pics) {
        EXPECT_EQ(m.width, p.digit_pics[0].width);
        EXPECT_EQ(m.height, p.digit_pics[0].height);
        shapes.insert(std::string(m.pixels, m.pixels + m.width * m.height));
    }
    EXPECT_EQ(shapes.size(), 10u);
    EXPECT_LE(p.digit_pics[0].width, 5);
    EXPECT_LE(p.digit_pics[0].height, 7);

    free_pictures(&p);
    EXPECT_TRUE(empty(p));
}

// The court's lines are where the physics plays, and the board behind the
// white stamps is dark.
TEST_F(Pictures, BackgroundMatchesThePhysicsAndTheBoard)
{
    pictures p;
    ASSERT_TRUE(load_pictures(&p));
    auto colour = [&p](int x, int y) {
        return static_cast<uint16_t>(p.background.pixels[y * 150 + x] >> 16);
    };
    auto whitish = [](uint16_t c) {
        return (c >> 11) >= 26 && ((c >> 5) & 0x3f) >= 52 && (c & 0x1f) >= 26;
    };
    auto dark = [](uint16_t c) {
        return (c >> 11) < 8 && ((c >> 5) & 0x3f) < 16 && (c & 0x1f) < 8;
    };

    // The corners of the court and the middle of each end line, where the
    // players' faces stand (z -2816 and 2816), side lines at x -1024 and 1024.
    for (int32_t x : {-1024, 0, 1024}) {
        for (int32_t z : {-2816, 2816}) {
            int32_t sx, sy;
            coord_conv(x, 0, z, &sx, &sy);
            EXPECT_TRUE(whitish(colour(sx, sy))) << "line at x " << x << ", z " << z;
        }
    }
    // Every pixel a stamp can cover.
    for (int i = 0; i < 2; i++) {
        for (int y = 0; y < board_row_h; y++) {
            for (int x = 0; x < board_point_w; x++)
                EXPECT_TRUE(dark(colour(board_points[i].x + x, board_points[i].y + y)));
            for (int x = 0; x < board_digit_w; x++) {
                EXPECT_TRUE(dark(colour(board_games[i].x + x, board_games[i].y + y)));
                EXPECT_TRUE(dark(colour(board_sets[i].x + x, board_sets[i].y + y)));
            }
        }
    }
    free_pictures(&p);
}

// A picture the game cannot use stops it with one line naming the file and
// the problem; a picture that is only larger than needed is fine.
TEST_F(Pictures, UnusablePicturesAreRefusedWithOneLine)
{
    struct {
        const char *what;
        std::function<void()> spoil;
        const char *line; // the whole line on standard error; nullptr: the pictures load
    } cases[] = {
        {"missing", [] { fs::remove("board/30.png"); },
         "board/30.png: No such file or directory\n"},
        {"not a PNG", [] { write_file("ball.png", "GIF89a, not what we want\n"); },
         "ball.png: not a PNG file\n"},
        {"truncated",
         [] { write_file("background.png", read_file("background.png").substr(0, 300)); },
         "background.png: damaged PNG file (libpng: Read Error)\n"},
        {"narrow background", [] { grey_picture("background.png", 149, 120); },
         "background.png: 149 by 120 pixels is smaller than the 150 by 120 screen\n"},
        {"low background", [] { grey_picture("background.png", 300, 119); },
         "background.png: 300 by 119 pixels is smaller than the 150 by 120 screen\n"},
        {"large background", [] { grey_picture("background.png", 200, 150); }, nullptr},
        {"wide background", [] { grey_picture("background.png", 601, 480); },
         "background.png: 601 by 480 pixels is larger than the game can crop (at most 600 by "
         "480)\n"},
        {"background as large as may be", [] { grey_picture("background.png", 600, 480); },
         nullptr},
        {"ball and alpha differ", [] { grey_picture("ball_alpha.png", 6, 7); },
         "ball.png is 7 by 7 pixels but ball_alpha.png 6 by 7: the ball and its opacity must be "
         "one size\n"},
        {"ball larger than the screen",
         [] {
             every({"ball.png", "ball_alpha.png"}, 150, 121);
         },
         "ball.png: 150 by 121 pixels is larger than the 150 by 120 screen\n"},
        {"one point name differs", [] { grey_picture("board/15.png", 6, 5); },
         "board/15.png: 6 by 5 pixels, but board/00.png is 7 by 5: the point names must all "
         "be one size\n"},
        {"the first point name differs", [] { grey_picture("board/00.png", 6, 5); },
         "board/00.png: 6 by 5 pixels, but board/15.png is 7 by 5: the point names must all "
         "be one size\n"},
        {"point names too wide", [] { every(point_files, 11, 5); },
         "board/00.png: 11 by 5 pixels is too large for its place on the score board (at most "
         "10 by 7)\n"},
        {"point names too high", [] { every(point_files, 7, 8); },
         "board/00.png: 7 by 8 pixels is too large for its place on the score board (at most "
         "10 by 7)\n"},
        {"point names as large as they may be", [] { every(point_files, 10, 7); }, nullptr},
        {"one digit differs", [] { grey_picture("board/7.png", 4, 5); },
         "board/7.png: 4 by 5 pixels, but board/0.png is 3 by 5: the digits must all be one "
         "size\n"},
        {"digits too wide", [] { every(digit_files(), 6, 5); },
         "board/0.png: 6 by 5 pixels is too large for its place on the score board (at most 5 "
         "by 7)\n"},
        {"digits as large as they may be", [] { every(digit_files(), 5, 7); }, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::current_path(home);
        fs::remove_all(dir);
        dir = scratch_data_copy("pictures");
        fs::current_path(dir);
        c.spoil();

        pictures p;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool ok = load_pictures(&p);
        std::string err = testing::internal::GetCapturedStderr();
        std::string out = testing::internal::GetCapturedStdout();
        if (!c.line) {
            EXPECT_TRUE(ok) << err;
            EXPECT_EQ(err, "");
            free_pictures(&p);
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, c.line);
        EXPECT_TRUE(empty(p)) << "what was loaded before is freed";
        EXPECT_LE(lines(out), 1) << out; // the loader's signature message, if any
    }
}

// The pictures in data/ are exactly what tools/make_pictures makes, so that
// nobody changes one without the other.
TEST(PicturesGenerator, ReproducesTheCommittedPictures)
{
    std::string tool = build_path("make_pictures");
    ASSERT_TRUE(fs::exists(tool)) << "build the make_pictures target first";
    std::string dir = make_scratch_dir("generated");
    run_result r = run_program({tool, dir}, run_options{});
    ASSERT_EQ(r.exit_status, 0) << r.err;

    EXPECT_EQ(pngs_under(dir), generated_names());
    EXPECT_EQ(pngs_under(source_path("data")), generated_names())
        << "every picture in data/ comes from the generator";
    for (const std::string &name : generated_names()) {
        std::string made = read_file(dir + "/" + name);
        EXPECT_FALSE(made.empty()) << name;
        EXPECT_TRUE(made == read_file(source_path("data/" + name)))
            << "data/" << name << " differs from what the generator makes: run "
            << "build/make_pictures data and commit both (a different zlib can also change "
            << "the bytes)";
    }
    fs::remove_all(dir);
}
