// The Debian package: its files agree with the build on the version, and, when
// SOFTCOURT_TEST_PACKAGE=1 asks for it (it takes minutes), scripts/package builds a package
// that holds the game under Debian's layout for games and plays from where it unpacks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace
{

// What follows the first "before" in a text, up to the next of the characters
// in "end", or "" when there is no "before".  (No std::regex: GCC 12 warns
// about its insides in the sanitizer build, where warnings are errors.)
std::string find_in(const std::string &text, const std::string &before, const char *end)
{
    size_t at = text.find(before);
    if (at == std::string::npos)
        return "";
    at += before.size();
    return text.substr(at, text.find_first_of(end, at) - at);
}

} // namespace

// One version everywhere the game states it: the build, the package's changelog (which names the
// package's version), the manual page's footer and the software centres' release.
TEST(PackageFiles, StateTheBuildsVersion)
{
    std::string version =
        find_in(read_file(source_path("CMakeLists.txt")), "project(softcourt VERSION ", " )\n");
    ASSERT_FALSE(version.empty());
    std::string changelog = read_file(source_path("debian/changelog"));
    EXPECT_EQ(changelog.rfind("softcourt (", 0), 0u);
    EXPECT_EQ(find_in(changelog, "softcourt (", ")"), version);
    std::string manual = read_file(source_path("desktop/softcourt.6"));
    std::string title = manual.substr(manual.find("\n.TH "));
    EXPECT_EQ(find_in(title.substr(0, title.find('\n', 1)), "\"Softcourt ", "\""), version);
    EXPECT_EQ(find_in(read_file(build_path("org.softcourt.Softcourt.metainfo.xml")),
                      "<release version=\"", "\""),
              version);
}

// scripts/package's package: the launcher in /usr/games, the game in its private folder, its
// files, manual, menu entry, icons and description where Debian keeps them, the libraries it
// needs found by Debian's tools, and no uninstaller (dpkg removes what it installed).  Unpacked
// anywhere, its launcher plays in the player's folder.
TEST(Package, HoldsTheGameUnderDebiansLayoutAndPlays)
{
    const char *asked = getenv("SOFTCOURT_TEST_PACKAGE");
    if (!asked || std::string(asked) != "1")
        GTEST_SKIP() << "the package is built only when SOFTCOURT_TEST_PACKAGE=1";

    std::string out = build_path("package");
    run_options opt;
    opt.timeout_ms = 1800000;
    run_result built = run_program({source_path("scripts/package"), out}, opt);
    ASSERT_EQ(built.exit_status, 0) << built.err;
    std::vector<std::string> said = lines_of(built.out);
    ASSERT_FALSE(said.empty());
    std::string deb = said.back();
    EXPECT_EQ(fs::path(deb).parent_path(), fs::path(out));
    ASSERT_TRUE(fs::is_regular_file(deb)) << built.out;

    run_result listing = run_program({"/usr/bin/dpkg-deb", "--contents", deb}, run_options{});
    ASSERT_EQ(listing.exit_status, 0) << listing.err;
    std::set<std::string> files;
    for (const std::string &line : lines_of(listing.out))
        if (line[0] != 'd')
            files.insert(line.substr(line.find("./") + 1));
    for (const char *f : {"/usr/games/softcourt", "/usr/lib/games/softcourt/softcourt",
                          "/usr/share/games/softcourt/ball.png",
                          "/usr/share/games/softcourt/sounds/finished/ball_bounce.wav",
                          "/usr/share/man/man6/softcourt.6.gz",
                          "/usr/share/applications/org.softcourt.Softcourt.desktop",
                          "/usr/share/icons/hicolor/48x48/apps/softcourt.png",
                          "/usr/share/metainfo/org.softcourt.Softcourt.metainfo.xml",
                          "/usr/share/doc/softcourt/copyright"})
        EXPECT_EQ(files.count(f), 1u) << f << " is missing from\n" << listing.out;
    EXPECT_EQ(files.count("/usr/lib/games/softcourt/uninstall"), 0u);
    EXPECT_EQ(files.count("/usr/lib/games/softcourt/installed"), 0u);

    run_result depends =
        run_program({"/usr/bin/dpkg-deb", "--field", deb, "Depends"}, run_options{});
    EXPECT_NE(depends.out.find("libsdl1.2debian"), std::string::npos) << depends.out;
    EXPECT_NE(depends.out.find("libpng16-16"), std::string::npos) << depends.out;

    std::string scratch = make_scratch_dir("package");
    ASSERT_FALSE(scratch.empty());
    std::string root = scratch + "/root";
    run_result unpacked = run_program({"/usr/bin/dpkg-deb", "--extract", deb, root}, run_options{});
    ASSERT_EQ(unpacked.exit_status, 0) << unpacked.err;
    std::string entry = read_file(root + "/usr/share/applications/org.softcourt.Softcourt.desktop");
    EXPECT_NE(entry.find("\nExec=\"/usr/games/softcourt\"\n"), std::string::npos) << entry;

    run_options play;
    play.signal_on_output = "Done\n";
    play.timeout_ms = 180000;
    run_result game = run_program({"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "HOME=" + scratch,
                                   "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                   root + "/usr/games/softcourt"},
                                  play);
    EXPECT_EQ(game.exit_status, 0) << game.err;
    std::string folder = scratch + "/.local/share/softcourt";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder + "/ballistics_lut.dat")));
    EXPECT_TRUE(fs::equivalent(folder + "/ball.png", root + "/usr/share/games/softcourt/ball.png"));
    fs::remove_all(scratch);
}
