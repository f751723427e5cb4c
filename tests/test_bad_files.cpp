// Every file the game reads, spoiled in each way that matters, given to the real program.  A
// picture or a sound it cannot use stops it at start-up with one line on standard error naming
// the file, and status 1; a table cache it cannot use is built again and rewritten.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "physics/lut_file.h"
#include "png_fixtures.h"
#include "support/lut_fixture.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace
{

enum outcome {
    refused, // status 1 with exactly the expected output
    plays,   // starts, builds its table and runs until told to quit
    rebuilt, // the same, and the cache file is the table again afterwards
};

struct bad_file {
    std::string name;                               // of the test
    std::function<void(const std::string &)> spoil; // done to a scratch copy of data/
    outcome expect;
    std::string err = {};      // refused: all of standard error ...
    bool err_is_start = false; // ... or how it starts (libpng's own words follow)
    std::string out = {};      // refused: all of standard output
    bool hostile = false;      // made to cost memory or time: compared with normal starts
    bool as_nobody = false;    // run as an ordinary user, whom file permissions stop (not root)
    std::function<void(const std::string &)> also = {}; // further checks on the folder afterwards
};

// A file made to cost memory or time, refused with one line, or played with
// the line err (if any) on standard error.
bad_file hostile(const std::string &name, std::function<void(const std::string &)> spoil,
                 const std::string &err, outcome expect = refused)
{
    bad_file c{name, spoil, expect, err};
    c.hostile = true;
    return c;
}

// A file the game may not read, refused with one line.
bad_file unreadable(const std::string &name, const std::string &file, const std::string &err)
{
    bad_file c{name, [file](auto d) { fs::permissions(d + "/" + file, fs::perms::none); }, refused,
               err};
    c.as_nobody = true;
    return c;
}

// What the game left at path, read only if it is a regular file: opened
// without waiting, so that a FIFO left in the cache's place cannot hold the
// test up.  Empty for anything else.
std::string read_left(const std::string &path)
{
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[65536];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            bytes.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return bytes;
}

std::ostream &operator<<(std::ostream &os, const bad_file &c)
{
    return os << c.name;
}

const char *const generating = "Ballistics look-up table generation...Done\n";
const char *const loading = "Ballistics look-up table loading...Done\n";

// The table's cache file as the game writes it, made in this process.
const std::string &good_cache()
{
    static std::string bytes;
    if (bytes.empty()) {
        use_generated_table();
        std::vector<uint8_t> file(lut_file_size);
        lut_encode(file.data());
        bytes.assign(file.begin(), file.end());
    }
    return bytes;
}

std::vector<std::string> picture_files()
{
    std::vector<std::string> names = {"background.png", "ball.png",     "ball_alpha.png",
                                      "board/00.png",   "board/15.png", "board/30.png",
                                      "board/40.png",   "board/a.png"};
    for (int d = 0; d < 10; d++)
        names.push_back("board/" + std::to_string(d) + ".png");
    return names;
}

const std::vector<std::string> sound_files = {"sounds/finished/ball_bounce.wav",
                                              "sounds/hit2.bmp.wav", "sounds/fast2.wav"};

// A test name from a file's name and what was done to it.
std::string test_name(std::string file, const std::string &what)
{
    for (char &c : file)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return file + "_" + what;
}

// Width and height from a PNG file's header.
std::pair<int, int> png_size(const std::string &path)
{
    std::string b = read_file(path);
    auto be32 = [&b](size_t at) {
        return static_cast<uint8_t>(b[at]) << 24 | static_cast<uint8_t>(b[at + 1]) << 16 |
               static_cast<uint8_t>(b[at + 2]) << 8 | static_cast<uint8_t>(b[at + 3]);
    };
    return {be32(16), be32(20)};
}

std::string size_text(std::pair<int, int> s)
{
    return std::to_string(s.first) + " by " + std::to_string(s.second);
}

void grey(const std::string &path, int width, int height)
{
    write_grey_png(path, width, height, std::vector<uint8_t>(size_t(width) * height, 128));
}

// Changes one little-endian field of a file's header.
void patch_le(const std::string &path, size_t at, uint32_t value, int bytes)
{
    std::string b = read_file(path);
    for (int i = 0; i < bytes; i++)
        b[at + i] = static_cast<char>(value >> (8 * i));
    write_file(path, b);
}

void cut(const std::string &path, size_t length)
{
    write_file(path, read_file(path).substr(0, length));
}

// Something else in a file's place: a FIFO nobody writes to (opening it to
// read would wait for ever), a directory, a symbolic link.
void put_fifo(const std::string &path)
{
    fs::remove(path);
    mkfifo(path.c_str(), 0644);
}

void put_directory(const std::string &path)
{
    fs::remove(path);
    fs::create_directory(path);
}

void put_link(const std::string &path, const std::string &target)
{
    fs::remove(path);
    fs::create_symlink(target, path);
}

// A valid all-black 1-bit picture of any size, made once a run in a folder of
// its own (the largest takes a moment), and copied where it is wanted.
void put_blank_png(const std::string &path, uint32_t width, uint32_t height)
{
    struct made_pictures {
        std::string dir = make_scratch_dir("hostile");
        std::map<std::pair<uint32_t, uint32_t>, std::string> files;
        ~made_pictures() { fs::remove_all(dir); }
    };
    static made_pictures made;
    std::string &file = made.files[{width, height}];
    if (file.empty()) {
        file = made.dir + "/" + std::to_string(width) + "x" + std::to_string(height) + ".png";
        ASSERT_TRUE(write_blank_1bit_png(file, width, height));
    }
    fs::copy_file(file, path, fs::copy_options::overwrite_existing);
}

// A grey 150 by 120 picture of exactly size bytes whose compressed data goes
// on long after its rows: after them, megabyte upon megabyte of zeros, each
// megabyte coded in about a kilobyte (deflate's best, a thousand to one),
// then an end that makes the whole a valid stream, and a private chunk to
// make up the size.  A file of 10 MB carries some 10 GB.  Written as it is
// made: the megabyte's code stands on its own after a full flush, and is
// repeated.
void put_picture_with_data_after_its_rows(const std::string &path, uint64_t size)
{
    const uint32_t w = 150, h = 120;
    std::string rows;
    for (uint32_t y = 0; y < h; y++) {
        rows.push_back(0); // no filter
        rows.append(w, static_cast<char>(64 + y));
    }
    const std::string megabyte(1 << 20, '\0');
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    std::string first = deflated(&z, rows, Z_FULL_FLUSH);
    std::string again = deflated(&z, megabyte, Z_FULL_FLUSH);
    deflateEnd(&z);
    uLong adler = adler32(1, reinterpret_cast<const Bytef *>(rows.data()), rows.size());
    uLong adler_megabyte = adler32(1, reinterpret_cast<const Bytef *>(megabyte.data()), 1 << 20);

    std::string header = be32(w) + be32(h) + std::string("\x08\x00\x00\x00\x00", 5);
    std::string head = "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", header) + png_chunk("IDAT", first);
    std::string many;
    for (int i = 0; i < 64; i++)
        many += again;
    std::string idat = png_chunk("IDAT", many);
    // The end: an IDAT of an empty last block and the checksum of all that
    // was inflated (21 bytes), then the padding chunk and IEND (12 bytes each
    // and the padding).
    const uint64_t end_bytes = 21 + 12 + 12;
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(head.data(), 1, head.size(), f);
    uint64_t written = head.size();
    while (written + idat.size() + end_bytes <= size) {
        fwrite(idat.data(), 1, idat.size(), f);
        written += idat.size();
        for (int i = 0; i < 64; i++)
            adler = adler32_combine(adler, adler_megabyte, 1 << 20);
    }
    ASSERT_GE(size, written + end_bytes);
    std::string end = png_chunk("IDAT", std::string("\x01\x00\x00\xff\xff", 5) + be32(adler)) +
                      png_chunk("prVt", std::string(size - written - end_bytes, '\0')) +
                      png_chunk("IEND", "");
    fwrite(end.data(), 1, end.size(), f);
    ASSERT_EQ(fclose(f), 0);
    ASSERT_EQ(fs::file_size(path), size);
}

// The game's background made 10 GiB long by five private chunks of 2 GiB
// between its header and its data, holes that take no room on the disk.
const uint64_t private_chunk_bytes = 0x7fffffff;
void put_sparse_private_chunks(const std::string &path)
{
    std::string picture = read_file(source_path("data/background.png"));
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(picture.data(), 1, 33, f); // the signature and the header
    std::string crc(4, '\0');         // never right, never reached
    for (int i = 0; i < 5; i++) {
        std::string start = be32(private_chunk_bytes) + "prVt";
        fwrite(start.data(), 1, start.size(), f);
        fseeko(f, static_cast<off_t>(private_chunk_bytes), SEEK_CUR);
        fwrite(crc.data(), 1, crc.size(), f);
    }
    fwrite(picture.data() + 33, 1, picture.size() - 33, f);
    ASSERT_EQ(fclose(f), 0);
}

// The same damages for every picture: the loader's line names the file.
void add_picture_cases(std::vector<bad_file> *cases)
{
    for (const std::string &f : picture_files()) {
        std::string signature = "File " + f + " does not have a valid PNG signature.\n";
        cases->push_back({test_name(f, "missing"), [f](auto d) { fs::remove(d + "/" + f); },
                          refused, f + ": No such file or directory\n"});
        cases->push_back({test_name(f, "empty"), [f](auto d) { write_file(d + "/" + f, ""); },
                          refused, f + ": not a PNG file\n", false, signature});
        cases->push_back({test_name(f, "cut_in_half"),
                          [f](auto d) { cut(d + "/" + f, read_file(d + "/" + f).size() / 2); },
                          refused, f + ": damaged PNG file (libpng: ", true});
        cases->push_back(
            {test_name(f, "a_sound"),
             [f](auto d) { write_file(d + "/" + f, read_file(d + "/sounds/hit2.bmp.wav")); },
             refused, f + ": not a PNG file\n", false, signature});
        cases->push_back({test_name(f, "a_FIFO"), [f](auto d) { put_fifo(d + "/" + f); }, refused,
                          f + ": a FIFO, not a regular file\n"});
    }
    std::vector<bad_file> more = {
        {"background_png_a_directory", [](auto d) { put_directory(d + "/background.png"); },
         refused, "background.png: a directory, not a regular file\n"},
        {"board_40_png_a_directory", [](auto d) { put_directory(d + "/board/40.png"); }, refused,
         "board/40.png: a directory, not a regular file\n"},
        {"ball_png_a_device", [](auto d) { put_link(d + "/ball.png", "/dev/zero"); }, refused,
         "ball.png: a character device, not a regular file\n"},
        unreadable("board_7_png_unreadable", "board/7.png", "board/7.png: Permission denied\n"),
        // The installed game plays in a folder of links to its pictures.
        {"background_png_a_link_to_the_picture",
         [](auto d) {
             fs::rename(d + "/background.png", d + "/court.png");
             fs::create_symlink("court.png", d + "/background.png");
         },
         plays},
    };
    cases->insert(cases->end(), more.begin(), more.end());
}

// The size rules of the pictures, each at its limit.
void add_picture_size_cases(std::vector<bad_file> *cases)
{
    std::string data = source_path("data/");
    auto ball = png_size(data + "ball.png");
    auto point = png_size(data + "board/00.png");
    auto digit = png_size(data + "board/0.png");
    auto every = [](std::vector<std::string> names, int w, int h) {
        return [names, w, h](const std::string &d) {
            for (const std::string &n : names)
                grey(d + "/" + n, w, h);
        };
    };
    std::vector<std::string> points = {"board/00.png", "board/15.png", "board/30.png",
                                       "board/40.png", "board/a.png"};
    std::vector<std::string> digits;
    for (int i = 0; i < 10; i++)
        digits.push_back("board/" + std::to_string(i) + ".png");

    std::vector<bad_file> more = {
        {"background_narrower_than_the_screen", every({"background.png"}, 149, 120), refused,
         "background.png: 149 by 120 pixels is smaller than the 150 by 120 screen\n"},
        {"background_lower_than_the_screen", every({"background.png"}, 300, 119), refused,
         "background.png: 300 by 119 pixels is smaller than the 150 by 120 screen\n"},
        {"background_larger_than_the_screen", every({"background.png"}, 200, 150), plays},
        {"background_70000_pixels_wide",
         [](auto d) {
             write_png_file(d + "/background.png", 70000, 1, PNG_COLOR_TYPE_GRAY, 1, false,
                            std::vector<uint16_t>(70000, 1));
         },
         refused, "background.png: 70000 by 1 pixels is too large (at most 65535 each way)\n"},
        {"background_as_large_as_the_game_takes", every({"background.png"}, 600, 480), plays},
        {"background_wider_than_the_game_takes", every({"background.png"}, 601, 480), refused,
         "background.png: 601 by 480 pixels is larger than the game can crop (at most 600 by "
         "480)\n"},
        {"background_higher_than_the_game_takes", every({"background.png"}, 600, 481), refused,
         "background.png: 600 by 481 pixels is larger than the game can crop (at most 600 by "
         "480)\n"},
        // Within the limits, a header that promises more than its file holds.
        {"background_declares_more_than_it_holds",
         [](auto d) {
             write_file(d + "/background.png", with_size(read_file(d + "/ball.png"), 600, 480));
         },
         refused, "background.png: 600 by 480 pixels need ", true},
        // Valid pictures that decode to gigabytes: refused from their headers.
        hostile(
            "background_65535_by_8192_pixels",
            [](auto d) { put_blank_png(d + "/background.png", 65535, 8192); },
            "background.png: 65535 by 8192 pixels is larger than the game can crop (at most "
            "600 by 480)\n"),
        hostile(
            "background_65535_by_2048_pixels",
            [](auto d) { put_blank_png(d + "/background.png", 65535, 2048); },
            "background.png: 65535 by 2048 pixels is larger than the game can crop (at most "
            "600 by 480)\n"),
        hostile(
            "ball_65535_by_2048_pixels",
            [](auto d) { put_blank_png(d + "/ball.png", 65535, 2048); },
            "ball.png: 65535 by 2048 pixels is larger than the 150 by 120 screen\n"),
        hostile(
            "ball_opacity_65535_by_2048_pixels",
            [](auto d) { put_blank_png(d + "/ball_alpha.png", 65535, 2048); },
            "ball.png is " + size_text(ball) +
                " pixels but ball_alpha.png 65535 by 2048: the ball and its opacity must be "
                "one size\n"),
        // Files whose reading costs time: refused from their size (at most
        // 4 MiB), or read no further than the rows.
        hostile(
            "background_10_MB_of_data_after_its_rows",
            [](auto d) { put_picture_with_data_after_its_rows(d + "/background.png", 10000000); },
            "background.png: 10000000 bytes, larger than the 4 MiB a picture file may be\n"),
        hostile(
            "background_10_GiB_sparse_of_private_chunks",
            [](auto d) { put_sparse_private_chunks(d + "/background.png"); },
            "background.png: " +
                std::to_string(fs::file_size(source_path("data/background.png")) +
                               5 * (12 + private_chunk_bytes)) +
                " bytes, larger than the 4 MiB a picture file may be\n"),
        hostile(
            "background_4_MiB_with_data_after_its_rows",
            [](auto d) { put_picture_with_data_after_its_rows(d + "/background.png", 4 << 20); },
            "background.png: data goes on after the picture's last row; the rest is not read\n",
            plays),
        hostile(
            "point_name_65535_by_2048_pixels",
            [](auto d) { put_blank_png(d + "/board/00.png", 65535, 2048); },
            "board/00.png: 65535 by 2048 pixels is too large for its place on the score board "
            "(at most 10 by 7)\n"),
        // Ball and opacity make one picture: the line names both.
        {"ball_wider_than_its_opacity", every({"ball.png"}, ball.first + 1, ball.second), refused,
         "ball.png is " + size_text({ball.first + 1, ball.second}) + " pixels but ball_alpha.png " +
             size_text(ball) + ": the ball and its opacity must be one size\n"},
        {"ball_opacity_lower_than_the_ball", every({"ball_alpha.png"}, ball.first, ball.second - 1),
         refused,
         "ball.png is " + size_text(ball) + " pixels but ball_alpha.png " +
             size_text({ball.first, ball.second - 1}) +
             ": the ball and its opacity must be one size\n"},
        {"ball_much_larger", every({"ball.png", "ball_alpha.png"}, 64, 48), plays},
        {"ball_as_large_as_the_screen", every({"ball.png", "ball_alpha.png"}, 150, 120), plays},
        {"ball_wider_than_the_screen", every({"ball.png", "ball_alpha.png"}, 151, 120), refused,
         "ball.png: 151 by 120 pixels is larger than the 150 by 120 screen\n"},
        {"ball_higher_than_the_screen", every({"ball.png", "ball_alpha.png"}, 150, 121), refused,
         "ball.png: 150 by 121 pixels is larger than the 150 by 120 screen\n"},
        {"one_point_name_of_another_size", every({"board/15.png"}, point.first + 1, point.second),
         refused,
         "board/15.png: " + size_text({point.first + 1, point.second}) +
             " pixels, but board/00.png is " + size_text(point) +
             ": the point names must all be one size\n"},
        // The line names the picture that differs from most of its group, first or not.
        {"first_point_name_of_another_size", every({"board/00.png"}, point.first + 1, point.second),
         refused,
         "board/00.png: " + size_text({point.first + 1, point.second}) +
             " pixels, but board/15.png is " + size_text(point) +
             ": the point names must all be one size\n"},
        {"last_point_name_of_another_size", every({"board/a.png"}, point.first, point.second - 1),
         refused,
         "board/a.png: " + size_text({point.first, point.second - 1}) +
             " pixels, but board/00.png is " + size_text(point) +
             ": the point names must all be one size\n"},
        {"two_point_names_of_another_size",
         every({"board/00.png", "board/30.png"}, point.first + 1, point.second), refused,
         "board/00.png: " + size_text({point.first + 1, point.second}) +
             " pixels, but board/15.png is " + size_text(point) +
             ": the point names must all be one size\n"},
        {"point_names_too_wide", every(points, 11, 5), refused,
         "board/00.png: 11 by 5 pixels is too large for its place on the score board (at most "
         "10 by 7)\n"},
        {"point_names_too_high", every(points, 7, 8), refused,
         "board/00.png: 7 by 8 pixels is too large for its place on the score board (at most "
         "10 by 7)\n"},
        {"point_names_as_large_as_they_may_be", every(points, 10, 7), plays},
        {"one_digit_of_another_size", every({"board/7.png"}, digit.first + 1, digit.second),
         refused,
         "board/7.png: " + size_text({digit.first + 1, digit.second}) +
             " pixels, but board/0.png is " + size_text(digit) +
             ": the digits must all be one size\n"},
        {"first_digit_of_another_size", every({"board/0.png"}, digit.first, digit.second + 1),
         refused,
         "board/0.png: " + size_text({digit.first, digit.second + 1}) +
             " pixels, but board/1.png is " + size_text(digit) +
             ": the digits must all be one size\n"},
        {"digits_too_wide", every(digits, 6, 5), refused,
         "board/0.png: 6 by 5 pixels is too large for its place on the score board (at most 5 by "
         "7)\n"},
        {"digits_too_high", every(digits, 5, 8), refused,
         "board/0.png: 5 by 8 pixels is too large for its place on the score board (at most 5 by "
         "7)\n"},
        {"digits_as_large_as_they_may_be", every(digits, 5, 7), plays},
        // Pictures load in a fixed order; the first bad one speaks.
        {"two_bad_pictures",
         [](auto d) {
             grey(d + "/background.png", 100, 80);
             fs::remove(d + "/ball.png");
         },
         refused, "background.png: 100 by 80 pixels is smaller than the 150 by 120 screen\n"},
    };
    cases->insert(cases->end(), more.begin(), more.end());
}

// The same damages and rules for every sound: the header is read field by field.
void add_sound_cases(std::vector<bad_file> *cases)
{
    for (const std::string &f : sound_files) {
        std::string not_wave = f + ": This file is not in WAVE format\n";
        std::string unsupported = f + ": This WAVE file format is not currently supported\n";
        std::string not_mono = f + ": Only mono sounds are supported\n";
        auto field = [f](size_t at, uint32_t value, int bytes) {
            return [f, at, value, bytes](const std::string &d) {
                patch_le(d + "/" + f, at, value, bytes);
            };
        };
        std::vector<bad_file> more = {
            {test_name(f, "missing"), [f](auto d) { fs::remove(d + "/" + f); }, refused,
             "The sound file " + f + " could not be found\nExiting with error.\n"},
            {test_name(f, "empty"), [f](auto d) { write_file(d + "/" + f, ""); }, refused,
             not_wave},
            {test_name(f, "cut_in_its_header"), [f](auto d) { cut(d + "/" + f, 30); }, refused,
             unsupported},
            // The samples that are there are played; the rest of the data block is not read.
            {test_name(f, "cut_in_its_samples"),
             [f](auto d) { cut(d + "/" + f, 44 + (read_file(d + "/" + f).size() - 44) / 2); },
             plays},
            {test_name(f, "a_picture"),
             [f](auto d) { write_file(d + "/" + f, read_file(d + "/ball.png")); }, refused,
             not_wave},
            {test_name(f, "RIFF_but_no_WAVE"), field(8, 0x20495641 /* "AVI " */, 4), refused,
             not_wave},
            {test_name(f, "longer_format_block"), field(16, 18, 4), refused, unsupported},
            {test_name(f, "another_block_before_the_data"), field(36, 0x5453494c /* "LIST" */, 4),
             refused, unsupported},
            {test_name(f, "stereo"), field(22, 2, 2), refused, not_mono},
            {test_name(f, "no_channel"), field(22, 0, 2), refused, not_mono},
            {test_name(f, "24_bits"), field(34, 24, 2), refused,
             f + ": Only 8-bit and 16-bit WAVs are currently supported\n"},
            {test_name(f, "8_bits"), field(34, 8, 2), plays},
            {test_name(f, "a_FIFO"), [f](auto d) { put_fifo(d + "/" + f); }, refused,
             f + ": a FIFO, not a regular file\n"},
        };
        cases->insert(cases->end(), more.begin(), more.end());
    }
    // Sounds load before pictures, the bounce first, then the hit, then the fast sound; the
    // first bad one speaks.
    std::vector<bad_file> more = {
        {"bad_bounce_and_fast_sounds",
         [](auto d) {
             write_file(d + "/sounds/finished/ball_bounce.wav", "not a sound\n");
             fs::remove(d + "/sounds/fast2.wav");
         },
         refused, "sounds/finished/ball_bounce.wav: This file is not in WAVE format\n"},
        {"bad_fast_and_hit_sounds",
         [](auto d) {
             patch_le(d + "/sounds/fast2.wav", 22, 2, 2);
             fs::remove(d + "/sounds/hit2.bmp.wav");
         },
         refused, "The sound file sounds/hit2.bmp.wav could not be found\nExiting with error.\n"},
        {"bad_sound_and_bad_picture",
         [](auto d) {
             fs::remove(d + "/background.png");
             patch_le(d + "/sounds/hit2.bmp.wav", 34, 12, 2);
         },
         refused, "sounds/hit2.bmp.wav: Only 8-bit and 16-bit WAVs are currently supported\n"},
        // A sound that is there but cannot be read says why; only a missing one is "not found".
        unreadable("ball_bounce_unreadable", "sounds/finished/ball_bounce.wav",
                   "sounds/finished/ball_bounce.wav: Permission denied\n"),
        {"fast_sound_a_link_to_itself",
         [](auto d) { put_link(d + "/sounds/fast2.wav", "fast2.wav"); }, refused,
         "sounds/fast2.wav: Too many levels of symbolic links\n"},
        {"hit_sound_a_link_to_nothing",
         [](auto d) { put_link(d + "/sounds/hit2.bmp.wav", "no-such.wav"); }, refused,
         "The sound file sounds/hit2.bmp.wav could not be found\nExiting with error.\n"},
        {"hit_sound_a_directory", [](auto d) { put_directory(d + "/sounds/hit2.bmp.wav"); },
         refused, "sounds/hit2.bmp.wav: a directory, not a regular file\n"},
        {"fast_sound_a_device", [](auto d) { put_link(d + "/sounds/fast2.wav", "/dev/zero"); },
         refused, "sounds/fast2.wav: a character device, not a regular file\n"},
        // Ten seconds of samples at most: the sound's own samples, then silence up to there.
        {"hit_sound_as_long_as_a_sound_may_be",
         [](auto d) {
             std::string f = d + "/sounds/hit2.bmp.wav";
             patch_le(f, 40, 2 * 441000, 4);
             fs::resize_file(f, 44 + 2 * 441000);
         },
         plays},
        {"hit_sound_one_sample_too_long",
         [](auto d) {
             std::string f = d + "/sounds/hit2.bmp.wav";
             patch_le(f, 40, 2 * 441001, 4);
             fs::resize_file(f, 44 + 2 * 441001);
         },
         refused,
         "sounds/hit2.bmp.wav: more than 441000 samples, longer than the 10 seconds a sound may "
         "last\n"},
        // 4 GiB of silence that takes no room on the disk: refused from its size.
        hostile(
            "hit_sound_4_GiB_long",
            [](auto d) {
                std::string f = d + "/sounds/hit2.bmp.wav";
                patch_le(f, 40, 0xfffffffe, 4);
                fs::resize_file(f, 44 + uint64_t{0xfffffffe});
            },
            "sounds/hit2.bmp.wav: 4294967338 bytes, larger than the 4 MiB a sound file may "
            "be\n"),
    };
    cases->insert(cases->end(), more.begin(), more.end());
}

// A cache file the table cannot come from is replaced by a new one.
void add_cache_cases(std::vector<bad_file> *cases)
{
    const std::string f = "ballistics_lut.dat";
    auto with = [f](std::function<void(std::string *)> change) {
        return [f, change](const std::string &d) {
            std::string b = good_cache();
            change(&b);
            write_file(d + "/" + f, b);
        };
    };
    auto set16 = [](size_t at, int16_t v) {
        return [at, v](std::string *b) {
            (*b)[at] = static_cast<char>(v);
            (*b)[at + 1] = static_cast<char>(static_cast<uint16_t>(v) >> 8);
        };
    };
    auto set32 = [](size_t at, int32_t v) {
        return [at, v](std::string *b) {
            for (int i = 0; i < 4; i++)
                (*b)[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
        };
    };
    const size_t cell_bytes = 2 + 146 * 6;
    const size_t last_cell = 84 + (64 * 32 - 1) * cell_bytes;
    std::vector<bad_file> more = {
        {"cache_missing", [](auto) {}, rebuilt},
        {"cache_empty", with([](std::string *b) { b->clear(); }), rebuilt},
        {"cache_cut_in_half", with([](std::string *b) { b->resize(b->size() / 2); }), rebuilt},
        {"cache_header_only", with([](std::string *b) { b->resize(84); }), rebuilt},
        {"cache_one_byte_short", with([](std::string *b) { b->pop_back(); }), rebuilt},
        {"cache_one_byte_long", with([](std::string *b) { b->push_back(0); }), rebuilt},
        {"cache_a_picture",
         [f](auto d) { write_file(d + "/" + f, read_file(d + "/background.png")); }, rebuilt},
        {"cache_first_trial_speed_changed", with(set32(44, 9601)), rebuilt},
        {"cache_min_angle_147", with(set16(84, 147)), rebuilt},
        {"cache_min_angle_negative", with(set16(last_cell, -1)), rebuilt},
        {"cache_speed_0", with(set32(last_cell + 2, 0)), rebuilt},
        {"cache_speed_too_fast", with(set32(84 + 2 + 6 * 145, 36481)), rebuilt},
        // Damage that keeps every value in its range: cell (24, 10) has its
        // first stroke at step 15.
        {"cache_min_angle_15_made_14", with(set16(84 + (24 * 32 + 10) * cell_bytes, 14)), rebuilt},
        {"cache_mid_height_sign_flipped", with([](std::string *b) {
             (*b)[84 + (30 * 32 + 5) * cell_bytes + 2 + 6 * 100 + 5] ^= 0x80;
         }),
         rebuilt},
        // Files that are no cache at all: opening a FIFO for reading would
        // wait for ever, and a huge sparse file would be read whole.
        {"cache_a_fifo", [f](auto d) { mkfifo((d + "/" + f).c_str(), 0600); }, rebuilt},
        {"cache_4_gib_sparse",
         [f](auto d) {
             write_file(d + "/" + f, "");
             fs::resize_file(d + "/" + f, 4ull << 30);
         },
         rebuilt},
        // Links planted in the folder: at the cache's own name and at the
        // name an earlier version wrote it under first.  The files they lead
        // to are left alone; the cache becomes a file of its own.
        {"cache_links_planted",
         [f](auto d) {
             write_file(d + "/victim.txt", "the player's own file\n");
             fs::create_symlink(d + "/victim.txt", d + "/" + f);
             fs::create_symlink(d + "/victim.txt", d + "/" + f + ".part");
         },
         rebuilt,
         {},
         false,
         {},
         false,
         false,
         [f](const std::string &d) {
             EXPECT_EQ(read_file(d + "/victim.txt"), "the player's own file\n");
             EXPECT_FALSE(fs::is_symlink(d + "/" + f));
         }},
        // The game goes on without a cache file it cannot write.
        {"cache_name_taken_by_a_folder", [f](auto d) { fs::create_directory(d + "/" + f); }, plays},
    };
    cases->insert(cases->end(), more.begin(), more.end());
}

std::vector<bad_file> all_cases()
{
    std::vector<bad_file> cases;
    add_picture_cases(&cases);
    add_picture_size_cases(&cases);
    add_sound_cases(&cases);
    add_cache_cases(&cases);
    return cases;
}

// Starts the game in dir and lets it run until its table is ready, then tells it to quit.  A
// start that hangs is killed at the time limit, which only guards against that.  seconds, if
// given, receives how long it took from start to end.
run_result start_game(const std::string &dir, bool as_nobody = false, double *seconds = nullptr)
{
    run_options opt;
    opt.cwd = dir;
    opt.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    opt.signal_on_output = "Done\n"; // SDL turns SIGTERM into a close request
    opt.as_nobody = as_nobody;
    auto start = std::chrono::steady_clock::now();
    run_result r = run_program({build_path("softcourt")}, opt);
    if (seconds)
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

// A normal start's time and peak memory, in this build on this machine, now: the median of three.
struct normal_start {
    double seconds;
    long max_rss_kib;
};
normal_start measure_normal_start()
{
    std::vector<double> times;
    std::vector<long> peaks;
    for (int i = 0; i < 3; i++) {
        std::string dir = scratch_data_copy("badfile-normal");
        double seconds = 0;
        run_result r = start_game(dir, false, &seconds);
        fs::remove_all(dir);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        times.push_back(seconds);
        peaks.push_back(r.max_rss_kib);
    }
    std::sort(times.begin(), times.end());
    std::sort(peaks.begin(), peaks.end());
    return {times[1], peaks[1]};
}

class BadFile : public testing::TestWithParam<bad_file>
{
};

} // namespace

TEST_P(BadFile, RefusedOrRebuilt)
{
    const bad_file &c = GetParam();
    std::string dir = scratch_data_copy("badfile");
    c.spoil(dir);
    ASSERT_FALSE(HasFatalFailure());
    if (c.as_nobody) // the ordinary user must reach the game's folder
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);

    double seconds = 0;
    run_result r = start_game(dir, c.as_nobody, &seconds);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    if (c.hostile) {
        // Peak memory and time against normal starts: a few MiB more at most, and no more
        // than four times as long.  A normal start takes a tenth of a second or two here, so
        // that is a few tenths more at most; reading such a file to its end took up to a
        // minute.
        normal_start normal = measure_normal_start();
        EXPECT_LE(r.max_rss_kib, normal.max_rss_kib + 4096)
            << "this start peaked at " << r.max_rss_kib << " KiB, a normal one at "
            << normal.max_rss_kib << " KiB";
        EXPECT_LE(seconds, 4 * normal.seconds)
            << "this start took " << seconds << " s, a normal one " << normal.seconds << " s";
    }

    if (c.expect == refused) {
        EXPECT_EQ(r.exit_status, 1) << r.err;
        if (c.err_is_start) {
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.err.back(), '\n');
        } else {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_EQ(r.out, c.out);
    } else {
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.rfind(generating, 0), 0u) << r.out;
    }
    if (c.expect == rebuilt) {
        EXPECT_TRUE(fs::is_regular_file(dir + "/ballistics_lut.dat"));
        EXPECT_TRUE(read_left(dir + "/ballistics_lut.dat") == good_cache())
            << "the cache file holds the table again";
    }
    if (c.also)
        c.also(dir);
    fs::remove_all(dir);
}

// The file a start leaves is loaded by the next, and stays as it is.
TEST(BadFileCache, AGoodCacheIsLoadedAndKept)
{
    std::string dir = scratch_data_copy("goodcache");
    write_file(dir + "/ballistics_lut.dat", good_cache());
    run_result r = start_game(dir);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(loading, 0), 0u) << r.out;
    EXPECT_TRUE(read_left(dir + "/ballistics_lut.dat") == good_cache());
    fs::remove_all(dir);
}

// Two games started together in one folder both build the table and play,
// each writing the cache under a name of its own; the file they leave is the
// table, and nothing else of theirs is left behind.
TEST(BadFileCache, TwoGamesStartingTogether)
{
    std::string dir = scratch_data_copy("twogames");
    auto before = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
    run_options opt;
    opt.cwd = dir;
    opt.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    opt.signal_on_output = "Done\n";
    run_result first, second;
    std::thread other([&] { second = run_program({build_path("softcourt")}, opt); });
    first = run_program({build_path("softcourt")}, opt);
    other.join();
    for (const run_result &r : {first, second}) {
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("Done\n"), std::string::npos) << r.out;
    }
    EXPECT_TRUE(read_left(dir + "/ballistics_lut.dat") == good_cache());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), before + 1)
        << "only the cache file is new";
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(EveryFile, BadFile, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<bad_file> &info) {
                             return info.param.name;
                         });
