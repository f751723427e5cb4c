// Start-up's table when the start does not go to plan: a player who quits while it is built, a
// signal while its cache file is written, and the temporary files that games killed meanwhile
// leave behind, which a later start removes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "physics/lut_file.h"
#include "support/files.h"
#include "support/lut_fixture.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace
{

const char *const generating = "Ballistics look-up table generation...";

std::string table_bytes()
{
    std::string file(lut_file_size, '\0');
    lut_encode(reinterpret_cast<uint8_t *>(file.data()));
    return file;
}

// The names in a folder.
std::set<std::string> names_in(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// The temporary files of the cache in a folder.
std::vector<std::string> temporaries_in(const std::string &dir)
{
    std::vector<std::string> found;
    for (const std::string &n : names_in(dir))
        if (n.rfind("ballistics_lut.dat.", 0) == 0)
            found.push_back(n);
    return found;
}

// The number of a process that has ended, and whose number no process has
// yet taken again (numbers are handed out in turn).
pid_t ended_process()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// A process that runs until its record goes.
struct running_process {
    pid_t pid = fork();
    running_process()
    {
        if (pid == 0) {
            pause();
            _exit(0);
        }
    }
    ~running_process()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// A signal's own action in this process, and so in the game it starts, for
// as long as the record lives: a test run started in the background has
// Ctrl-C ignored.
struct signal_at_default {
    int sig;
    struct sigaction before;
    explicit signal_at_default(int s) : sig(s)
    {
        struct sigaction plain = {};
        plain.sa_handler = SIG_DFL;
        sigaction(sig, &plain, &before);
    }
    ~signal_at_default() { sigaction(sig, &before, nullptr); }
};

// The table's start-up in this process, its progress lines kept.
struct start_result {
    lut_source source;
    std::string printed;
};
start_result start_with(const std::string &path, bool (*keep_building)())
{
    FILE *out = tmpfile();
    lut_source source = load_or_build_lut(path.c_str(), out, keep_building);
    std::string printed = contents(out);
    fclose(out);
    return {source, printed};
}

int asked = 0;
int say_no_at = 0; // the ask that is answered no (0: never)
bool keep_building_until_told()
{
    return ++asked != say_no_at;
}

// The game built with a table that takes seconds to build and a cache file
// that waits three seconds before it is renamed into place, started in a
// scratch copy of the game's folder.
run_options slow_start(const std::string &dir)
{
    run_options opt;
    opt.cwd = dir;
    opt.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    return opt;
}

} // namespace

// Generation asks before each step its own thread takes; the first no
// stops it, every thread after its step in hand, and the table is
// unfinished.  Without a no it is the table built without asking.
TEST(TableStart, GenerationStopsAtTheFirstNo)
{
    use_generated_table();
    std::string whole = table_bytes();

    // The helper threads take steps as they come: only the calling thread's
    // own asks are counted on.
    struct {
        unsigned workers;
        int no_at;
    } cases[] = {{1, 1}, {1, 2}, {1, 100}, {2, 1}};
    for (auto c : cases) {
        SCOPED_TRACE("workers " + std::to_string(c.workers) + ", no at ask " +
                     std::to_string(c.no_at));
        asked = 0;
        say_no_at = c.no_at;
        EXPECT_FALSE(lut_generate(c.workers, keep_building_until_told));
        EXPECT_EQ(asked, c.no_at) << "nothing is asked after the no";
    }

    asked = 0;
    say_no_at = 0;
    EXPECT_TRUE(lut_generate(1, keep_building_until_told));
    EXPECT_GE(asked, lut_steps) << "asked before every step";
    EXPECT_TRUE(table_bytes() == whole);
    asked = 0;
    EXPECT_TRUE(lut_generate(2, keep_building_until_told));
    EXPECT_GT(asked, 0);
    EXPECT_TRUE(table_bytes() == whole);
}

// A start told to stop says so and writes nothing; the next start builds and
// writes the table as if nothing had happened.
TEST(TableStart, AStoppedStartWritesNothing)
{
    std::string dir = make_scratch_dir("stopped");
    std::string path = dir + "/ballistics_lut.dat";
    asked = 0;
    say_no_at = 1;
    start_result stopped = start_with(path, keep_building_until_told);
    EXPECT_EQ(stopped.source, lut_stopped);
    EXPECT_EQ(stopped.printed, std::string(generating) + "Stopped\n");
    EXPECT_TRUE(names_in(dir).empty());

    say_no_at = 0;
    start_result next = start_with(path, keep_building_until_told);
    EXPECT_EQ(next.source, lut_built);
    EXPECT_EQ(next.printed, std::string(generating) + "Done\n");
    std::string written = read_file(path);
    use_generated_table();
    EXPECT_TRUE(written == table_bytes());
    EXPECT_EQ(names_in(dir), std::set<std::string>{"ballistics_lut.dat"});
    fs::remove_all(dir);
}

// The temporary files of games that were killed while they wrote the cache
// go; everything else stays: the files of games still running, links (and
// what they lead to), folders, other users' files and other names.
TEST(TableStart, OnlyTheTemporariesOfEndedGamesAreRemoved)
{
    std::string dir = make_scratch_dir("leftovers");
    running_process alive;
    ASSERT_GT(alive.pid, 0);
    std::string ended = std::to_string(ended_process());
    std::string running = std::to_string(alive.pid);
    std::string self = std::to_string(getpid());
    std::string t = "ballistics_lut.dat.";
    write_file(dir + "/victim.txt", "the player's own file\n");

    enum kind { file, link, folder, others };
    struct {
        std::string name;
        kind what;
        bool removed;
    } cases[] = {
        {t + ended + "-0.part", file, true},
        {t + ended + "-17.part", file, true},
        // This process has written nothing yet: a file under its number is
        // an earlier process's that had the same.
        {t + self + "-0.part", file, true},
        {t + running + "-0.part", file, false},
        {t + ended + "-1.part", link, false},
        {t + ended + "-2.part", folder, false},
        {t + ended + "-3.part", others, false},
        {t + ended + ".part", file, false},
        {t + ended + "-0", file, false},
        {t + ended + "-0.part.old", file, false},
        {t + ended + "-00.part", file, false},
        {t + "0" + ended + "-0.part", file, false},
        {t + "-" + ended + "-0.part", file, false},
        {t + "x" + ended + "-0.part", file, false},
        {t + "0-0.part", file, false},
        {t + "12345678901-0.part", file, false},
        {t + "part", file, false},
        {"ballistics_lut.dat", file, false},
        {"other.dat." + ended + "-0.part", file, false},
    };
    bool as_root = geteuid() == 0;
    for (const auto &c : cases) {
        std::string path = dir + "/" + c.name;
        switch (c.what) {
        case file:
            write_file(path, "part of a table\n");
            break;
        case link:
            fs::create_symlink(dir + "/victim.txt", path);
            break;
        case folder:
            fs::create_directory(path);
            break;
        case others:
            write_file(path, "part of another player's table\n");
            if (as_root) {
                ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
            }
            break;
        }
    }

    remove_stale_temporaries((dir + "/ballistics_lut.dat").c_str());

    for (const auto &c : cases) {
        if (c.what == others && !as_root)
            continue; // no other user's file to leave alone
        EXPECT_EQ(!fs::exists(fs::symlink_status(dir + "/" + c.name)), c.removed) << c.name;
    }
    EXPECT_EQ(read_file(dir + "/victim.txt"), "the player's own file\n");
    fs::remove_all(dir);
}

// A player who closes the window or presses Ctrl-C, or a SIGTERM, while the
// table is built ends the game there, with status 0: the line says it
// stopped, and no file is left, neither the cache nor its temporary.
TEST(TableStart, QuitWhileTheTableIsBuilt)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        signal_at_default plain(sig);
        std::string dir = scratch_data_copy("quit-building");
        std::set<std::string> before = names_in(dir);
        run_options opt = slow_start(dir);
        opt.signal_on_output = generating;
        opt.signal_number = sig;
        run_result r = run_program({build_path("softcourt_slow_table")}, opt);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(generating) + "Stopped\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(names_in(dir), before);
        fs::remove_all(dir);
    }
}

// A hang-up (the terminal closed), Ctrl-C or SIGTERM while the cache file is
// being written ends the game as the signal does, and its temporary file
// goes with it.
TEST(TableStart, SignalWhileTheCacheIsWritten)
{
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        signal_at_default plain(sig);
        std::string dir = scratch_data_copy("signal-writing");
        std::set<std::string> before = names_in(dir);
        run_options opt = slow_start(dir);
        opt.signal_when = [&dir] { return !temporaries_in(dir).empty(); };
        opt.signal_number = sig;
        run_result r = run_program({build_path("softcourt_slow_table")}, opt);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, sig) << "status " << r.exit_status << ", " << r.out;
        EXPECT_EQ(r.out, generating);
        EXPECT_EQ(names_in(dir), before) << "neither the cache nor its temporary";
        fs::remove_all(dir);
    }
}

// A game killed outright while it writes the cache (nothing can remove its
// temporary file then) leaves the file to the next start, which removes it
// and writes the cache; a running game's file stays.
TEST(TableStart, TheNextStartRemovesWhatAKilledGameLeft)
{
    std::string dir = scratch_data_copy("killed-writing");
    run_options opt = slow_start(dir);
    opt.signal_when = [&dir] { return !temporaries_in(dir).empty(); };
    opt.signal_number = SIGKILL;
    run_result killed = run_program({build_path("softcourt_slow_table")}, opt);
    EXPECT_EQ(killed.signal, SIGKILL);
    std::vector<std::string> left = temporaries_in(dir);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_FALSE(fs::exists(dir + "/ballistics_lut.dat"));

    // This test runs on: a file under its number is a running game's.
    std::string running = "ballistics_lut.dat." + std::to_string(getpid()) + "-0.part";
    write_file(dir + "/" + running, "part of a table\n");

    run_options next;
    next.cwd = dir;
    next.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    next.signal_on_output = "Done\n";
    run_result r = run_program({build_path("softcourt")}, next);
    // SIGTERM after the cache is written is SDL's again: a quit, status 0.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(std::string(generating) + "Done\n", 0), 0u) << r.out;
    EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{running});
    std::error_code missing;
    EXPECT_EQ(fs::file_size(dir + "/ballistics_lut.dat", missing), lut_file_size);
    fs::remove_all(dir);
}

// A game started to ignore hang-ups (under nohup) goes on through one while it
// writes the cache, and writes it.
TEST(TableStart, AnIgnoredHangUpStaysIgnored)
{
    std::string dir = scratch_data_copy("nohup");
    run_options opt = slow_start(dir);
    // The hang-ups come from here, to the process whose number the temporary
    // file's name holds, for as long as it is there; the game is told to
    // quit as usual once its table is done.
    int hang_ups = 0;
    opt.signal_when = [&dir, &hang_ups] {
        for (const std::string &name : temporaries_in(dir)) {
            pid_t pid = std::stoi(name.substr(strlen("ballistics_lut.dat.")));
            if (pid > 0 && kill(pid, SIGHUP) == 0)
                hang_ups++;
        }
        return false;
    };
    opt.signal_on_output = "Done\n";
    struct sigaction ignore = {}, before;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &before); // the game inherits it
    run_result r = run_program({build_path("softcourt_slow_table")}, opt);
    sigaction(SIGHUP, &before, nullptr);

    EXPECT_GT(hang_ups, 0);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(std::string(generating) + "Done\n", 0), 0u) << r.out;
    EXPECT_TRUE(temporaries_in(dir).empty());
    std::error_code missing;
    EXPECT_EQ(fs::file_size(dir + "/ballistics_lut.dat", missing), lut_file_size);
    fs::remove_all(dir);
}
