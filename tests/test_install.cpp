// The installed game: `cmake --install` into a scratch prefix, and the installed `softcourt`
// command started as a player would start it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace
{

constexpr uintmax_t table_file_size = 1798228;

// The name the desktop and software centres know the game by.
const std::string app_id = "org.softcourt.Softcourt";

// Installs this build tree under prefix (staged under destdir when given).
run_result install_into(const std::string &prefix, const std::string &destdir = "")
{
    run_options opt;
    if (!destdir.empty())
        opt.env = {"DESTDIR=" + destdir};
    return run_program(
        {SOFTCOURT_CMAKE_COMMAND, "--install", SOFTCOURT_BINARY_DIR, "--prefix", prefix}, opt);
}

// Every file, link and folder under dir, by its path relative to dir, with
// what would show a change: its kind and permissions, and for a file its
// size and times of change, for a link its target.  (A folder's own times
// change with its entries, which show by themselves.)
std::map<std::string, std::string> snapshot(const std::string &dir)
{
    std::map<std::string, std::string> out;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir)) {
        struct stat st;
        if (lstat(e.path().c_str(), &st) != 0)
            continue;
        std::ostringstream s;
        s << std::oct << st.st_mode << std::dec;
        if (S_ISREG(st.st_mode))
            s << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << ' '
              << st.st_ctim.tv_sec << '.' << st.st_ctim.tv_nsec;
        if (S_ISLNK(st.st_mode))
            s << " -> " << fs::read_symlink(e.path()).string();
        out[e.path().lexically_relative(dir).string()] = s.str();
    }
    return out;
}

// The regular files under dir, relative to it.
std::set<std::string> files_under(const std::string &dir)
{
    std::set<std::string> out;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            out.insert(fs::relative(e.path(), dir).string());
    return out;
}

// What the game reads from its working directory: the data folder less the
// table cache a start from there may have left.
std::set<std::string> game_files()
{
    std::set<std::string> out = files_under(source_path("data"));
    out.erase("ballistics_lut.dat");
    out.erase("ballistics_lut.dat.part");
    return out;
}

// The sizes the icon is committed at, from desktop/icons/SIZE.png.
std::set<int> icon_sizes()
{
    std::set<int> out;
    for (const fs::directory_entry &e : fs::directory_iterator(source_path("desktop/icons")))
        out.insert(std::stoi(e.path().stem().string()));
    return out;
}

// Width and height from a PNG file's header chunk; 0 by 0 if it is not one.
std::pair<int, int> png_size(const std::string &bytes)
{
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto be32 = [&bytes](size_t at) {
        return static_cast<int>(
            static_cast<uint8_t>(bytes[at]) << 24 | static_cast<uint8_t>(bytes[at + 1]) << 16 |
            static_cast<uint8_t>(bytes[at + 2]) << 8 | static_cast<uint8_t>(bytes[at + 3]));
    };
    return {be32(16), be32(20)};
}

bool executable(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

// The installed command run with exactly the environment given (and a
// PATH for the tools it uses), stopped with SIGTERM once the table is
// loaded or made: SDL turns that into a close request.
run_result start_game(const std::string &launcher, const std::vector<std::string> &env,
                      const std::string &cwd = "")
{
    std::vector<std::string> argv = {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin",
                                     "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(launcher);
    run_options opt;
    opt.cwd = cwd;
    opt.signal_on_output = "Done\n";
    opt.timeout_ms = 180000;
    return run_program(argv, opt);
}

// Installed as a player installs it, into ~/.local, in a home folder whose
// name has a space.
class Install : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        scratch = make_scratch_dir("install");
        ASSERT_FALSE(scratch.empty());
        home = scratch + "/a home";
        prefix = home + "/.local";
        run_result r = install_into(prefix);
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
        launcher = prefix + "/bin/softcourt";
        data = prefix + "/share/games/softcourt";
    }
    void TearDown() override { fs::remove_all(scratch); }

    std::string scratch, home, prefix, launcher, data;
};

} // namespace

TEST_F(Install, PutsTheGameItsFilesTheEntryAndTheIconsInPlace)
{
    EXPECT_TRUE(executable(launcher));
    EXPECT_TRUE(executable(prefix + "/libexec/softcourt/softcourt"));

    // The pictures and sounds as the game reads them, and nothing else:
    // not a table cache left in data/ by a start from there.
    EXPECT_EQ(files_under(data), game_files());
    for (const std::string &f : game_files()) {
        EXPECT_TRUE(read_file(data + "/" + f) == read_file(source_path("data/" + f))) << f;
        EXPECT_EQ(fs::status(data + "/" + f).permissions() &
                      (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
                  fs::perms::none)
            << f << " is writable";
    }

    // The desktop entry starts the launcher where it is installed, quoted
    // for the space in the prefix, and passes the desktop's own check.
    std::string entry = prefix + "/share/applications/" + app_id + ".desktop";
    std::vector<std::string> lines = lines_of(read_file(entry));
    auto has = [&lines](const std::string &l) {
        return std::find(lines.begin(), lines.end(), l) != lines.end();
    };
    EXPECT_TRUE(has("Exec=\"" + launcher + "\"")) << read_file(entry);
    EXPECT_TRUE(has("Icon=softcourt"));
    EXPECT_TRUE(has("Type=Application"));
    run_result check = run_program({"/usr/bin/desktop-file-validate", entry}, run_options{});
    EXPECT_EQ(check.exit_status, 0)
        << check.out << check.err << "(desktop-file-validate comes with scripts/install-deps)";

    // The icon at every committed size, where the icon theme looks for it;
    // 48 by 48 is the size every desktop falls back on.
    EXPECT_EQ(icon_sizes().count(48), 1u);
    std::set<int> installed;
    for (const fs::directory_entry &e : fs::directory_iterator(prefix + "/share/icons/hicolor")) {
        std::string name = e.path().filename().string();
        std::string icon = e.path().string() + "/apps/softcourt.png";
        std::string bytes = read_file(icon);
        int size = std::stoi(name);
        EXPECT_EQ(name, std::to_string(size) + "x" + std::to_string(size));
        EXPECT_EQ(png_size(bytes), std::make_pair(size, size)) << icon;
        EXPECT_TRUE(bytes ==
                    read_file(source_path("desktop/icons/" + std::to_string(size) + ".png")))
            << icon;
        installed.insert(size);
    }
    EXPECT_EQ(installed, icon_sizes());
}

// The manual page in section 6, which renders without a warning, and the description software
// centres read, which names the installed menu entry and command and passes AppStream's own
// check.
TEST_F(Install, PutsTheManualAndTheSoftwareCentresDescriptionInPlace)
{
    std::string manual = prefix + "/share/man/man6/softcourt.6";
    EXPECT_TRUE(read_file(manual) == read_file(source_path("desktop/softcourt.6")));
    run_result render = run_program({"/usr/bin/groff", "-man", "-ww", "-z", manual}, run_options{});
    EXPECT_EQ(render.exit_status, 0) << render.err << "(groff comes with scripts/install-deps)";
    EXPECT_EQ(render.err, "");

    std::string metainfo = prefix + "/share/metainfo/" + app_id + ".metainfo.xml";
    std::string text = read_file(metainfo);
    EXPECT_NE(text.find("<id>" + app_id + "</id>"), std::string::npos) << text;
    std::string launchable = "<launchable type=\"desktop-id\">" + app_id + ".desktop</launchable>";
    EXPECT_NE(text.find(launchable), std::string::npos) << text;
    EXPECT_TRUE(fs::is_regular_file(prefix + "/share/applications/" + app_id + ".desktop"));
    EXPECT_NE(text.find("<binary>softcourt</binary>"), std::string::npos) << text;
    EXPECT_TRUE(executable(prefix + "/bin/softcourt"));

    if (!fs::exists("/usr/bin/appstreamcli"))
        GTEST_SKIP() << "appstreamcli is not installed (scripts/install-deps installs it): the "
                        "description is not validated";
    run_result check = run_program(
        {"/usr/bin/appstreamcli", "validate", "--no-net", "--no-color", metainfo}, run_options{});
    EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
}

// Plays in the player's folder: the first start makes the table there, the
// second loads it, and the installed files are not touched.  The player's
// data folder is the install's share/, as with an install into ~/.local.
TEST_F(Install, LauncherPlaysInThePlayersFolderAndKeepsTheTable)
{
    std::string data_home = prefix + "/share";
    std::string folder = data_home + "/softcourt";
    std::vector<std::string> env = {"HOME=" + home, "XDG_DATA_HOME=" + data_home};
    std::map<std::string, std::string> installed = snapshot(prefix);

    run_result first = start_game(launcher, env);
    EXPECT_FALSE(first.timed_out);
    EXPECT_EQ(first.exit_status, 0) << first.err;
    EXPECT_EQ(first.out.rfind("Ballistics look-up table generation...Done\n", 0), 0u) << first.out;
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(folder + "/ballistics_lut.dat")));
    EXPECT_EQ(fs::file_size(folder + "/ballistics_lut.dat"), table_file_size);
    EXPECT_FALSE(fs::exists(folder + "/ballistics_lut.dat.part"));
    for (const char *entry : {"background.png", "ball.png", "ball_alpha.png", "board", "sounds"}) {
        std::string link = folder + "/" + entry;
        EXPECT_TRUE(fs::is_symlink(link)) << entry;
        EXPECT_TRUE(fs::equivalent(link, data + "/" + entry)) << entry;
    }

    run_result second = start_game(launcher, env);
    EXPECT_FALSE(second.timed_out);
    EXPECT_EQ(second.exit_status, 0) << second.err;
    EXPECT_EQ(second.out.rfind("Ballistics look-up table loading...Done\n", 0), 0u) << second.out;

    // Everything but the player's folder is as installed.
    std::map<std::string, std::string> now = snapshot(prefix);
    std::erase_if(now, [](const auto &e) { return e.first.rfind("share/softcourt", 0) == 0; });
    EXPECT_EQ(now, installed) << "the game wrote into its installed files";
}

// XDG_DATA_HOME names the player's data folder only as an absolute path;
// unset, empty or relative, the folder is ~/.local/share.
TEST_F(Install, LauncherFindsThePlayersFolderByTheXdgRules)
{
    struct xdg_case {
        const char *name;
        std::vector<std::string> env; // besides HOME
        std::string folder;           // where the game must play, under scratch
    } cases[] = {
        {"unset", {}, "player/.local/share/softcourt"},
        {"empty", {"XDG_DATA_HOME="}, "player/.local/share/softcourt"},
        {"relative", {"XDG_DATA_HOME=rel/data"}, "player/.local/share/softcourt"},
        {"absolute with spaces", {"XDG_DATA_HOME=" + scratch + "/my data"}, "my data/softcourt"},
    };
    for (const xdg_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string cwd = scratch + "/cwd";
        fs::create_directories(cwd);
        std::vector<std::string> env = c.env;
        env.push_back("HOME=" + scratch + "/player");

        run_result r = start_game(launcher, env, cwd);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(fs::file_size(scratch + "/" + c.folder + "/ballistics_lut.dat"), table_file_size);
        EXPECT_TRUE(fs::is_empty(cwd)) << "the game played in the folder it was started from";
        fs::remove_all(scratch + "/player");
        fs::remove_all(scratch + "/my data");
        fs::remove_all(cwd);
    }

    // With no HOME either there is no folder to play in: one line says so.
    run_result r = start_game(launcher, {}, scratch);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("neither XDG_DATA_HOME nor HOME is set"), std::string::npos) << r.err;
}

// A player's folder that holds its links and the table plays even where it cannot be written,
// the real game loading the table, and nothing in it changes; without the table the game
// builds it, cannot keep it, and plays all the same.
TEST_F(Install, LauncherPlaysInAFolderItCannotWrite)
{
    std::string folder = home + "/.local/share/softcourt";
    // The ordinary user the game runs as must reach it: the scratch folder is the test's own.
    fs::permissions(scratch, fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    run_result first = start_game(launcher, {"HOME=" + home});
    ASSERT_EQ(first.exit_status, 0) << first.err;
    ASSERT_TRUE(fs::is_regular_file(folder + "/ballistics_lut.dat"));
    // Started as root, the test hands the folder to the ordinary user, whose it would be.
    if (geteuid() == 0) {
        ASSERT_EQ(lchown(folder.c_str(), 65534, 65534), 0);
        for (const fs::directory_entry &e : fs::directory_iterator(folder))
            ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0);
    }

    struct read_only_case {
        const char *name;
        bool table;
        std::string out; // how standard output starts
    } cases[] = {
        {"with the table", true, "Ballistics look-up table loading...Done\n"},
        {"without it", false, "Ballistics look-up table generation...Done\n"},
    };
    for (const read_only_case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.table)
            fs::remove(folder + "/ballistics_lut.dat");
        fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
        std::map<std::string, std::string> before = snapshot(folder);

        std::vector<std::string> argv = {"/usr/bin/env",
                                         "-i",
                                         "PATH=/usr/bin:/bin",
                                         "SDL_VIDEODRIVER=dummy",
                                         "SDL_AUDIODRIVER=dummy",
                                         "HOME=" + home,
                                         launcher};
        run_options opt;
        opt.signal_on_output = "Done\n";
        opt.timeout_ms = 180000;
        opt.as_nobody = true; // root would write anyway
        run_result r = run_program(argv, opt);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
        EXPECT_EQ(snapshot(folder), before) << "the player's folder changed";
        fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    }
}

// A link left by an install elsewhere is pointed at this one; a file the
// player put there in place of a link stays.
TEST_F(Install, LauncherPointsOldLinksAnewAndKeepsThePlayersOwnFiles)
{
    std::string folder = scratch + "/player/.local/share/softcourt";
    fs::create_directories(folder);
    fs::create_directory_symlink(scratch + "/gone/share/games/softcourt/sounds",
                                 folder + "/sounds");
    fs::copy_file(source_path("data/background.png"), folder + "/background.png");

    run_result r = start_game(launcher, {"HOME=" + scratch + "/player"});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(fs::equivalent(folder + "/sounds", data + "/sounds"));
    EXPECT_FALSE(fs::is_symlink(folder + "/background.png"));
}

// A package build stages the install under DESTDIR: every file lands under
// the stage, the desktop entry names the launcher's final place, and the
// staged tree plays from wherever it lies.
TEST_F(Install, StagesUnderDestdirForAPackage)
{
    std::string stage = scratch + "/stage";
    std::string final_prefix = scratch + "/final";
    run_result r = install_into(final_prefix, stage);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_FALSE(fs::exists(final_prefix)) << "installed outside the stage";

    std::string staged = stage + final_prefix;
    std::vector<std::string> lines =
        lines_of(read_file(staged + "/share/applications/" + app_id + ".desktop"));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Exec=\"" + final_prefix + "/bin/softcourt\""),
              lines.end());
    EXPECT_EQ(files_under(staged + "/share/games/softcourt"), game_files());

    run_result game = start_game(staged + "/bin/softcourt", {"HOME=" + scratch + "/player"});
    EXPECT_FALSE(game.timed_out);
    EXPECT_EQ(game.exit_status, 0) << game.err;
    EXPECT_TRUE(fs::equivalent(scratch + "/player/.local/share/softcourt/ball.png",
                               staged + "/share/games/softcourt/ball.png"));
}

// The uninstaller beside the game removes every file the installs put in place and every folder
// they made, and nothing else: not a folder that was there before, empty or not, nor what others
// put there, nor the player's own folder.
TEST(InstallRemoval, LeavesWhatWasThereBeforeAndThePlayersFolder)
{
    std::string scratch = make_scratch_dir("uninstall");
    ASSERT_FALSE(scratch.empty());
    std::string home = scratch + "/a home";
    std::string prefix = home + "/.local";
    std::string uninstall = prefix + "/libexec/softcourt/uninstall";
    std::string folder = prefix + "/share/softcourt"; // the player's, as HOME is home
    auto others = [&]() {
        for (const char *dir :
             {"/bin", "/share/applications", "/share/icons/hicolor/48x48/apps", "/share/man/man6"})
            fs::create_directories(prefix + dir);
        std::ofstream(prefix + "/bin/other") << "another program\n";
        std::ofstream(prefix + "/share/applications/other.desktop") << "[Desktop Entry]\n";
        std::ofstream(prefix + "/share/icons/hicolor/48x48/apps/other.png") << "an icon\n";
    };
    struct removal_case {
        const char *name;
        bool others;            // folders and files there before the install
        int installs;           // one, or a second over the first
        bool remove_own_folder; // the player removes the folder first, as the README says
    } cases[] = {
        {"into a new prefix", false, 1, true},
        {"among others' files, installed twice", true, 2, true},
        {"with the player's folder kept", false, 1, false},
    };
    for (const removal_case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.others)
            others();
        std::map<std::string, std::string> before = snapshot(scratch);
        for (int i = 0; i < c.installs; i++) {
            run_result r = install_into(prefix);
            ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
        }
        run_result game = start_game(prefix + "/bin/softcourt", {"HOME=" + home});
        EXPECT_EQ(game.exit_status, 0) << game.err;
        ASSERT_TRUE(fs::exists(folder + "/ballistics_lut.dat"));
        std::map<std::string, std::string> played = snapshot(folder);
        if (c.remove_own_folder)
            fs::remove_all(folder);

        run_result r = run_program({uninstall}, run_options{});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");

        if (c.remove_own_folder) {
            EXPECT_EQ(snapshot(scratch), before);
        } else {
            EXPECT_EQ(snapshot(folder), played) << "the player's folder was changed";
            fs::remove_all(folder);
            // Then only the folders the player's folder kept from going are left.
            std::map<std::string, std::string> left = snapshot(scratch);
            std::set<std::string> names;
            for (const auto &e : left)
                names.insert(e.first);
            EXPECT_EQ(names,
                      (std::set<std::string>{"a home", "a home/.local", "a home/.local/share"}));
        }
        fs::remove_all(home);
    }
    fs::remove_all(scratch);
}
