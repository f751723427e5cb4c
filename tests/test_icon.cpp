// The game's icon in desktop/icons: made by tools/make_icon from the pictures in data/.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/files.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace
{

std::set<std::string> names_in(const std::string &dir)
{
    std::set<std::string> out;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        out.insert(e.path().filename().string());
    return out;
}

} // namespace

// The committed icons are exactly what the generator makes from the
// committed pictures, so that neither changes without the other.
TEST(Icon, GeneratorReproducesTheCommittedIcons)
{
    std::string dir = make_scratch_dir("icon");
    run_result r = run_program({build_path("make_icon"), source_path("data"), dir}, run_options{});
    ASSERT_EQ(r.exit_status, 0) << r.err;

    std::string committed = source_path("desktop/icons");
    EXPECT_EQ(names_in(dir), names_in(committed));
    for (const std::string &name : names_in(dir)) {
        std::string made = read_file(dir + "/" + name);
        EXPECT_FALSE(made.empty()) << name;
        EXPECT_TRUE(made == read_file(committed + "/" + name))
            << "desktop/icons/" << name << " differs from what the generator makes: run "
            << "build/make_icon data desktop/icons and commit both (a different zlib can also "
            << "change the bytes)";
    }
    fs::remove_all(dir);
}

// Without the game's pictures there is no icon: the loader's line names
// the missing file and the generator fails.
TEST(Icon, GeneratorRefusesDataWithoutThePictures)
{
    std::string data = scratch_data_copy("icon-data");
    fs::remove(data + "/ball.png");
    std::string out = make_scratch_dir("icon-out");
    run_result r = run_program({build_path("make_icon"), data, out}, run_options{});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("ball.png"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(out));
    fs::remove_all(data);
    fs::remove_all(out);
}
