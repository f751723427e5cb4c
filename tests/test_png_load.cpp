// The PNG loader: every colour type and depth into the game's layouts, its refusals, PngSuite.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

load_result load(const std::string &path, int mode)
{
    load_result r;
    int before = open_files();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.pixels = load_png_file(path.c_str(), &r.width, &r.height, &r.shift, mode, &r.status);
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

    struct {
        const char *file;
        int mode;
        png_status status;
        const char *err_has; // on standard error, after the file's name ("" = nothing there)
        int width, height;   // -1: not written
        bool shift_written;
    } cases[] = {
        {"missing.png", 5, png_cannot_open, "No such file or directory", -1, -1, false},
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
