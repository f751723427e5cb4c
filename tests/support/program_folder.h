// program_folder.h -- a test's scratch folder in which the programs of the build are ready at once
// (the stroke-speed table's cache is there), and a UDP port of the loopback for their matches.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "physics/lut_file.h"
#include "support/files.h"
#include "support/loopback.h"
#include "support/lut_fixture.h"

// The fixture of the tests that run the game or the headless programs in a
// folder of their own: each test's SetUp calls prepare with a new folder,
// which is removed after the test.
class program_folder : public testing::Test
{
  protected:
    // The table's cache file, made once for the suite from the real table.
    static void SetUpTestSuite()
    {
        use_generated_table();
        table.resize(lut_file_size);
        lut_encode(reinterpret_cast<uint8_t *>(table.data()));
    }

    // Puts the table's cache into folder (a program started there need not
    // build the table) and finds a port nobody uses.
    void prepare(const std::string &folder)
    {
        dir = folder;
        write_file(dir + "/ballistics_lut.dat", table);
        port = free_udp_port();
        ASSERT_NE(port, 0);
    }

    void TearDown() override
    {
        std::error_code ignored;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ignored);
    }

    // The word after --join for a host on this port of this machine.
    std::string join_arg() const { return "127.0.0.1:" + std::to_string(port); }

    static inline std::string table; // the cache file's bytes
    std::string dir;
    uint16_t port = 0;
};
