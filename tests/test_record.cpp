// Records: a network match's and a local match's, written as they are played and played again to
// the same score lines and state; and records that are damaged or not records at all, refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "game/keyboard.h"
#include "headless/net_sim.h"
#include "record/record.h"
#include "record/replay.h"
#include "support/files.h"
#include "support/lut_fixture.h"
#include "support/process.h"

namespace
{

class Record : public testing::Test
{
  protected:
    static void SetUpTestSuite() { use_generated_table(); }
    void SetUp() override { dir = make_scratch_dir("record"); }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir;
};

// A record played again from its file: the score lines, and the state's
// fingerprint after its last frame or tick.
struct replayed {
    std::string lines;
    uint64_t hash;
    int32_t played;
};

replayed replay_file(const std::string &path)
{
    static record_file f;
    char why[256];
    EXPECT_TRUE(record_read(path.c_str(), &f, why, sizeof why)) << path << ": " << why;
    static record_replay r;
    replay_start(&r, f);
    FILE *lines = tmpfile();
    while (replay_step(&r, {nullptr, nullptr, lines}, nullptr)) {
    }
    replayed out{contents(lines), match_hash(r.g), r.played};
    EXPECT_EQ(out.hash, f.final_hash) << path << ": the replay ends elsewhere than the record";
    EXPECT_EQ(static_cast<uint32_t>(out.played), f.total);
    fclose(lines);
    record_free(&f);
    return out;
}

// A record's size a minute of play, noted among the test's properties.
double bytes_per_minute(const std::string &path, double minutes)
{
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    double per_minute = st.st_size / minutes;
    testing::Test::RecordProperty("bytes_per_minute", std::to_string(per_minute));
    return per_minute;
}

net_sim_side sides[2];

// CRC-32 as the records use it, to make damage that keeps the checksums.
uint32_t crc(const std::string &bytes, size_t from, size_t n)
{
    uint32_t c = 0xffffffffu;
    for (size_t i = from; i < from + n; i++) {
        c ^= static_cast<uint8_t>(bytes[i]);
        for (int k = 0; k < 8; k++)
            c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xffffffffu;
}

void put32(std::string *bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        (*bytes)[at + i] = static_cast<char>(v >> (8 * i));
}

} // namespace

// Both machines of a network match write their records as they confirm
// ticks; each record, played again without any network, prints the lines
// the machines printed and ends in the state they ended in.  Ninety seconds
// of random keys on both sides take well under 4 KB a minute.
TEST_F(Record, NetworkMatchPlaysAgainFromEitherSidesRecord)
{
    net_sim_options opt;
    opt.link[0] = opt.link[1] = {50, 20, 0.1, 0.05};
    opt.ticks = 6000;
    opt.seed = 77;
    static record_writer writers[2];
    std::string paths[2] = {dir + "/box1.rec", dir + "/box2.rec"};
    FILE *lines[2] = {tmpfile(), tmpfile()};
    char why[256];
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(record_create(&writers[i], paths[i].c_str(), record_network,
                                  static_cast<uint8_t>(i + 1), opt.seed, shared_start_ticks, why,
                                  sizeof why))
            << why;
        opt.record[i] = &writers[i];
        opt.score_lines[i] = lines[i];
    }
    net_sim_result r = run_net_sim(opt, sides);
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.hash[0], r.hash[1]);
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(record_finish(&writers[i], r.hash[i], why, sizeof why)) << why;
        replayed again = replay_file(paths[i]);
        EXPECT_EQ(again.played, opt.ticks) << paths[i];
        EXPECT_EQ(again.hash, r.hash[i]) << paths[i];
        EXPECT_NE(again.lines, "");
        EXPECT_EQ(again.lines, contents(lines[i])) << paths[i];
        EXPECT_LT(bytes_per_minute(paths[i], opt.ticks * 0.015 / 60), 4096) << paths[i];
        fclose(lines[i]);
    }
}

// A local match with both sides' keys pressed at random (crawls, jumps,
// hand-overs, keys pressed and let go between two frames, D and Escape
// left out of the record) and frames at the clock readings of a real loop,
// stalls included: its record, played again, prints the same score lines and
// ends in the same state.  Five minutes of it take under 4 KB a minute.
TEST_F(Record, LocalMatchPlaysAgainToTheSameLines)
{
    std::string path = dir + "/local.rec";
    const uint32_t seed = 1234, start = 50000;
    static record_writer w;
    char why[256];
    ASSERT_TRUE(record_create(&w, path.c_str(), record_local, 0, seed, start, why, sizeof why))
        << why;
    srand(seed);
    static game g;
    game_setup(&g, start);
    std::mt19937 rng(5);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int keys[] = {key_x, key_c, key_v, key_kp1, key_kp2, key_kp3, key_u, key_i, key_d};
    bool held[9] = {};
    FILE *lines = tmpfile();
    uint32_t now = start;
    const int frames = 20000;
    for (int f = 0; f < frames; f++) {
        // The keys before this frame.
        for (int k = 0; k < 9; k++) {
            int chance = keys[k] == key_u || keys[k] == key_i ? 900 : 40;
            if (pick(0, chance) != 0)
                continue;
            bool down = keys[k] == key_u || keys[k] == key_i ? true : !held[k];
            held[k] = down;
            key_event(&g, down, keys[k]);
            if (keys[k] == key_u || keys[k] == key_i) {
                key_event(&g, false, keys[k]);
                held[k] = false;
            }
        }
        int r = pick(0, 99);
        now += r < 70 ? 15 : r < 97 ? 16 : r < 99 ? pick(17, 120) : pick(200, 3000);
        frame_commands commands = keys_commands(&g);
        record_frame(&w, now, commands);
        game_frame(&g, now, commands, {nullptr, nullptr, lines}, nullptr);
    }
    uint64_t hash = match_hash(g);
    ASSERT_TRUE(record_finish(&w, hash, why, sizeof why)) << why;

    replayed again = replay_file(path);
    EXPECT_EQ(again.played, frames);
    EXPECT_EQ(again.hash, hash);
    EXPECT_NE(again.lines, "");
    EXPECT_EQ(again.lines, contents(lines));
    fclose(lines);
    EXPECT_LT(bytes_per_minute(path, (now - start) / 60000.0), 4096);
}

// Whatever is wrong with a record, it is refused, with the reason.
TEST_F(Record, DamagedOrForeignRecordsAreRefused)
{
    // A sound record of three blocks, written as a match writes one.
    std::string good_path = dir + "/good.rec";
    static record_writer w;
    char why[256];
    ASSERT_TRUE(record_create(&w, good_path.c_str(), record_network, 2, 9, 1000, why, sizeof why));
    for (uint32_t t = 0; t < 2 * record_block_max + 100; t++)
        record_tick(&w, static_cast<uint8_t>(t / 7 % 16), static_cast<uint8_t>(t / 3 % 16));
    ASSERT_TRUE(record_finish(&w, 0x0123456789abcdefu, why, sizeof why));
    const std::string good = read_file(good_path);
    static record_file f;
    ASSERT_TRUE(record_read(good_path.c_str(), &f, why, sizeof why)) << why;
    EXPECT_EQ(f.total, 2 * record_block_max + 100);
    EXPECT_EQ(f.final_hash, 0x0123456789abcdefu);
    record_free(&f);

    const size_t first_block = 24, end_at = good.size() - 17;
    std::string version1 = good;
    version1[8] = 1;
    std::string seed_changed = good;
    seed_changed[12] ^= 1;
    std::string input_changed = good;
    input_changed[first_block + 9] ^= 0x10;
    std::string end_count = good;
    put32(&end_count, end_at + 1, 2 * record_block_max + 99);
    put32(&end_count, end_at + 13, crc(end_count, end_at, 13));
    // A tick 16 ms after the one before, its checksum made to fit.
    std::string long_tick = good;
    uint32_t payload = static_cast<uint8_t>(good[first_block + 5]) |
                       static_cast<uint8_t>(good[first_block + 6]) << 8;
    long_tick[first_block + 9] = static_cast<char>((good[first_block + 9] & ~3) | 1);
    put32(&long_tick, first_block + 9 + payload, crc(long_tick, first_block, 9 + payload));

    struct {
        const char *what;
        std::string bytes; // the file's contents; "" with make_dir for a folder
        const char *reason;
        bool make_dir;
    } cases[] = {
        {"an empty file", "", "is empty", false},
        {"a folder", "", "cannot be read", true},
        {"a picture", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "is not a Softcourt record", false},
        {"a few letters", "SOFT", "is cut short", false},
        {"the version before", version1, "is a record of version 1; this game reads version 2",
         false},
        {"a header changed", seed_changed, "header does not check", false},
        {"an input changed", input_changed, "block does not check", false},
        {"cut in a block", good.substr(0, first_block + 30), "is cut short", false},
        {"cut before its end", good.substr(0, end_at), "it has no end", false},
        {"cut in its end", good.substr(0, end_at + 5), "is cut short", false},
        {"bytes after its end", good + "x", "bytes after its end", false},
        {"an end counting otherwise", end_count, "counts another number", false},
        {"a tick of 16 ms", long_tick, "do not add up", false},
    };
    int n = 0;
    for (const auto &c : cases) {
        std::string path = dir + "/case" + std::to_string(n++) + ".rec";
        if (c.make_dir)
            mkdir(path.c_str(), 0755);
        else
            write_file(path, c.bytes);
        EXPECT_FALSE(record_read(path.c_str(), &f, why, sizeof why)) << c.what;
        EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << c.what << ": " << why;
        EXPECT_EQ(f.bytes, nullptr) << c.what;
    }
    EXPECT_FALSE(record_read((dir + "/missing.rec").c_str(), &f, why, sizeof why));
    EXPECT_NE(std::string(why).find("No such file"), std::string::npos) << why;
}

namespace
{

// A small sound record: two blocks of a local match, commands changing now
// and then, a stall among the steps.
std::string small_record(const std::string &path)
{
    static record_writer w;
    char why[256];
    EXPECT_TRUE(record_create(&w, path.c_str(), record_local, 0, 3, 2000, why, sizeof why));
    uint32_t now = 2000;
    for (uint32_t f = 0; f < record_block_max + 40; f++) {
        frame_commands c = {{command_cpu, 0}};
        if (f % 97 == 0)
            c.box[1] = static_cast<uint8_t>(command_wrote_plus | (f % 2 ? command_plus : 0));
        now += f % 500 == 499 ? 700 : 15 + f % 3 / 2;
        record_frame(&w, now, c);
    }
    EXPECT_TRUE(record_finish(&w, 0xfeedfacecafe0001u, why, sizeof why)) << why;
    static record_file f;
    EXPECT_TRUE(record_read(path.c_str(), &f, why, sizeof why)) << why;
    record_free(&f);
    return read_file(path);
}

// Refused with one line saying why, keeping nothing.
::testing::AssertionResult refused(const std::string &path, const char *reason)
{
    static record_file f;
    char why[256] = "";
    if (record_read(path.c_str(), &f, why, sizeof why)) {
        record_free(&f);
        return ::testing::AssertionFailure() << "accepted";
    }
    std::string line = why;
    if (line.empty() || line.find('\n') != std::string::npos)
        return ::testing::AssertionFailure() << "not one line: \"" << line << "\"";
    if (f.bytes)
        return ::testing::AssertionFailure() << "kept its bytes";
    if (reason && line.find(reason) == std::string::npos)
        return ::testing::AssertionFailure() << "refused as \"" << line << "\"";
    return ::testing::AssertionSuccess();
}

} // namespace

// Every length shorter than a sound record is refused as cut short (an
// empty one as empty): within a block's head, payload or checksum, between
// blocks and within the end.
TEST_F(Record, EveryCutIsRefused)
{
    std::string path = dir + "/cut.rec";
    const std::string good = small_record(path);
    for (size_t n = 0; n < good.size(); n++) {
        write_file(path, good.substr(0, n));
        ASSERT_TRUE(refused(path, n == 0 ? "is empty" : "is cut short")) << "cut at byte " << n;
    }
}

// Every single bit flipped in a sound record is refused: the header, each
// block and the end carry their own CRC-32, which sees any one bit, and a
// flip in a block's letter or the magic makes it no record at all.
TEST_F(Record, EveryFlippedBitIsRefused)
{
    std::string path = dir + "/flip.rec";
    const std::string good = small_record(path);
    for (size_t at = 0; at < good.size(); at++)
        for (int bit = 0; bit < 8; bit++) {
            std::string bytes = good;
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
            write_file(path, bytes);
            ASSERT_TRUE(refused(path, nullptr)) << "bit " << bit << " of byte " << at;
        }
}

// The records the tree keeps (the record fuzzer's seeds) are of this game's
// version and play again to the state they end with: a change to the
// format, the frame or the fingerprint that leaves them behind shows here.
TEST_F(Record, KeptRecordsPlayAgainToTheirState)
{
    for (const char *name : {"local-3000-frames.rec", "network-1000-ticks.rec"}) {
        replayed r = replay_file(source_path("fuzz/corpus/record/") + name);
        EXPECT_GT(r.played, 0) << name;
    }
}

// A record whose checksums all hold may still claim more than any match
// holds: more frames than 60 hours of play (the same block over and over),
// or a frame a month after the one before.  Either is refused as it is
// read, before anything is played; a record of a long stall well within
// the bound plays.
TEST_F(Record, RecordsLongerThanAnyMatchAreRefusedBeforeTheyPlay)
{
    static record_writer w;
    char why[256];
    std::string block_path = dir + "/block.rec";
    ASSERT_TRUE(record_create(&w, block_path.c_str(), record_network, 1, 5, 1000, why, sizeof why));
    for (uint32_t t = 0; t < record_block_max; t++)
        record_tick(&w, command_cpu, command_cpu);
    ASSERT_TRUE(record_finish(&w, 0, why, sizeof why));
    std::string one = read_file(block_path);
    const size_t first_block = 24, end_at = one.size() - 17;
    std::string block = one.substr(first_block, end_at - first_block);
    uint64_t blocks = record_frames_max / record_block_max + 1;
    std::string endless = one.substr(0, first_block);
    for (uint64_t i = 0; i < blocks; i++)
        endless += block;
    std::string end = one.substr(end_at);
    put32(&end, 1, static_cast<uint32_t>(blocks * record_block_max));
    put32(&end, 13, crc(end, 0, 13));
    endless += end;
    write_file(dir + "/endless.rec", endless);
    EXPECT_TRUE(refused(dir + "/endless.rec", "more than 60 hours of play"));

    struct {
        const char *what;
        uint32_t step_ms; // of the second frame
        bool plays;
    } steps[] = {
        {"a frame a month after the one before", 30u * 24 * 3600 * 1000, false},
        {"a frame 61 hours after", 61u * 3600 * 1000, false},
        {"a stall of an hour", 3600u * 1000, true},
    };
    for (const auto &s : steps) {
        std::string path = dir + "/step.rec";
        ASSERT_TRUE(record_create(&w, path.c_str(), record_local, 0, 5, 2000, why, sizeof why));
        record_frame(&w, 2000, {{command_cpu, 0}});
        record_frame(&w, 2000 + s.step_ms, {{command_cpu, 0}});
        ASSERT_TRUE(record_finish(&w, 0, why, sizeof why));
        if (s.plays) {
            static record_file f;
            EXPECT_TRUE(record_read(path.c_str(), &f, why, sizeof why)) << s.what << ": " << why;
            record_free(&f);
        } else {
            EXPECT_TRUE(refused(path, "more than 60 hours of play")) << s.what;
        }
    }
}
