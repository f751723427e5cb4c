// The WAVE reader: accepted files, each refusal in its order, cut-off and lying files, and wav_in's
// exit.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "assets/wav_load.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace
{

using bytes = std::vector<uint8_t>;

// The 13 header fields of a plain 44-byte WAVE header; the defaults make a
// mono 16-bit 44100 Hz file whose data size matches the data given.
struct header {
    const char *riff = "RIFF";
    const char *wave = "WAVE";
    const char *fmt = "fmt ";
    uint32_t fmt_size = 16;
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    const char *data = "data";
    int64_t data_size = -1; // -1: the number of data bytes given
};

void put16(bytes *b, uint32_t v)
{
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}

void put32(bytes *b, uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

void put_tag(bytes *b, const char *tag)
{
    b->insert(b->end(), tag, tag + 4);
}

bytes wav_file(const header &h, const bytes &data)
{
    uint32_t size =
        h.data_size < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(h.data_size);
    bytes b;
    put_tag(&b, h.riff);
    put32(&b, 36 + size);
    put_tag(&b, h.wave);
    put_tag(&b, h.fmt);
    put32(&b, h.fmt_size);
    put16(&b, h.format);
    put16(&b, h.channels);
    put32(&b, h.rate);
    put32(&b, h.rate * h.channels * (h.bits / 8));
    put16(&b, h.channels * (h.bits / 8));
    put16(&b, h.bits);
    put_tag(&b, h.data);
    put32(&b, size);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// 16-bit samples as the file stores them.
bytes le16(std::initializer_list<int16_t> samples)
{
    bytes b;
    for (int16_t s : samples)
        put16(&b, static_cast<uint16_t>(s));
    return b;
}

// An open file holding exactly these bytes.
FILE *memory_file(const bytes &b)
{
    FILE *f = tmpfile();
    if (!b.empty())
        fwrite(b.data(), 1, b.size(), f);
    rewind(f);
    return f;
}

struct parsed {
    wav_status status;
    std::vector<int16_t> samples;
    bool null_on_refusal; // a refusal leaves no buffer and length 0
};

parsed parse(const bytes &b, uint32_t most_samples = wav_most_samples)
{
    FILE *f = memory_file(b);
    int16_t *samples = reinterpret_cast<int16_t *>(1); // must be overwritten
    int32_t length = -7;
    parsed p;
    p.status = wav_read(f, &samples, &length, most_samples);
    fclose(f);
    p.null_on_refusal = samples == nullptr && length == 0;
    if (p.status == wav_ok && samples) {
        p.samples.assign(samples, samples + length);
        free(samples);
    }
    return p;
}

std::string write_temp(const std::string &dir, const std::string &name, const bytes &b)
{
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
    return path;
}

} // namespace

TEST(WavLoad, ByteOrderReaders)
{
    struct {
        bytes in;
        uint32_t shrt, word;
    } cases[] = {
        {{0x34, 0x12, 0x00, 0x00}, 0x1234, 0x1234},
        {{0xff, 0xff, 0xff, 0xff}, 65535, 0xffffffff},
        {{'R', 'I', 'F', 'F'}, 0x4952, 0x46464952},
        {{'d', 'a', 't', 'a'}, 0x6164, 0x61746164},
        {{0x78, 0x56, 0x34, 0x12}, 0x5678, 0x12345678},
        // Bytes past the end of the file read as zero.
        {{0x80}, 0x80, 0x80},
        {{0x01, 0x02, 0x03}, 0x0201, 0x030201},
        {{}, 0, 0},
    };
    for (const auto &c : cases) {
        FILE *f = memory_file(c.in);
        EXPECT_EQ(fread_le_short(f), c.shrt);
        rewind(f);
        EXPECT_EQ(fread_le_word(f), c.word);
        fclose(f);
    }
}

TEST(WavLoad, AcceptedFiles)
{
    header h16;
    header h8;
    h8.bits = 8;
    header slow = h16;
    slow.rate = 22050;
    header floating = h16;
    floating.format = 3;
    header cut = h16;
    cut.data_size = 100;
    header huge = h16;
    huge.data_size = 0xffffffff;
    header huge8 = h8;
    huge8.data_size = 0xffffffff;
    header four = h16;
    four.data_size = 4;

    struct {
        const char *what;
        bytes file;
        std::vector<int16_t> samples;
    } cases[] = {
        {"8-bit, silence trimmed", wav_file(h8, {0x80, 0x80, 0x81, 0x7f, 0x80}), {256, -256}},
        {"8-bit extremes", wav_file(h8, {0x00, 0xff}), {-32768, 32512}},
        {"16-bit extremes", wav_file(h16, le16({-32768, 32767})), {-32768, 32767}},
        {"16-bit, inner zeros stay", wav_file(h16, le16({0, 0, 7, -1, 0, 3, 0})), {7, -1, 0, 3}},
        {"quiet samples stay", wav_file(h16, le16({1, -1})), {1, -1}},
        {"one sample among zeros", wav_file(h16, le16({0, 0, -5, 0})), {-5}},
        {"all zeros give one zero", wav_file(h16, le16({0, 0, 0})), {0}},
        {"empty data gives one zero", wav_file(h16, {}), {0}},
        {"8-bit empty data", wav_file(h8, {}), {0}},
        // 7 bytes make 3 samples; the odd byte is dropped.
        {"odd byte of 16-bit data", wav_file(h16, {5, 0, 0, 0, 0xfe, 0xff, 0x7f}), {5, 0, -2}},
        {"22050 Hz", wav_file(slow, le16({100, 200})), {100, 200}},
        {"format code 3 read as plain samples", wav_file(floating, le16({9, -9})), {9, -9}},
        // Declared sizes beyond the end of the file: the samples that are there.
        {"data cut short", wav_file(cut, le16({11, 12, 13})), {11, 12, 13}},
        {"data cut mid-sample", wav_file(cut, {11, 0, 12}), {11}},
        {"4 GiB declared, 16-bit", wav_file(huge, le16({-3, 4})), {-3, 4}},
        {"4 GiB declared, 8-bit", wav_file(huge8, {0x7f, 0x81}), {-256, 256}},
        // Bytes after the declared size are not samples.
        {"trailing bytes ignored", wav_file(four, le16({1, 2, 3, 4})), {1, 2}},
    };
    for (const auto &c : cases) {
        parsed p = parse(c.file);
        EXPECT_EQ(p.status, wav_ok) << c.what;
        EXPECT_EQ(p.samples, c.samples) << c.what;
    }
}

TEST(WavLoad, RefusalsInTheirOrder)
{
    auto with = [](auto change) {
        header h;
        change(&h);
        return wav_file(h, le16({1, 2, 3}));
    };
    bytes good = wav_file(header{}, le16({1, 2, 3}));
    bytes list_chunk = wav_file(header{}, {});
    // A "LIST" chunk between "fmt " and "data".
    bytes list = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
    list_chunk.insert(list_chunk.begin() + 36, list.begin(), list.end());

    struct {
        const char *what;
        bytes file;
        wav_status status;
    } cases[] = {
        {"RIFX", with([](header *h) { h->riff = "RIFX"; }), wav_not_wave},
        {"AVI", with([](header *h) { h->wave = "AVI "; }), wav_not_wave},
        {"no fmt block", with([](header *h) { h->fmt = "JUNK"; }), wav_unsupported},
        {"extended fmt block", with([](header *h) { h->fmt_size = 18; }), wav_unsupported},
        {"LIST before data", list_chunk, wav_unsupported},
        {"no data tag", with([](header *h) { h->data = "fact"; }), wav_unsupported},
        {"stereo", with([](header *h) { h->channels = 2; }), wav_not_mono},
        {"no channel", with([](header *h) { h->channels = 0; }), wav_not_mono},
        {"24-bit", with([](header *h) { h->bits = 24; }), wav_bad_bits},
        {"32-bit", with([](header *h) { h->bits = 32; }), wav_bad_bits},
        {"0-bit", with([](header *h) { h->bits = 0; }), wav_bad_bits},
        {"4-bit", with([](header *h) { h->bits = 4; }), wav_bad_bits},
        // With several faults, the first check that fails speaks.
        {"not RIFF and no fmt", with([](header *h) {
             h->riff = "riff";
             h->fmt = "JUNK";
         }),
         wav_not_wave},
        {"no fmt, stereo, 24-bit", with([](header *h) {
             h->fmt_size = 40;
             h->channels = 2;
             h->bits = 24;
         }),
         wav_unsupported},
        {"stereo and 24-bit", with([](header *h) {
             h->channels = 2;
             h->bits = 24;
         }),
         wav_not_mono},
        // Files too short to hold the header.
        {"empty file", {}, wav_not_wave},
        {"RIF", bytes(good.begin(), good.begin() + 3), wav_not_wave},
        {"RIFF and size", bytes(good.begin(), good.begin() + 8), wav_not_wave},
        {"RIFF WAV", bytes(good.begin(), good.begin() + 11), wav_not_wave},
        {"RIFF WAVE", bytes(good.begin(), good.begin() + 12), wav_unsupported},
        {"ends in the fmt block", bytes(good.begin(), good.begin() + 30), wav_unsupported},
        {"ends in the data tag", bytes(good.begin(), good.begin() + 39), wav_unsupported},
        {"ends in the data size", bytes(good.begin(), good.begin() + 42), wav_unsupported},
        {"one byte short", bytes(good.begin(), good.begin() + 43), wav_unsupported},
    };
    for (const auto &c : cases) {
        parsed p = parse(c.file);
        EXPECT_EQ(p.status, c.status) << c.what;
        EXPECT_TRUE(p.null_on_refusal) << c.what;
    }
}

// A sound has at most so many samples, counted as they are read (silence
// included, before it is trimmed): a header may promise any number, and only
// what the file holds counts.  Reading stops one sample past the most.
TEST(WavLoad, NoMoreSamplesThanASoundMayHave)
{
    header promises = header{};
    promises.data_size = 2000;
    header promises8 = promises;
    promises8.bits = 8;
    header h8;
    h8.bits = 8;
    header endless;
    endless.data_size = 0xfffffffe;
    bytes longest(2 * wav_most_samples, 0);
    longest[0] = 9;
    bytes too_long = longest;
    too_long.insert(too_long.end(), {0, 0});

    struct {
        const char *what;
        bytes file;
        uint32_t most;
        wav_status status;
        size_t samples; // kept, when accepted
    } cases[] = {
        {"as many as may be", wav_file(header{}, le16({1, 2, 3})), 3, wav_ok, 3},
        {"one more", wav_file(header{}, le16({1, 2, 3, 4})), 3, wav_too_long, 0},
        {"one more, all silent", wav_file(header{}, le16({0, 0, 0, 0})), 3, wav_too_long, 0},
        {"one more, 8-bit", wav_file(h8, {1, 2, 3, 4}), 3, wav_too_long, 0},
        {"promises more, holds as many", wav_file(promises, le16({1, 2, 3})), 3, wav_ok, 3},
        {"promises more, holds one more", wav_file(promises, le16({1, 2, 3, 4})), 3, wav_too_long,
         0},
        {"promises more, holds one more, 8-bit", wav_file(promises8, {1, 2, 3, 4}), 3, wav_too_long,
         0},
        {"no sample may be", wav_file(header{}, le16({5})), 0, wav_too_long, 0},
        {"no sample may be, none there", wav_file(header{}, {}), 0, wav_ok, 1},
        {"2^31 promised, two there", wav_file(endless, le16({-3, 4})), wav_most_samples, wav_ok, 2},
        {"ten seconds", wav_file(header{}, longest), wav_most_samples, wav_ok, 1},
        {"ten seconds and a sample", wav_file(header{}, too_long), wav_most_samples, wav_too_long,
         0},
    };
    for (const auto &c : cases) {
        parsed p = parse(c.file, c.most);
        EXPECT_EQ(p.status, c.status) << c.what;
        if (c.status == wav_ok)
            EXPECT_EQ(p.samples.size(), c.samples) << c.what;
        else
            EXPECT_TRUE(p.null_on_refusal) << c.what;
    }
    EXPECT_EQ(wav_most_samples, 10u * 44100) << "the game's sounds may last 10 seconds";
}

// Every cut of a good file is either refused by the header checks or gives
// exactly the whole samples that made it into the cut.
TEST(WavLoad, EveryCutOfAFile)
{
    const std::vector<int16_t> all = {-300, 2, -1, 4, 500, -6, 7};
    bytes good = wav_file(header{}, le16({-300, 2, -1, 4, 500, -6, 7}));
    for (size_t size = 0; size <= good.size(); size++) {
        parsed p = parse(bytes(good.begin(), good.begin() + static_cast<long>(size)));
        if (size < 12) {
            EXPECT_EQ(p.status, wav_not_wave) << size;
        } else if (size < 44) {
            EXPECT_EQ(p.status, wav_unsupported) << size;
        } else {
            size_t whole = (size - 44) / 2;
            std::vector<int16_t> expected(all.begin(), all.begin() + static_cast<long>(whole));
            if (expected.empty())
                expected = {0};
            EXPECT_EQ(p.status, wav_ok) << size;
            EXPECT_EQ(p.samples, expected) << size;
        }
    }
}

// Random damage to a header and its data never crashes the reader, and its
// answer is always whole: a buffer with a length, or nothing at all.
TEST(WavLoad, DamagedFilesNeverHurt)
{
    std::mt19937 rng(20240601);
    bytes good = wav_file(header{}, le16({1, -2, 3, -4, 5, -6, 7, -8}));
    header h8;
    h8.bits = 8;
    bytes good8 = wav_file(h8, {1, 2, 3, 4, 200, 250});
    for (int round = 0; round < 4000; round++) {
        bytes b = round % 2 ? good : good8;
        int flips = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < flips; i++) {
            size_t at = rng() % b.size();
            // Mostly hit the fields the checks and the sizes come from.
            if (rng() % 2)
                at = std::vector<size_t>{4, 16, 20, 22, 34, 40, 41, 42, 43}[rng() % 9];
            b[at] = static_cast<uint8_t>(rng());
        }
        if (rng() % 4 == 0)
            b.resize(rng() % (b.size() + 1));
        parsed p = parse(b);
        if (p.status == wav_ok) {
            EXPECT_GE(p.samples.size(), 1u);
            EXPECT_LE(p.samples.size(), std::max<size_t>(1, b.size() - 44));
        } else {
            EXPECT_TRUE(p.null_on_refusal);
        }
    }
}

TEST(WavLoad, ReadsAFileAndOwnsTheResult)
{
    std::string dir = make_scratch_dir("wav");
    std::string path = write_temp(dir, "ok.wav", wav_file(header{}, le16({0, 40, -41, 0})));
    int32_t length = 0;
    int16_t *samples = wav_in(path.c_str(), &length);
    ASSERT_EQ(length, 2);
    EXPECT_EQ(samples[0], 40);
    EXPECT_EQ(samples[1], -41);
    free(samples);
    fs::remove_all(dir);
}

namespace
{

// What wav_load made of a name, and what it printed.
struct loaded {
    wav_status status;
    std::vector<int16_t> samples;
    std::string err;
};

loaded load_named(const std::string &path)
{
    int16_t *samples = reinterpret_cast<int16_t *>(1);
    int32_t length = -7;
    loaded l;
    testing::internal::CaptureStderr();
    l.status = wav_load(path.c_str(), &samples, &length);
    l.err = testing::internal::GetCapturedStderr();
    if (l.status == wav_ok)
        l.samples.assign(samples, samples + length);
    else
        EXPECT_TRUE(samples == nullptr && length == 0) << path;
    free(samples);
    return l;
}

} // namespace

// Only regular files of 4 MiB at most are read, through links too; anything
// else in a sound's place is refused at once with one line saying what it
// is, and a file that is there but cannot be opened says why.  Only a name that leads nowhere is
// "not found", in the two lines the game has always printed.
TEST(WavLoad, OpeningReadsOnlyRegularFiles)
{
    std::string dir = make_scratch_dir("wavopen");
    write_temp(dir, "good.wav", wav_file(header{}, le16({0, 6, -7})));
    ASSERT_EQ(mkfifo((dir + "/fifo.wav").c_str(), 0644), 0);
    fs::create_directory(dir + "/folder.wav");
    fs::create_symlink("/dev/zero", dir + "/device.wav");
    fs::create_symlink("loop.wav", dir + "/loop.wav");
    fs::create_symlink("good.wav", dir + "/link.wav");
    fs::create_symlink("gone.wav", dir + "/dangling.wav");
    write_temp(dir, "folder-not", {});
    // A file of 4 MiB is read (what follows the data block is not the
    // sound's); one byte more, and it is refused from its size.
    bytes at_bound = wav_file(header{}, le16({0, 6, -7}));
    at_bound.resize(4 << 20, 0x55);
    write_temp(dir, "4-MiB.wav", at_bound);
    at_bound.push_back(0x55);
    write_temp(dir, "4-MiB-and-1.wav", at_bound);

    struct {
        const char *name;
        wav_status status;
        const char *says; // after the name and ": ", or the whole two lines for "not found"
    } cases[] = {
        {"good.wav", wav_ok, ""},
        {"link.wav", wav_ok, ""},
        {"4-MiB.wav", wav_ok, ""},
        {"4-MiB-and-1.wav", wav_file_too_large,
         "4194305 bytes, larger than the 4 MiB a sound file may be\n"},
        {"fifo.wav", wav_not_a_file, "a FIFO, not a regular file\n"},
        {"folder.wav", wav_not_a_file, "a directory, not a regular file\n"},
        {"device.wav", wav_not_a_file, "a character device, not a regular file\n"},
        {"loop.wav", wav_cannot_open, "Too many levels of symbolic links\n"},
        {"folder-not/x.wav", wav_cannot_open, "Not a directory\n"},
        {"missing.wav", wav_not_found, nullptr},
        {"dangling.wav", wav_not_found, nullptr},
    };
    for (const auto &c : cases) {
        std::string path = dir + "/" + c.name;
        loaded l = load_named(path);
        EXPECT_EQ(l.status, c.status) << c.name;
        if (c.status == wav_ok) {
            EXPECT_EQ(l.samples, (std::vector<int16_t>{6, -7})) << c.name;
            EXPECT_EQ(l.err, "");
        } else if (c.says) {
            EXPECT_EQ(l.err, path + ": " + c.says);
        } else {
            EXPECT_EQ(l.err,
                      "The sound file " + path + " could not be found\nExiting with error.\n");
        }
    }
    fs::remove_all(dir);
}

TEST(WavLoad, UnreadableFileSaysWhy)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads a file without read permission; the bad-file table starts "
                        "the game as an ordinary user for this";
    std::string dir = make_scratch_dir("wavperm");
    std::string path = write_temp(dir, "locked.wav", wav_file(header{}, le16({1})));
    fs::permissions(path, fs::perms::none);
    loaded l = load_named(path);
    EXPECT_EQ(l.status, wav_cannot_open);
    EXPECT_EQ(l.err, path + ": Permission denied\n");
    fs::remove_all(dir);
}

TEST(WavLoadDeathTest, RefusalPrintsItsMessageAndExitsWithOne)
{
    std::string dir = make_scratch_dir("wavdeath");
    auto with = [](auto change) {
        header h;
        change(&h);
        return wav_file(h, le16({1}));
    };
    struct {
        const char *name;
        bytes file;
        const char *message;
    } cases[] = {
        {"text.wav", {'h', 'e', 'l', 'l', 'o'}, "This file is not in WAVE format\n"},
        {"ext.wav", with([](header *h) { h->fmt_size = 18; }),
         "This WAVE file format is not currently supported\n"},
        {"stereo.wav", with([](header *h) { h->channels = 2; }),
         "Only mono sounds are supported\n"},
        {"24.wav", with([](header *h) { h->bits = 24; }),
         "Only 8-bit and 16-bit WAVs are currently supported\n"},
    };
    for (const auto &c : cases) {
        std::string path = write_temp(dir, c.name, c.file);
        int32_t length;
        EXPECT_EXIT(wav_in(path.c_str(), &length), testing::ExitedWithCode(1),
                    testing::Eq(path + ": " + c.message))
            << c.name;
    }

    std::string missing = dir + "/missing.wav";
    int32_t length;
    EXPECT_EXIT(
        wav_in(missing.c_str(), &length), testing::ExitedWithCode(1),
        testing::Eq("The sound file " + missing + " could not be found\nExiting with error.\n"));
    // Nobody writes to this FIFO: opening it to read must not wait for one.
    std::string fifo = dir + "/fifo.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_EXIT(wav_in(fifo.c_str(), &length), testing::ExitedWithCode(1),
                testing::Eq(fifo + ": a FIFO, not a regular file\n"));
    fs::remove_all(dir);
}

// Memory limits below need a plain heap: the address sanitizer maps its own
// shadow memory, which such a limit would forbid.
#if defined(__SANITIZE_ADDRESS__)
#define SOFTCOURT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOFTCOURT_ASAN 1
#endif
#endif

#ifndef SOFTCOURT_ASAN
namespace
{

// Lets this process allocate only about extra_kb more kilobytes of data.
void limit_data(long extra_kb)
{
    long data_kb = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmData:", 0) == 0)
            data_kb = std::atol(line.c_str() + 7);
    rlimit r{};
    r.rlim_cur = r.rlim_max = static_cast<rlim_t>(data_kb + extra_kb) * 1024;
    setrlimit(RLIMIT_DATA, &r);
}

} // namespace
#endif

TEST(WavLoadDeathTest, DeclaredSizeNeverAllocatesBeyondTheFile)
{
#ifdef SOFTCOURT_ASAN
    GTEST_SKIP() << "memory limits do not work under the address sanitizer";
#else
    header h;
    h.data_size = 0xfffffffe; // claims 2^31 - 1 samples, holds two
    bytes b = wav_file(h, le16({8, 9}));
    EXPECT_EXIT(
        {
            limit_data(16 * 1024);
            parsed p = parse(b);
            exit(p.status == wav_ok && p.samples == std::vector<int16_t>{8, 9} ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
#endif
}

TEST(WavLoadDeathTest, OutOfMemoryPrintsItsMessageAndExitsWithOne)
{
#ifdef SOFTCOURT_ASAN
    GTEST_SKIP() << "memory limits do not work under the address sanitizer";
#else
    // As long as a sound may be (silent but for one sample, 861 KiB of
    // samples), with less memory left than that.
    std::string dir = make_scratch_dir("wavbig");
    bytes b = wav_file(header{}, {});
    const uint32_t data_size = 2 * wav_most_samples;
    b[40] = static_cast<uint8_t>(data_size);
    b[41] = static_cast<uint8_t>(data_size >> 8);
    b[42] = static_cast<uint8_t>(data_size >> 16);
    b[43] = static_cast<uint8_t>(data_size >> 24);
    b.push_back(1);
    b.push_back(0);
    std::string path = write_temp(dir, "big.wav", b);
    fs::resize_file(path, 44 + data_size);
    int32_t length;
    EXPECT_EXIT(
        {
            limit_data(256);
            wav_in(path.c_str(), &length);
        },
        testing::ExitedWithCode(1), testing::Eq("malloc returned null on " + path + " samples\n"));
    fs::remove_all(dir);
#endif
}
