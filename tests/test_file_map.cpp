// Mapping a file into memory: its bytes, writes that stay in memory, and the files it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/file_map.h"
#include "support/process.h"

namespace fs = std::filesystem;

TEST(FileMap, GivesTheBytesAndKeepsWritesInMemory)
{
    std::string dir = make_scratch_dir("filemap");
    std::string path = dir + "/bytes.dat";
    // More than one page, and not a whole number of them.
    std::vector<uint8_t> bytes(3 * 4096 + 123);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));

    mapped_file f = map_file(path.c_str());
    ASSERT_NE(f.bytes, nullptr);
    ASSERT_EQ(f.size, bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), f.bytes));
    f.bytes[0] ^= 0xff;
    f.bytes[f.size - 1] ^= 0xff;
    EXPECT_EQ(f.bytes[0], static_cast<uint8_t>(bytes[0] ^ 0xff));

    // The file keeps its bytes, and a second mapping shows them.
    mapped_file again = map_file(path.c_str());
    ASSERT_NE(again.bytes, nullptr);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), again.bytes));
    unmap_file(again);
    unmap_file(f);
    fs::remove_all(dir);
}

// The bytes are checked once at start-up and used for the whole run: a file
// emptied or rewritten in place meanwhile must not reach them.
TEST(FileMap, LaterChangesToTheFileDoNotReachTheBytes)
{
    std::string dir = make_scratch_dir("filemapchange");
    std::string path = dir + "/bytes.dat";
    std::vector<uint8_t> bytes(5 * 4096 + 77);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<uint8_t>(i * 29 + 3);
    auto write = [&](const std::vector<uint8_t> &b) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
    };
    write(bytes);

    mapped_file f = map_file(path.c_str());
    ASSERT_NE(f.bytes, nullptr);
    fs::resize_file(path, 0);  // a page no longer in the file would be a fault
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), f.bytes));
    write(std::vector<uint8_t>(bytes.size(), 0xee));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), f.bytes));
    unmap_file(f);
    fs::remove_all(dir);
}

TEST(FileMap, NothingToMap)
{
    std::string dir = make_scratch_dir("filemapnone");
    std::ofstream(dir + "/empty.dat").close();
    fs::create_directory(dir + "/folder.dat");
    for (const char *name : {"/missing.dat", "/empty.dat", "/folder.dat"}) {
        mapped_file f = map_file((dir + name).c_str());
        EXPECT_EQ(f.bytes, nullptr) << name;
        EXPECT_EQ(f.size, 0u) << name;
        unmap_file(f);
    }
    fs::remove_all(dir);
}
