// The PNG loader: every colour type and depth into the game's layouts, its refusals, PngSuite.
#include <dirent.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "assets/png_load.h"
#include "png_fixtures.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace
{

// A scratch folder for the files a test writes, removed afterwards.
struct scratch {
    std::string dir = make_scratch_dir("png");
    ~scratch() { fs::remove_all(dir); }
    std::string path(const std::string &name) const { return dir + "/" + name; }
};

int open_files()
{
    int n = 0;
    for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        n++;
    }
    return n;
}

int lines(const std::string &s)
{
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

uint32_t rgb565_word(uint8_t r, uint8_t g, uint8_t b)
{
    return (uint32_t{r} >> 3) << 27 | (uint32_t{g} >> 2) << 21 | (uint32_t{b} >> 3) << 16;
}

// What one call printed and returned.
struct load_result {
    void *pixels = nullptr;
    uint16_t width = 0xbeef, height = 0xbeef;
    uint8_t shift = 0xee;
    png_status status = png_ok;
    std::string out, err;
    int files_left_open = 0;
};

load_result load(const std::string &path, int mode, const png_limits *limits = nullptr)
{
    load_result r;
    int before = open_files();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.pixels = load_png_file(path.c_str(), &r.width, &r.height, &r.shift, mode, &r.status, limits);
    r.err = testing::internal::GetCapturedStderr();
    r.out = testing::internal::GetCapturedStdout();
    r.files_left_open = open_files() - before;
    return r;
}

// Test pictures: samples that differ from pixel to pixel and channel to
// channel, reaching the top and bottom of each bit depth.
uint16_t sample(int x, int y, int ch, int depth)
{
    uint32_t v = static_cast<uint32_t>(x * 37 + y * 91 + ch * 53 + 17) * 2654435761u;
    return static_cast<uint16_t>((v >> 9) & ((1u << depth) - 1));
}

png_color palette_entry(int i)
{
    return png_color{static_cast<png_byte>(i * 53 + 7), static_cast<png_byte>(i * 97 + 3),
                     static_cast<png_byte>(255 - i * 29)};
}

// The 8-bit value a sample stands for: 16-bit samples keep their high
// byte, grey of 1, 2 or 4 bits is spread over 0..255.
uint8_t eight_bit(uint16_t v, int depth)
{
    if (depth == 16)
        return static_cast<uint8_t>(v >> 8);
    if (depth < 8)
        return static_cast<uint8_t>(v * 255 / ((1 << depth) - 1));
    return static_cast<uint8_t>(v);
}

} // namespace

// Every colour type and bit depth, plain and interlaced, reaches R, G, B
// bytes exactly, in every layout that uses them.
TEST(PngLoad, EveryColourTypeAndDepthInEveryLayout)
{
    struct {
        int colour, depth;
    } formats[] = {
        {PNG_COLOR_TYPE_GRAY, 1},        {PNG_COLOR_TYPE_GRAY, 2},
        {PNG_COLOR_TYPE_GRAY, 4},        {PNG_COLOR_TYPE_GRAY, 8},
        {PNG_COLOR_TYPE_GRAY, 16},       {PNG_COLOR_TYPE_RGB, 8},
        {PNG_COLOR_TYPE_RGB, 16},        {PNG_COLOR_TYPE_PALETTE, 1},
        {PNG_COLOR_TYPE_PALETTE, 2},     {PNG_COLOR_TYPE_PALETTE, 4},
        {PNG_COLOR_TYPE_PALETTE, 8},     {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 16}, {PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {PNG_COLOR_TYPE_RGB_ALPHA, 16},
    };
    const int w = 11, h = 9; // odd sizes, every interlace pass; rows 16 apart in modes 0 and 4
    scratch s;
    for (auto f : formats) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE("colour type " + std::to_string(f.colour) + ", depth " +
                         std::to_string(f.depth) + (interlaced ? ", interlaced" : ""));
            int channels = png_channels(f.colour);
            std::vector<uint16_t> samples;
            std::vector<uint8_t> expect_rgb; // what each pixel stands for
            std::vector<png_color> palette;
            for (int i = 0; i < (1 << (f.depth < 8 ? f.depth : 8)); i++)
                palette.push_back(palette_entry(i));
            for (int y = 0; y < h; y++) {
                for (int x = 0; x < w; x++) {
                    for (int ch = 0; ch < channels; ch++)
                        samples.push_back(sample(x, y, ch, f.depth));
                    const uint16_t *px = &samples[samples.size() - channels];
                    if (f.colour == PNG_COLOR_TYPE_PALETTE) {
                        expect_rgb.insert(
                            expect_rgb.end(),
                            {palette[px[0]].red, palette[px[0]].green, palette[px[0]].blue});
                    } else if (channels <= 2) { // grey, with or without alpha
                        uint8_t g = eight_bit(px[0], f.depth);
                        expect_rgb.insert(expect_rgb.end(), {g, g, g});
                    } else {
                        for (int ch = 0; ch < 3; ch++)
                            expect_rgb.push_back(eight_bit(px[ch], f.depth));
                    }
                }
            }
            std::string path = s.path("picture.png");
            ASSERT_TRUE(
                write_png_file(path, w, h, f.colour, f.depth, interlaced, samples, palette));

            for (int mode : {0, 1, 2, 4, 5}) {
                SCOPED_TRACE("mode " + std::to_string(mode));
                load_result r = load(path, mode);
                ASSERT_NE(r.pixels, nullptr) << r.err;
                EXPECT_EQ(r.status, png_ok);
                EXPECT_EQ(r.width, w);
                EXPECT_EQ(r.height, h);
                EXPECT_EQ(r.shift, 4);
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(r.files_left_open, 0);
                int stride = (mode == 0 || mode == 4) ? 16 : w;
                for (int y = 0; y < h; y++) {
                    for (int x = 0; x < w; x++) {
                        const uint8_t *e = &expect_rgb[(y * w + x) * 3];
                        int i = y * stride + x;
                        if (mode == 2) {
                            ASSERT_EQ(static_cast<uint8_t *>(r.pixels)[i], e[0]) << x << "," << y;
                        } else if (mode == 4 || mode == 5) {
                            ASSERT_EQ(static_cast<uint32_t *>(r.pixels)[i],
                                      rgb565_word(e[0], e[1], e[2]))
                                << x << "," << y;
                        } else {
                            const uint8_t *p = static_cast<uint8_t *>(r.pixels) + 4 * i;
                            ASSERT_EQ(p[0], e[0]) << x << "," << y;
                            ASSERT_EQ(p[1], e[1]);
                            ASSERT_EQ(p[2], e[2]);
                        }
                    }
                }
                free(r.pixels);
            }
        }
    }
}

TEST(PngLoad, ColourWordsOfTheWorkedExamples)
{
    // R 0x12, G 0x34, B 0x56; white; red; green; blue; each with an alpha
    // that must not show.
    std::vector<uint16_t> rgba = {0x12, 0x34, 0x56, 0x80, 255, 255, 255, 0, 255, 0,
                                  0,    255,  0,    255,  0,   7,   0,   0, 255, 200};
    scratch s;
    ASSERT_TRUE(write_png_file(s.path("five.png"), 5, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, rgba));
    load_result r = load(s.path("five.png"), 5);
    ASSERT_NE(r.pixels, nullptr);
    const uint32_t *words = static_cast<uint32_t *>(r.pixels);
    uint32_t expect[] = {0x11aa0000, 0xffff0000, 0xf8000000, 0x07e00000, 0x001f0000};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(words[i], expect[i]) << i;
    free(r.pixels);
}

// Mode 3 copies the decoded 16-bit words: for 8-bit grey with alpha that is
// one pixel a word, grey low and alpha high.  For other pictures it is the
// first width * height words of the decoded R, G, B, A rows.
TEST(PngLoad, Mode3CopiesDecodedWords)
{
    scratch s;
    std::vector<uint16_t> ga;
    for (int i = 0; i < 6 * 4; i++)
        ga.push_back(sample(i, 0, 0, 8));
    ASSERT_TRUE(write_png_file(s.path("ga.png"), 4, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, ga));
    load_result r = load(s.path("ga.png"), 3);
    ASSERT_NE(r.pixels, nullptr);
    const uint16_t *words = static_cast<uint16_t *>(r.pixels);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(words[i], ga[2 * i] | ga[2 * i + 1] << 8) << i;
    free(r.pixels);

    std::vector<uint16_t> rgb;
    for (int i = 0; i < 12 * 3; i++)
        rgb.push_back(sample(i, 1, 0, 8));
    ASSERT_TRUE(write_png_file(s.path("rgb.png"), 4, 3, PNG_COLOR_TYPE_RGB, 8, false, rgb));
    r = load(s.path("rgb.png"), 3);
    ASSERT_NE(r.pixels, nullptr);
    words = static_cast<uint16_t *>(r.pixels);
    for (int i = 0; i < 12; i++) { // the first 24 bytes of R, G, B, 255, R, G, B, 255, ...
        auto byte = [&rgb](int k) { return k % 4 == 3 ? 255 : rgb[k / 4 * 3 + k % 4]; };
        EXPECT_EQ(words[i], byte(2 * i) | byte(2 * i + 1) << 8) << i;
    }
    free(r.pixels);
}

// Interlaced pictures arrive pass by pass and are put together in the
// layout; in mode 3 too, where the words are those of the whole decoded image
// whatever its pixel size, they are the plain picture's words.
TEST(PngLoad, Mode3InterlacedGivesThePlainPicturesWords)
{
    struct {
        int colour, depth;
    } formats[] = {
        {PNG_COLOR_TYPE_GRAY_ALPHA, 8}, {PNG_COLOR_TYPE_GRAY_ALPHA, 16}, {PNG_COLOR_TYPE_RGB, 8},
        {PNG_COLOR_TYPE_RGB, 16},       {PNG_COLOR_TYPE_GRAY, 16},       {PNG_COLOR_TYPE_GRAY, 2},
        {PNG_COLOR_TYPE_RGB_ALPHA, 16}, {PNG_COLOR_TYPE_PALETTE, 4},
    };
    const int w = 11, h = 9;
    scratch s;
    for (auto f : formats) {
        SCOPED_TRACE("colour type " + std::to_string(f.colour) + ", depth " +
                     std::to_string(f.depth));
        std::vector<uint16_t> samples;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                for (int ch = 0; ch < png_channels(f.colour); ch++)
                    samples.push_back(sample(x, y, ch, f.depth));
        std::vector<png_color> palette;
        for (int i = 0; i < 16; i++)
            palette.push_back(palette_entry(i));
        ASSERT_TRUE(
            write_png_file(s.path("plain.png"), w, h, f.colour, f.depth, false, samples, palette));
        ASSERT_TRUE(write_png_file(s.path("interlaced.png"), w, h, f.colour, f.depth, true, samples,
                                   palette));
        load_result plain = load(s.path("plain.png"), 3);
        load_result interlaced = load(s.path("interlaced.png"), 3);
        ASSERT_NE(plain.pixels, nullptr) << plain.err;
        ASSERT_NE(interlaced.pixels, nullptr) << interlaced.err;
        const uint16_t *a = static_cast<uint16_t *>(plain.pixels);
        const uint16_t *b = static_cast<uint16_t *>(interlaced.pixels);
        for (int i = 0; i < w * h; i++)
            ASSERT_EQ(a[i], b[i]) << "word " << i;
        free(plain.pixels);
        free(interlaced.pixels);
    }
}

// stride_shift is the number of significant bits of the width; in mode 4
// rows lie 2^stride_shift words apart and the columns past the width stay 0.
TEST(PngLoad, StrideShiftAndStridedRows)
{
    struct {
        int width;
        uint8_t shift;
    } cases[] = {{1, 1}, {15, 4}, {16, 5}, {17, 5}, {150, 8}};
    scratch s;
    for (auto c : cases) {
        std::vector<uint16_t> grey;
        for (int i = 0; i < c.width * 2; i++)
            grey.push_back(static_cast<uint16_t>(i % 250 + 1));
        ASSERT_TRUE(
            write_png_file(s.path("w.png"), c.width, 2, PNG_COLOR_TYPE_GRAY, 8, false, grey));
        load_result r = load(s.path("w.png"), 4);
        ASSERT_NE(r.pixels, nullptr);
        EXPECT_EQ(r.shift, c.shift) << c.width;
        const uint32_t *words = static_cast<uint32_t *>(r.pixels);
        int stride = 1 << c.shift;
        for (int y = 0; y < 2; y++) {
            for (int x = 0; x < stride; x++) {
                uint8_t g = static_cast<uint8_t>(grey[y * c.width + (x < c.width ? x : 0)]);
                EXPECT_EQ(words[y * stride + x], x < c.width ? rgb565_word(g, g, g) : 0u)
                    << c.width << ": " << x << "," << y;
            }
        }
        free(r.pixels);
    }
}

// Every refusal: one line (the signature message on standard output, every
// other on standard error naming the file), NULL, no file left open; width
// and height written only once the header was read, stride_shift only once
// the picture was decoded.
TEST(PngLoad, RefusalsReportOneLineAndLeaveNothingBehind)
{
    scratch s;
    std::vector<uint16_t> grey(32 * 32);
    for (size_t i = 0; i < grey.size(); i++)
        grey[i] = static_cast<uint16_t>(i * 7 % 256);
    ASSERT_TRUE(write_png_file(s.path("good.png"), 32, 32, PNG_COLOR_TYPE_GRAY, 8, false, grey));
    std::string good = read_file(s.path("good.png"));
    size_t idat = good.find("IDAT");
    ASSERT_NE(idat, std::string::npos);

    // Larger than any picture file may be: refused from its size, unread.
    write_file(s.path("large.png"), good + std::string((4 << 20) + 1 - good.size(), 'x'));
    write_file(s.path("text.png"), "This is a text file, not a picture.\n");
    write_file(s.path("empty.png"), "");
    write_file(s.path("short.png"), good.substr(0, 5));
    write_file(s.path("signature.png"), good.substr(0, 8));
    write_file(s.path("truncated.png"), good.substr(0, idat + 30));
    std::string damaged = good; // compressed data that no longer inflates
    damaged[idat + 10] = static_cast<char>(damaged[idat + 10] ^ 0x40);
    write_file(s.path("damaged.png"), damaged);
    std::string bad_crc = good; // the IDAT chunk's checksum
    size_t idat_length =
        static_cast<uint8_t>(good[idat - 2]) << 8 | static_cast<uint8_t>(good[idat - 1]);
    bad_crc[idat + 4 + idat_length] = static_cast<char>(bad_crc[idat + 4 + idat_length] ^ 1);
    write_file(s.path("crc.png"), bad_crc);
    // 70000 pixels wide: a valid PNG, too wide for the 16-bit sizes.
    ASSERT_TRUE(write_png_file(s.path("wide.png"), 70000, 1, PNG_COLOR_TYPE_GRAY, 1, false,
                               std::vector<uint16_t>(70000, 1)));
    // Names that are no file to read: opening them must not wait, nor read a device.
    ASSERT_EQ(mkfifo(s.path("fifo.png").c_str(), 0644), 0);
    fs::create_directory(s.path("folder.png"));
    fs::create_symlink("/dev/zero", s.path("device.png"));
    fs::create_symlink("loop.png", s.path("loop.png"));

    struct {
        const char *file;
        int mode;
        png_status status;
        const char *err_has; // on standard error, after the file's name ("" = nothing there)
        int width, height;   // -1: not written
        bool shift_written;
    } cases[] = {
        {"missing.png", 5, png_cannot_open, "No such file or directory", -1, -1, false},
        {"loop.png", 5, png_cannot_open, "Too many levels of symbolic links", -1, -1, false},
        {"fifo.png", 5, png_not_a_file, "a FIFO, not a regular file", -1, -1, false},
        {"folder.png", 2, png_not_a_file, "a directory, not a regular file", -1, -1, false},
        {"device.png", 2, png_not_a_file, "a character device, not a regular file", -1, -1, false},
        {"large.png", 5, png_file_too_large,
         "4194305 bytes, larger than the 4 MiB a picture file may be\n", -1, -1, false},
        {"text.png", 5, png_not_png, "", -1, -1, false},
        {"empty.png", 2, png_not_png, "", -1, -1, false},
        {"short.png", 2, png_not_png, "", -1, -1, false},
        {"signature.png", 5, png_damaged, "damaged PNG file (libpng: ", -1, -1, false},
        {"truncated.png", 5, png_damaged, "damaged PNG file (libpng: ", 32, 32, false},
        {"damaged.png", 2, png_damaged, "damaged PNG file (libpng: ", 32, 32, false},
        {"crc.png", 2, png_damaged, "damaged PNG file (libpng: IDAT: CRC error)", 32, 32, false},
        {"wide.png", 2, png_too_large, "70000 by 1 pixels is too large", 70000 & 0xffff, 1, false},
        {"good.png", 6, png_bad_mode, "no pixel layout 6", 32, 32, true},
        {"good.png", -1, png_bad_mode, "no pixel layout -1", 32, 32, true},
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.mode));
        std::string path = s.path(c.file);
        load_result r = load(path, c.mode);
        EXPECT_EQ(r.pixels, nullptr);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.files_left_open, 0);
        if (c.status == png_not_png) {
            EXPECT_EQ(r.out, "File " + path + " does not have a valid PNG signature.\n");
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(lines(r.err), 1) << r.err;
            EXPECT_EQ(r.err.rfind(path + ": " + c.err_has, 0), 0u) << r.err;
        }
        EXPECT_EQ(r.width, c.width < 0 ? 0xbeef : c.width);
        EXPECT_EQ(r.height, c.height < 0 ? 0xbeef : c.height);
        EXPECT_EQ(r.shift, c.shift_written ? 6 : 0xee);
        free(r.pixels);
    }
}

// A header may declare up to 65535 by 65535 pixels whatever the file holds.
// The loader refuses, before it allocates anything, a picture that declares
// more image data than deflate's best ratio (1032 to 1) could get out of the
// whole file; it never refuses a picture that is really there, however well
// it compresses.
TEST(PngLoad, DeclaredSizeIsBoundedByTheFile)
{
    scratch s;
    std::vector<uint16_t> none(32 * 32, 0);
    ASSERT_TRUE(write_png_file(s.path("small.png"), 32, 32, PNG_COLOR_TYPE_GRAY, 8, false, none));
    // 1-bit pixels, all zero: 251 bytes a row, about as compressible as it gets.
    const int side = 2000;
    std::vector<uint16_t> zeros(size_t{side} * side, 0);
    ASSERT_TRUE(
        write_png_file(s.path("zeros.png"), side, side, PNG_COLOR_TYPE_GRAY, 1, false, zeros));
    ASSERT_TRUE(
        write_png_file(s.path("zeros-i.png"), side, side, PNG_COLOR_TYPE_GRAY, 1, true, zeros));
    std::string zeros_png = read_file(s.path("zeros.png"));
    uint64_t holds = 1032 * zeros_png.size(); // bytes of image data the file could hold
    ASSERT_GT(side * 251u, holds * 8 / 10) << "the real picture is close to the bound";
    uint32_t most_rows = static_cast<uint32_t>(holds / 251);
    ASSERT_GT(most_rows, static_cast<uint32_t>(side));

    write_file(s.path("huge.png"), with_size(read_file(s.path("small.png")), 65535, 65535));
    write_file(s.path("most.png"), with_size(zeros_png, side, most_rows));
    write_file(s.path("over.png"), with_size(zeros_png, side, most_rows + 1));

    struct {
        const char *file;
        int mode;
        png_status status;
        uint32_t height;
    } cases[] = {
        // What the fuzzer found: 17 GB asked for by a file of a hundred bytes.
        {"huge.png", 5, png_too_little, 65535},
        {"huge.png", 3, png_too_little, 65535},
        {"over.png", 2, png_too_little, most_rows + 1},
        // Within the bound the file is read, and found short of data.
        {"most.png", 2, png_damaged, most_rows},
        {"zeros.png", 2, png_ok, side},
        {"zeros-i.png", 2, png_ok, side},
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.mode));
        std::string path = s.path(c.file);
        load_result r = load(path, c.mode);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.height, static_cast<uint16_t>(c.height));
        EXPECT_EQ(r.files_left_open, 0);
        if (c.status == png_too_little) {
            EXPECT_EQ(r.pixels, nullptr);
            std::string size = std::to_string(read_file(path).size());
            EXPECT_EQ(r.err.rfind(path + ": " + std::to_string(r.width) + " by " +
                                      std::to_string(c.height) + " pixels need ",
                                  0),
                      0u)
                << r.err;
            EXPECT_NE(r.err.find("more than a file of " + size + " bytes can hold\n"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(lines(r.err), 1);
        }
        if (c.status == png_ok) {
            ASSERT_NE(r.pixels, nullptr);
            const uint8_t *p = static_cast<const uint8_t *>(r.pixels);
            EXPECT_EQ(std::count(p, p + size_t{side} * side, 0), side * side);
        }
        free(r.pixels);
    }
}

// The caller's limits are compared with the header's size before anything is
// decoded: a picture outside them is refused whatever its data holds, even
// damaged data or less than its header promises.  The loader prints nothing
// for it (the caller words it), writes width and height, and leaves
// stride_shift alone.
TEST(PngLoad, LimitsAreCheckedFromTheHeaderBeforeDecoding)
{
    scratch s;
    std::vector<uint16_t> grey(20 * 10);
    for (size_t i = 0; i < grey.size(); i++)
        grey[i] = static_cast<uint16_t>(i % 251);
    ASSERT_TRUE(write_png_file(s.path("20x10.png"), 20, 10, PNG_COLOR_TYPE_GRAY, 8, false, grey));
    std::string good = read_file(s.path("20x10.png"));
    std::string damaged = good; // its compressed data no longer inflates
    size_t idat = good.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    damaged[idat + 10] = static_cast<char>(damaged[idat + 10] ^ 0x40);
    write_file(s.path("damaged.png"), damaged);
    write_file(s.path("promises.png"), with_size(good, 65535, 65535));
    ASSERT_TRUE(write_blank_1bit_png(s.path("huge.png"), 65535, 8192));

    const png_limits none = {0, 0, 65535, 65535};
    const png_limits exact = {20, 10, 20, 10};
    const png_limits screen = {150, 120, 600, 480};
    struct {
        const char *file;
        bool limited;
        png_limits limits;
        png_status status;
        int width, height;
    } cases[] = {
        {"20x10.png", false, {}, png_ok, 20, 10},
        {"20x10.png", true, none, png_ok, 20, 10},
        {"20x10.png", true, exact, png_ok, 20, 10},
        {"20x10.png", true, {21, 1, 100, 100}, png_outside_limits, 20, 10},
        {"20x10.png", true, {1, 11, 100, 100}, png_outside_limits, 20, 10},
        {"20x10.png", true, {1, 1, 19, 100}, png_outside_limits, 20, 10},
        {"20x10.png", true, {1, 1, 100, 9}, png_outside_limits, 20, 10},
        {"damaged.png", true, exact, png_damaged, 20, 10},
        {"damaged.png", true, {1, 1, 19, 10}, png_outside_limits, 20, 10},
        {"promises.png", false, {}, png_too_little, 65535, 65535},
        {"promises.png", true, screen, png_outside_limits, 65535, 65535},
        {"huge.png", true, screen, png_outside_limits, 65535, 8192},
    };
    for (auto c : cases) {
        const png_limits &l = c.limits;
        SCOPED_TRACE(std::string(c.file) + (c.limited ? " within " + std::to_string(l.min_width) +
                                                            "x" + std::to_string(l.min_height) +
                                                            " to " + std::to_string(l.max_width) +
                                                            "x" + std::to_string(l.max_height)
                                                      : " without limits"));
        for (int mode : {2, 5}) {
            load_result r = load(s.path(c.file), mode, c.limited ? &c.limits : nullptr);
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_EQ(r.width, c.width);
            EXPECT_EQ(r.height, c.height);
            EXPECT_EQ(r.files_left_open, 0);
            EXPECT_EQ(r.pixels != nullptr, c.status == png_ok);
            if (c.status == png_outside_limits) {
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.shift, 0xee) << "nothing decoded";
            }
            if (c.status == png_ok) {
                EXPECT_EQ(r.shift, 5);
                for (int i = 0; i < 200; i++) {
                    uint8_t g = static_cast<uint8_t>(grey[i]);
                    ASSERT_EQ(mode == 2 ? static_cast<uint8_t *>(r.pixels)[i]
                                        : static_cast<uint32_t *>(r.pixels)[i],
                              mode == 2 ? g : rgb565_word(g, g, g))
                        << i;
                }
            }
            free(r.pixels);
        }
    }
}

namespace
{

// The peak resident memory, in KiB, of a child of this process that runs
// work.  Every child starts as a copy of this process, so two of them differ
// by what their work took.  -1 if the work did not end with status 0.
long child_peak_kib(const std::function<bool()> &work)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        _exit(work() ? 0 : 3);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

} // namespace

// The rows are decoded one at a time into the layout, and the picture grows
// with the rows decoded.  A picture therefore costs about its own layout, not
// its decoded rows as well (4 bytes a pixel, 32 times a 1-bit picture), and
// a header that promises rows the file does not hold costs only the rows that
// are there.  Each load runs in a child process, measured against a child
// that loads one pixel.
TEST(PngLoad, MemoryFollowsTheRowsDecoded)
{
    scratch s;
    ASSERT_TRUE(write_png_file(s.path("pixel.png"), 1, 1, PNG_COLOR_TYPE_GRAY, 8, false, {7}));
    ASSERT_TRUE(write_blank_1bit_png(s.path("4096.png"), 4096, 4096));
    // 64 rows of 16384 pixels in a file whose header promises 16384 of them,
    // made long enough by a private chunk (which the loader skips) that the
    // declared data is within deflate's reach of the file's size.
    ASSERT_TRUE(write_png_file(s.path("rows.png"), 16384, 64, PNG_COLOR_TYPE_GRAY, 8, false,
                               std::vector<uint16_t>(16384 * 64, 0)));
    std::string rows = read_file(s.path("rows.png"));
    std::string padding(300000, '\0');
    for (size_t i = 0; i < padding.size(); i++)
        padding[i] = static_cast<char>(i * 2654435761u >> 13);
    rows.insert(33, png_chunk("prVt", padding)); // after the signature and the header
    write_file(s.path("promises.png"), with_size(rows, 16384, 16384));

    const long mib = 1024;
    struct {
        const char *file;
        int mode;
        png_status status;
        long picture_kib; // the whole picture in its layout
        long most_kib;    // what the load may take
    } cases[] = {
        // The layout, and as much again while it grows (an allocator that
        // copies on growth, as the address sanitizer's does, holds the old
        // blocks for a while), with some room for the allocator's own: not
        // the 80 MiB of decoded rows and layout together.
        {"4096.png", 2, png_ok, 16 * mib, 2 * 16 * mib + 12 * mib},
        // 64 rows of words are 4 MiB; the whole picture would be 1 GiB.
        {"promises.png", 5, png_damaged, 1024 * mib, 32 * mib},
    };
    long base = child_peak_kib([&] {
        uint16_t w, h;
        uint8_t shift;
        void *p = load_png_file(s.path("pixel.png").c_str(), &w, &h, &shift, 2);
        free(p);
        return p != nullptr;
    });
    ASSERT_GT(base, 0);
    for (auto c : cases) {
        SCOPED_TRACE(c.file);
        long peak = child_peak_kib([&] {
            uint16_t w, h;
            uint8_t shift;
            png_status why = png_ok;
            fclose(stderr); // the damaged file's line is not what this test reads
            void *p = load_png_file(s.path(c.file).c_str(), &w, &h, &shift, c.mode, &why);
            free(p);
            return why == c.status;
        });
        ASSERT_GT(peak, 0) << "the load did not end as expected";
        EXPECT_LE(peak - base, c.most_kib) << "the whole picture is " << c.picture_kib << " KiB";
    }
}

// libpng's warnings carry the file's name too, and do not stop the picture.
TEST(PngLoad, WarningNamesTheFileAndTheLoadGoesOn)
{
    scratch s;
    std::vector<uint16_t> grey(4 * 4, 200);
    ASSERT_TRUE(write_png_file(s.path("note.png"), 4, 4, PNG_COLOR_TYPE_GRAY, 8, false, grey, {},
                               "made for a test"));
    std::string bytes = read_file(s.path("note.png"));
    size_t text = bytes.find("tEXt");
    ASSERT_NE(text, std::string::npos);
    bytes[text + 4] = 'c'; // the keyword changes, its checksum no longer fits
    write_file(s.path("note.png"), bytes);

    load_result r = load(s.path("note.png"), 2);
    ASSERT_NE(r.pixels, nullptr);
    EXPECT_EQ(static_cast<uint8_t *>(r.pixels)[15], 200);
    EXPECT_EQ(r.err, s.path("note.png") + ": libpng warning: tEXt: CRC error\n");
    free(r.pixels);
}

namespace
{

// What follows a picture's rows in its file.
enum after_rows {
    garbage,     // its compressed data ends with the rows; garbage instead of IEND after it
    goes_on,     // its compressed data goes on: 64 MB of zeros, then a proper end
    goes_on_cut, // the same, the file cut in the middle of the zeros
};

// An 8-bit grey picture's file made byte by byte, so that its compressed
// data can hold more than its rows: the rows (pass by pass when interlaced,
// each with no filter), then what follows them.
std::string grey_picture(uint32_t w, uint32_t h, bool interlaced,
                         const std::vector<uint8_t> &pixels, after_rows after)
{
    std::string rows;
    for (int pass = 0; pass < (interlaced ? 7 : 1); pass++) {
        uint32_t cols = interlaced ? PNG_PASS_COLS(w, pass) : w;
        uint32_t pass_rows = interlaced ? PNG_PASS_ROWS(h, pass) : h;
        if (cols == 0)
            continue;
        for (uint32_t r = 0; r < pass_rows; r++) {
            uint32_t y = interlaced ? PNG_ROW_FROM_PASS_ROW(r, pass) : r;
            rows.push_back(0);
            for (uint32_t c = 0; c < cols; c++)
                rows.push_back(static_cast<char>(
                    pixels[size_t{y} * w + (interlaced ? PNG_COL_FROM_PASS_COL(c, pass) : c)]));
        }
    }
    z_stream z{};
    deflateInit(&z, 9);
    std::string stream = deflated(&z, rows, after == garbage ? Z_FINISH : Z_FULL_FLUSH);
    if (after != garbage) {
        // After a full flush nothing refers back: one megabyte's code is
        // repeated.
        const std::string megabyte(1 << 20, '\0');
        std::string again = deflated(&z, megabyte, Z_FULL_FLUSH);
        uLong adler = adler32(1, reinterpret_cast<const Bytef *>(rows.data()), rows.size());
        uLong adler_megabyte =
            adler32(1, reinterpret_cast<const Bytef *>(megabyte.data()), megabyte.size());
        for (int i = 0; i < 64; i++) {
            stream += again;
            adler = adler32_combine(adler, adler_megabyte, megabyte.size());
        }
        stream += std::string("\x01\x00\x00\xff\xff", 5) + be32(adler);
    }
    deflateEnd(&z);

    std::string header = be32(w) + be32(h) + std::string("\x08\x00\x00\x00", 4);
    header.push_back(interlaced ? 1 : 0);
    std::string file = "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", header);
    for (size_t at = 0; at < stream.size(); at += 8192)
        file += png_chunk("IDAT", stream.substr(at, 8192));
    if (after == garbage) {
        // A note whose checksum is wrong, then bytes that are no chunk.
        std::string note = png_chunk("tEXt", std::string("Comment\0made here", 17));
        note.back() = static_cast<char>(note.back() ^ 1);
        return file + note + "no chunk at all";
    }
    file += png_chunk("IEND", "");
    if (after == goes_on_cut)
        file.resize(file.size() - 30000);
    return file;
}

} // namespace

// Reading stops with the last row: nothing after the picture's data is read,
// and a compressed stream that goes on after the rows is left there (a line
// says so), so that no file can keep start-up busy inflating data the picture
// does not need.  Damage or an end that comes too soon after the rows is never
// reached.
TEST(PngLoad, ReadingStopsWithTheLastRow)
{
    scratch s;
    const uint32_t w = 23, h = 17;
    std::vector<uint8_t> pixels(w * h);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] =
            static_cast<uint8_t>(sample(static_cast<int>(i % w), static_cast<int>(i / w), 0, 8));
    std::string goes_on_line =
        ": data goes on after the picture's last row; the rest is not read\n";
    struct {
        const char *file;
        bool interlaced;
        after_rows after;
        bool line;
    } cases[] = {
        {"garbage.png", false, garbage, false},
        {"garbage-interlaced.png", true, garbage, false},
        {"goes-on.png", false, goes_on, true},
        {"goes-on-interlaced.png", true, goes_on, true},
        {"goes-on-cut.png", false, goes_on_cut, true},
        {"goes-on-interlaced-cut.png", true, goes_on_cut, true},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = s.path(c.file);
        write_file(path, grey_picture(w, h, c.interlaced, pixels, c.after));
        load_result r = load(path, 2);
        EXPECT_EQ(r.status, png_ok);
        EXPECT_EQ(r.err, c.line ? path + goes_on_line : "");
        EXPECT_EQ(r.files_left_open, 0);
        ASSERT_NE(r.pixels, nullptr);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), static_cast<uint8_t *>(r.pixels)));
        free(r.pixels);
    }

    // A file of 4 MiB, the most a picture file may be, is read like any other.
    std::string at_bound = grey_picture(w, h, false, pixels, garbage);
    at_bound.resize(4 << 20, 'x');
    write_file(s.path("4-MiB.png"), at_bound);
    load_result r = load(s.path("4-MiB.png"), 2);
    EXPECT_EQ(r.status, png_ok);
    EXPECT_EQ(r.err, "");
    ASSERT_NE(r.pixels, nullptr);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), static_cast<uint8_t *>(r.pixels)));
    free(r.pixels);
}

namespace
{

uint32_t fnv1a(const uint8_t *bytes, size_t n, size_t step)
{
    uint32_t h = 0x811c9dc5;
    for (size_t i = 0; i < n; i += step)
        for (size_t k = 0; k < 3; k++)
            h = (h ^ bytes[i + k]) * 0x01000193;
    return h;
}

std::string pngsuite(const char *file)
{
    return source_path("tests/data/pngsuite/") + file;
}

} // namespace

// PngSuite's valid files against an independent decoder: the checksum
// (FNV-1a) of every pixel's R, G, B bytes as ImageMagick decodes them, with
// 16-bit samples cut to their high byte and alpha left out.
TEST(PngLoad, PngSuiteValidFiles)
{
    struct {
        const char *file;
        int width, height;
        uint32_t rgb_hash;
    } cases[] = {
        {"basi0g01.png", 32, 32, 0xbbf50c23}, {"basi0g02.png", 32, 32, 0x6dea75c5},
        {"basi0g04.png", 32, 32, 0xc9c6b145}, {"basi0g08.png", 32, 32, 0xb7678961},
        {"basi0g16.png", 32, 32, 0x9a38d569}, {"basi2c08.png", 32, 32, 0x522345c5},
        {"basi2c16.png", 32, 32, 0x65567ed5}, {"basi3p01.png", 32, 32, 0x9c5b75c5},
        {"basi3p02.png", 32, 32, 0x46f26ec5}, {"basi3p04.png", 32, 32, 0x35b2e4a5},
        {"basi3p08.png", 32, 32, 0xfe066865}, {"basi4a08.png", 32, 32, 0x83ed2e65},
        {"basi4a16.png", 32, 32, 0x22c2449d}, {"basi6a08.png", 32, 32, 0x25e21bc5},
        {"basi6a16.png", 32, 32, 0xa61180d5}, {"basn0g01.png", 32, 32, 0xbbf50c23},
        {"basn0g02.png", 32, 32, 0x6dea75c5}, {"basn0g04.png", 32, 32, 0xc9c6b145},
        {"basn0g08.png", 32, 32, 0xb7678961}, {"basn0g16.png", 32, 32, 0x9a38d569},
        {"basn2c08.png", 32, 32, 0x522345c5}, {"basn2c16.png", 32, 32, 0x65567ed5},
        {"basn3p01.png", 32, 32, 0x9c5b75c5}, {"basn3p02.png", 32, 32, 0x46f26ec5},
        {"basn3p04.png", 32, 32, 0x35b2e4a5}, {"basn3p08.png", 32, 32, 0xfe066865},
        {"basn4a08.png", 32, 32, 0x83ed2e65}, {"basn4a16.png", 32, 32, 0x22c2449d},
        {"basn6a08.png", 32, 32, 0x25e21bc5}, {"basn6a16.png", 32, 32, 0xa61180d5},
        {"s01n3p01.png", 1, 1, 0xafb003b6},   {"s01i3p01.png", 1, 1, 0xafb003b6},
        {"s09n3p02.png", 9, 9, 0x16a46830},   {"s09i3p02.png", 9, 9, 0x16a46830},
        {"s33n3p04.png", 33, 33, 0x51aa005e}, {"s40i3p04.png", 40, 40, 0x951a316d},
        {"oi9n2c16.png", 32, 32, 0x65567ed5}, {"z00n2c08.png", 32, 32, 0x65b4a72f},
        {"f99n0g04.png", 32, 32, 0xa961a319}, {"tbbn0g04.png", 32, 32, 0xbe1fc602},
        {"tp1n3p08.png", 32, 32, 0xa8cf6eb7},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.file);
        load_result r = load(pngsuite(c.file), 1);
        ASSERT_NE(r.pixels, nullptr) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(fnv1a(static_cast<uint8_t *>(r.pixels), size_t{r.width} * r.height * 4, 4),
                  c.rgb_hash);
        free(r.pixels);
    }
}

// A few pixels known outright: the grey ramps of the 1, 2 and 4-bit files
// in the mask layout.
TEST(PngLoad, PngSuiteLowDepthGreyInTheMaskLayout)
{
    struct {
        const char *file;
        int row;
        uint8_t first8[8];
    } cases[] = {
        {"basn0g01.png", 0, {255, 255, 255, 255, 255, 255, 255, 255}},
        {"basn0g01.png", 31, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"basn0g02.png", 0, {0, 0, 0, 0, 0x55, 0x55, 0x55, 0x55}},
        {"basn0g02.png", 31, {255, 255, 255, 255, 0, 0, 0, 0}},
        {"basn0g04.png", 0, {0, 0, 0, 0, 0x11, 0x11, 0x11, 0x11}},
        {"basn0g04.png", 31, {0x77, 0x77, 0x77, 0x77, 0x88, 0x88, 0x88, 0x88}},
    };
    for (auto c : cases) {
        load_result r = load(pngsuite(c.file), 2);
        ASSERT_NE(r.pixels, nullptr);
        const uint8_t *row = static_cast<uint8_t *>(r.pixels) + c.row * 32;
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(row[x], c.first8[x]) << c.file << " row " << c.row << " column " << x;
        free(r.pixels);
    }
}

// Every corrupt PngSuite file is refused: by its signature, or by libpng.
TEST(PngLoad, PngSuiteCorruptFilesAreRefused)
{
    struct {
        const char *file;
        png_status status;
        bool header_read;
    } cases[] = {
        {"x00n0g01.png", png_damaged, false}, // 0 by 0
        {"xc1n0g08.png", png_damaged, false}, // colour type 1
        {"xc9n2c08.png", png_damaged, false}, // colour type 9
        {"xcrn0g04.png", png_not_png, false}, // line ends turned into CR
        {"xcsn0g01.png", png_damaged, true},  // IDAT checksum
        {"xd0n2c08.png", png_damaged, false}, // bit depth 0
        {"xd3n2c08.png", png_damaged, false}, // bit depth 3
        {"xd9n2c08.png", png_damaged, false}, // bit depth 99
        {"xdtn0g01.png", png_damaged, false}, // no IDAT: the header is never done
        {"xhdn0g08.png", png_damaged, false}, // IHDR checksum
        {"xlfn0g04.png", png_not_png, false}, // CR turned into LF
        {"xs1n0g01.png", png_not_png, false}, // signature byte 1
        {"xs2n0g01.png", png_not_png, false}, // signature byte 2
        {"xs4n0g01.png", png_not_png, false}, // signature byte 4
        {"xs7n0g01.png", png_not_png, false}, // signature byte 7
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.file);
        for (int mode : {2, 5}) {
            load_result r = load(pngsuite(c.file), mode);
            EXPECT_EQ(r.pixels, nullptr);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.files_left_open, 0);
            EXPECT_EQ(lines(r.out) + lines(r.err), 1) << r.out << r.err;
            EXPECT_EQ(r.width, c.header_read ? 32 : 0xbeef);
            EXPECT_EQ(r.height, c.header_read ? 32 : 0xbeef);
        }
    }
}
