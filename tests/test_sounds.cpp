// The game's own sounds in data/: made by tools/make_sounds, in the form the game reads and plays
// well.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/wav_load.h"
#include "support/files.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace
{

const char *const sound_files[] = {
    "sounds/finished/ball_bounce.wav",
    "sounds/hit2.bmp.wav",
    "sounds/fast2.wav",
};

uint32_t le(const std::vector<uint8_t> &b, size_t at, int size)
{
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; i--)
        v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

} // namespace

TEST(Sounds, GeneratorRemakesTheCommittedFiles)
{
    std::string dir = make_scratch_dir("sounds");
    run_result r = run_program({build_path("make_sounds"), dir}, run_options{});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    for (const char *file : sound_files) {
        std::vector<uint8_t> made = read_bytes(dir + "/" + file);
        std::vector<uint8_t> committed = read_bytes(source_path("data/") + file);
        ASSERT_FALSE(made.empty()) << file;
        EXPECT_TRUE(made == committed) << file << " differs from what make_sounds makes";
    }
    fs::remove_all(dir);
}

// Mono, 16-bit, 44100 Hz with the plain header; short; loud enough to hear;
// starting and ending quietly, since the mixer starts a sound at its first
// sample and drops to silence after its last.
TEST(Sounds, EachIsShortAndStartsAndEndsQuietly)
{
    for (const char *file : sound_files) {
        std::string path = source_path("data/") + file;
        std::vector<uint8_t> b = read_bytes(path);
        ASSERT_GE(b.size(), 44u) << file;
        EXPECT_EQ(le(b, 20, 2), 1u) << file << ": plain samples";
        EXPECT_EQ(le(b, 22, 2), 1u) << file << ": mono";
        EXPECT_EQ(le(b, 24, 4), 44100u) << file;
        EXPECT_EQ(le(b, 34, 2), 16u) << file;
        EXPECT_EQ(le(b, 40, 4), b.size() - 44) << file << ": data size";
        EXPECT_EQ(le(b, 4, 4), b.size() - 8) << file << ": RIFF size";

        int32_t length;
        int16_t *s = wav_in(path.c_str(), &length);
        EXPECT_LT(length, 44100 * 3 / 10) << file << " lasts 0.3 s or more";
        EXPECT_GT(length, 44100 / 20) << file << " is too short to hear";
        int peak = 0;
        for (int32_t i = 0; i < length; i++)
            peak = std::max(peak, std::abs(static_cast<int>(s[i])));
        EXPECT_GT(peak, 10000) << file;
        EXPECT_LT(peak, 32000) << file << " is at the edge of clipping";
        // About 1% of full scale at most: no click at either end.
        EXPECT_LT(std::abs(s[0]), 330) << file << " clicks when it starts";
        EXPECT_LT(std::abs(s[length - 1]), 330) << file << " clicks when it ends";
        // The loader's trimming cuts at most a few milliseconds of exact zeros.
        EXPECT_GT(length, static_cast<int32_t>((b.size() - 44) / 2) - 44100 / 200) << file;
        free(s);
    }
}
