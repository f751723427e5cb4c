// Reading a whole file into memory: its bytes, writes that stay in memory, and the files it
// refuses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/file_read.h"
#include "support/process.h"

namespace fs = std::filesystem;

TEST(FileRead, GivesTheBytesAndKeepsWritesInMemory)
{
    std::string dir = make_scratch_dir("fileread");
    std::string path = dir + "/bytes.dat";
    // More than one page, and not a whole number of them.
    std::vector<uint8_t> bytes(3 * 4096 + 123);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));

    file_bytes f = read_whole_file(path.c_str(), bytes.size());
    ASSERT_NE(f.bytes, nullptr);
    ASSERT_EQ(f.size, bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), f.bytes));
    f.bytes[0] ^= 0xff;
    f.bytes[f.size - 1] ^= 0xff;
    EXPECT_EQ(f.bytes[0], static_cast<uint8_t>(bytes[0] ^ 0xff));

    // The file keeps its bytes, and a second reading shows them.
    file_bytes again = read_whole_file(path.c_str(), bytes.size());
    ASSERT_NE(again.bytes, nullptr);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), again.bytes));
    free_file_bytes(again);
    free_file_bytes(f);
    fs::remove_all(dir);
}

// The bytes are checked once at start-up and used for the whole run: a file
// emptied or rewritten in place meanwhile must not reach them.
TEST(FileRead, LaterChangesToTheFileDoNotReachTheBytes)
{
    std::string dir = make_scratch_dir("filereadchange");
    std::string path = dir + "/bytes.dat";
    std::vector<uint8_t> bytes(5 * 4096 + 77);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<uint8_t>(i * 29 + 3);
    auto write = [&](const std::vector<uint8_t> &b) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(b.data()),
                   static_cast<std::streamsize>(b.size()));
    };
    write(bytes);

    file_bytes f = read_whole_file(path.c_str(), bytes.size());
    ASSERT_NE(f.bytes, nullptr);
    fs::resize_file(path, 0); // a page no longer in the file would be a fault
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), f.bytes));
    write(std::vector<uint8_t>(bytes.size(), 0xee));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), f.bytes));
    free_file_bytes(f);
    fs::remove_all(dir);
}

// What is refused without a byte read: nothing there, nothing in it, a
// folder, a FIFO (opening one for reading would wait for a writer that never
// comes) and a file larger than asked for.
TEST(FileRead, RefusedWithoutReading)
{
    std::string dir = make_scratch_dir("filereadnone");
    std::ofstream(dir + "/empty.dat").close();
    fs::create_directory(dir + "/folder.dat");
    ASSERT_EQ(mkfifo((dir + "/fifo.dat").c_str(), 0600), 0);
    std::ofstream(dir + "/large.dat") << std::string(4097, 'x');
    for (const char *name :
         {"/missing.dat", "/empty.dat", "/folder.dat", "/fifo.dat", "/large.dat"}) {
        file_bytes f = read_whole_file((dir + name).c_str(), 4096);
        EXPECT_EQ(f.bytes, nullptr) << name;
        EXPECT_EQ(f.size, 0u) << name;
        free_file_bytes(f);
    }
    // Exactly as large as allowed is fine.
    file_bytes f = read_whole_file((dir + "/large.dat").c_str(), 4097);
    EXPECT_EQ(f.size, 4097u);
    free_file_bytes(f);
    fs::remove_all(dir);
}
