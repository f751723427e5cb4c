// The stroke-speed table: its simulation, its values, both ways of building it, and its cache file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "physics/lut_file.h"
#include "support/files.h"
#include "support/lut_fixture.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace
{

std::vector<uint8_t> table_bytes()
{
    std::vector<uint8_t> file(lut_file_size);
    lut_encode(file.data());
    return file;
}

void put32(std::vector<uint8_t> *file, size_t at, int32_t v)
{
    for (int i = 0; i < 4; i++)
        (*file)[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

void put16(std::vector<uint8_t> *file, size_t at, int16_t v)
{
    (*file)[at] = static_cast<uint8_t>(v);
    (*file)[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

// Byte offsets in the cache file.
size_t cell_at(int r, int j)
{
    return 84 + (static_cast<size_t>(r) * 32 + j) * (2 + 146 * 6);
}
size_t speed_at(int r, int j, int k)
{
    return cell_at(r, j) + 2 + 6 * static_cast<size_t>(k);
}

// Runs the table's start-up on path and returns what it printed.
struct start_result {
    bool loaded;
    std::string printed;
};
start_result start_with(const std::string &path)
{
    FILE *out = tmpfile();
    bool loaded = ballistics_lut_file(path.c_str(), out);
    std::string printed = contents(out);
    fclose(out);
    return {loaded, printed};
}

const char *const generating = "Ballistics look-up table generation...Done\n";
const char *const loading = "Ballistics look-up table loading...Done\n";

} // namespace

TEST(Ballistics, SimulatedStrokes)
{
    struct {
        int32_t s, o, D, height, mid;
    } cases[] = {
        {9600, 0, 5504, -2319, -582},
        {36480, -72, 5504, -1762, -832},
        {20000, 256, 6000, 5083, 2766},
    };
    for (auto c : cases) {
        ballistic_result r = ballistic_test(c.s, c.o, c.D);
        EXPECT_EQ(r.height, c.height) << c.s << " " << c.o << " " << c.D;
        EXPECT_EQ(r.mid_height, c.mid) << c.s << " " << c.o << " " << c.D;
    }
}

TEST(Ballistics, WorkedValues)
{
    use_generated_table();
    EXPECT_EQ(lut[24][10][32].speed, 11962);
    EXPECT_EQ(lut[24][10][32].mid_height, 196);
    EXPECT_EQ(min_angle[24][10], 15);
    EXPECT_EQ(min_angle[0][0], 0);
    EXPECT_EQ(min_angle[63][0], 43);
}

TEST(Ballistics, EveryEntryHitsItsTarget)
{
    // Checked against the simulation itself: each speed arrives within 7 of
    // its cell's height with the recorded mid-height; each entry without a
    // speed is out of reach; the entries without a speed lead each cell; an
    // entry without a speed repeats the mid-height of the last one with.
    use_generated_table();
    int32_t low = INT32_MAX, high = INT32_MIN, mid_low = INT32_MAX, mid_high = INT32_MIN;
    int16_t last = 0;
    for (int r = 0; r < lut_rows; r++)
        for (int j = 0; j < lut_columns; j++) {
            int32_t T = -2048 + 64 * r, D = 5504 + 32 * j;
            ASSERT_LT(min_angle[r][j], lut_steps) << "every cell has a stroke";
            if (r > 0) {
                ASSERT_GE(min_angle[r][j], min_angle[r - 1][j]) << r << " " << j;
            }
            for (int k = 0; k < lut_steps; k++) {
                const lut_entry &e = lut[r][j][k];
                int32_t o = 4 * k - 72;
                if (k < min_angle[r][j]) {
                    ASSERT_EQ(e.speed, -1) << r << " " << j << " " << k;
                    ASSERT_EQ(e.mid_height, last) << r << " " << j << " " << k;
                    ASSERT_TRUE(ballistic_test(36480, o, D).height <= T ||
                                ballistic_test(1600, o, D).height >= T)
                        << r << " " << j << " " << k;
                    continue;
                }
                ASSERT_NE(e.speed, -1) << r << " " << j << " " << k;
                ballistic_result at = ballistic_test(e.speed, o, D);
                ASSERT_LT(std::abs(at.height - T), 8) << r << " " << j << " " << k;
                ASSERT_EQ(at.mid_height, e.mid_height) << r << " " << j << " " << k;
                last = e.mid_height;
                low = std::min(low, e.speed);
                high = std::max(high, e.speed);
                mid_low = std::min<int32_t>(mid_low, e.mid_height);
                mid_high = std::max<int32_t>(mid_high, e.mid_height);
            }
        }
    EXPECT_EQ(low, 6134);
    EXPECT_EQ(high, 36060);
    EXPECT_EQ(mid_low, -958);
    EXPECT_EQ(mid_high, 3731);
}

TEST(Ballistics, FastGenerationIsTheReferenceByteForByte)
{
    lut_allocate();
    lut_generate_reference();
    std::vector<uint8_t> reference = table_bytes();
    for (unsigned workers : {0u, 1u, 3u}) {
        use_tagged_table(7, 7); // nothing of the reference left behind
        lut_generate(workers);
        std::vector<uint8_t> fast = table_bytes();
        EXPECT_TRUE(fast == reference) << workers << " workers";
    }
}

TEST(BallisticsCache, GeneratedThenLoaded)
{
    std::string dir = make_scratch_dir("lut");
    std::string path = dir + "/ballistics_lut.dat";

    start_result first = start_with(path);
    EXPECT_FALSE(first.loaded);
    EXPECT_EQ(first.printed, generating);
    std::vector<uint8_t> generated = table_bytes();
    std::vector<uint8_t> file = read_bytes(path);
    ASSERT_EQ(file.size(), 1798228u);
    EXPECT_TRUE(file == generated);
    // The parameter block, little-endian.
    const uint8_t head[] = {0xc9, 0x76, 0x9c, 0x43, 0x33, 0x33, 0xc4, 0x42, 0xff, 0xff, 0xff, 0xff};
    EXPECT_TRUE(std::equal(std::begin(head), std::end(head), file.begin()));
    const uint8_t tail[] = {0x00, 0xf8, 0xff, 0xff, 0x40, 0, 0, 0, 0x40, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(tail), std::end(tail), file.begin() + 72));
    // The whole file moved into place: nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    use_tagged_table(3, 3);
    start_result second = start_with(path);
    EXPECT_TRUE(second.loaded);
    EXPECT_EQ(second.printed, loading);
    EXPECT_TRUE(table_bytes() == generated);
    EXPECT_TRUE(read_bytes(path) == generated);
    fs::remove_all(dir);
}

TEST(BallisticsCache, UnusableFilesAreRebuilt)
{
    std::string dir = make_scratch_dir("lutbad");
    std::string path = dir + "/ballistics_lut.dat";
    start_with(path);
    const std::vector<uint8_t> good = read_bytes(path);
    ASSERT_EQ(good.size(), lut_file_size);

    struct {
        const char *what;
        void (*spoil)(std::vector<uint8_t> *);
    } cases[] = {
        {"first trial speed 9601", [](std::vector<uint8_t> *f) { put32(f, 44, 9601); }},
        {"first header word", [](std::vector<uint8_t> *f) { (*f)[0] ^= 1; }},
        {"last header word", [](std::vector<uint8_t> *f) { put32(f, 80, 65); }},
        {"one byte short", [](std::vector<uint8_t> *f) { f->pop_back(); }},
        {"one byte long", [](std::vector<uint8_t> *f) { f->push_back(0); }},
        {"header only, as an interrupted writer would leave it",
         [](std::vector<uint8_t> *f) { f->resize(84); }},
        {"empty", [](std::vector<uint8_t> *f) { f->clear(); }},
        {"min_angle 147", [](std::vector<uint8_t> *f) { put16(f, cell_at(5, 6), 147); }},
        {"min_angle -1", [](std::vector<uint8_t> *f) { put16(f, cell_at(63, 31), -1); }},
        {"speed 0", [](std::vector<uint8_t> *f) { put32(f, speed_at(24, 10, 32), 0); }},
        {"speed 1599", [](std::vector<uint8_t> *f) { put32(f, speed_at(0, 0, 0), 1599); }},
        {"speed 36481", [](std::vector<uint8_t> *f) { put32(f, speed_at(63, 31, 145), 36481); }},
        {"speed -2", [](std::vector<uint8_t> *f) { put32(f, speed_at(63, 0, 0), -2); }},
        // Damage that keeps every value in its range: cell (24, 10) has its
        // first stroke at step 15, cell (63, 0) at step 43.
        {"min_angle 15 made 14", [](std::vector<uint8_t> *f) { put16(f, cell_at(24, 10), 14); }},
        {"min_angle 15 made 16", [](std::vector<uint8_t> *f) { put16(f, cell_at(24, 10), 16); }},
        // A cell without strokes, whole in itself: min_angle 146 and no
        // entry with a speed, each repeating the last mid-height before it.
        // The last cell, so that no cell after it or below it can tell.
        {"min_angle 146: a cell without strokes",
         [](std::vector<uint8_t> *f) {
             const uint8_t *last = f->data() + speed_at(63, 30, 145) + 4;
             int16_t mid = static_cast<int16_t>(last[0] | last[1] << 8);
             put16(f, cell_at(63, 31), 146);
             for (int k = 0; k < 146; k++) {
                 put32(f, speed_at(63, 31, k), -1);
                 put16(f, speed_at(63, 31, k) + 4, mid);
             }
         }},
        {"a speed lost after the first stroke",
         [](std::vector<uint8_t> *f) { put32(f, speed_at(24, 10, 30), -1); }},
        {"a stroke before the first",
         [](std::vector<uint8_t> *f) { put32(f, speed_at(63, 0, 10), 20000); }},
        {"min_angle lower than the row below's",
         [](std::vector<uint8_t> *f) {
             put16(f, cell_at(63, 0), 0);
             for (int k = 0; k < 43; k++)
                 put32(f, speed_at(63, 0, k), 20000);
         }},
        {"a mid-height's sign bit flipped",
         [](std::vector<uint8_t> *f) { (*f)[speed_at(30, 5, 100) + 5] ^= 0x80; }},
        {"a mid-height without a stroke that does not repeat the last",
         [](std::vector<uint8_t> *f) { put16(f, speed_at(63, 0, 5) + 4, 1); }},
    };
    for (auto c : cases) {
        std::vector<uint8_t> bad = good;
        c.spoil(&bad);
        write_bytes(path, bad);
        use_tagged_table(3, 3);
        start_result r = start_with(path);
        EXPECT_FALSE(r.loaded) << c.what;
        EXPECT_EQ(r.printed, generating) << c.what;
        EXPECT_TRUE(table_bytes() == good) << c.what;
        EXPECT_TRUE(read_bytes(path) == good) << c.what << ": rewritten";
    }
    fs::remove_all(dir);
}

// Values at the edges of what the checks allow are loaded as they are, and
// so is damage that keeps every rule the generator follows: a speed one off
// (only recomputing the entry would tell).  Cell (24, 10) has its first
// stroke at step 15, so steps 40 to 44 all have speeds.
TEST(BallisticsCache, ExtremeUsableValuesAreLoaded)
{
    std::string dir = make_scratch_dir("lutedge");
    std::string path = dir + "/ballistics_lut.dat";
    start_with(path);
    std::vector<uint8_t> file = read_bytes(path);
    put32(&file, speed_at(24, 10, 40), 1600);
    put32(&file, speed_at(24, 10, 41), 36480);
    put16(&file, speed_at(24, 10, 42) + 4, -1024);
    put16(&file, speed_at(24, 10, 43) + 4, 4096);
    put32(&file, speed_at(24, 10, 44), lut[24][10][44].speed + 1);
    write_bytes(path, file);

    start_result r = start_with(path);
    EXPECT_TRUE(r.loaded);
    EXPECT_EQ(r.printed, loading);
    EXPECT_EQ(lut[24][10][40].speed, 1600);
    EXPECT_EQ(lut[24][10][41].speed, 36480);
    EXPECT_EQ(lut[24][10][42].mid_height, -1024);
    EXPECT_EQ(lut[24][10][43].mid_height, 4096);
    EXPECT_TRUE(read_bytes(path) == file) << "a loaded file is not rewritten";
    fs::remove_all(dir);
}

// Every setting of the simulation and of the table's shape is in the
// parameter block: a cache made with any other value of any of them is made
// again.
TEST(BallisticsCache, EverySettingIsInTheParameterBlock)
{
    std::string dir = make_scratch_dir("lutsettings");
    std::string path = dir + "/ballistics_lut.dat";
    start_with(path);
    const std::vector<uint8_t> good = read_bytes(path);

    constexpr int fields = sizeof(lut_settings) / sizeof(int32_t);
    for (int f = 0; f < fields; f++) {
        lut_settings other = lut_settings_in_use;
        reinterpret_cast<int32_t *>(&other)[f] += 1;
        lut_param_block block = lut_params_of(other);
        EXPECT_NE(block, lut_params) << "setting " << f;

        std::vector<uint8_t> older = good;
        for (int w = 0; w < lut_params_words; w++)
            put32(&older, 4 * static_cast<size_t>(w), block[w]);
        write_bytes(path, older);
        use_tagged_table(3, 3);
        start_result r = start_with(path);
        EXPECT_FALSE(r.loaded) << "setting " << f;
        EXPECT_TRUE(read_bytes(path) == good) << "setting " << f << ": rewritten";
    }
    fs::remove_all(dir);
}

// The new file is created for the purpose: names taken already, by links to
// another file of the player's or by anything else, are passed over, and
// nothing is written through a link.
TEST(BallisticsCache, WrittenIntoAFileOfItsOwn)
{
    std::string dir = make_scratch_dir("lutlinks");
    std::string path = dir + "/ballistics_lut.dat";
    write_bytes(dir + "/victim.txt", {'k', 'e', 'e', 'p'});
    for (int attempt = 0; attempt < 3; attempt++)
        fs::create_symlink(dir + "/victim.txt", path + "." + std::to_string(getpid()) + "-" +
                                                    std::to_string(attempt) + ".part");
    fs::create_directory(path + "." + std::to_string(getpid()) + "-3.part");

    start_result r = start_with(path);
    EXPECT_FALSE(r.loaded);
    EXPECT_EQ(read_bytes(dir + "/victim.txt"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    EXPECT_EQ(read_bytes(path).size(), lut_file_size);
    EXPECT_FALSE(fs::is_symlink(path));
    // The links and the folder are still there, and nothing else is new.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 6);
    fs::remove_all(dir);
}

TEST(BallisticsCache, UnwritableFileStillGivesTheTable)
{
    use_generated_table();
    std::vector<uint8_t> generated = table_bytes();

    // No such folder.
    std::string dir = make_scratch_dir("lutnowrite");
    use_tagged_table(3, 3);
    start_result r = start_with(dir + "/missing/ballistics_lut.dat");
    EXPECT_FALSE(r.loaded);
    EXPECT_EQ(r.printed, generating);
    EXPECT_TRUE(table_bytes() == generated);

    // The file's name is taken by a folder: it stays, and no part file is left.
    fs::create_directory(dir + "/ballistics_lut.dat");
    use_tagged_table(3, 3);
    r = start_with(dir + "/ballistics_lut.dat");
    EXPECT_FALSE(r.loaded);
    EXPECT_EQ(r.printed, generating);
    EXPECT_TRUE(table_bytes() == generated);
    EXPECT_TRUE(fs::is_directory(dir + "/ballistics_lut.dat"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

TEST(BallisticsCache, StartUpUsesTheWorkingDirectory)
{
    std::string dir = make_scratch_dir("lutcwd");
    fs::path was = fs::current_path();
    fs::current_path(dir);
    ballistics_lut();
    fs::current_path(was);
    EXPECT_EQ(fs::file_size(dir + "/ballistics_lut.dat"), 1798228u);
    fs::remove_all(dir);
}
