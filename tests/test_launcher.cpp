// The installed `softcourt` launcher around a game that fails: with no terminal the game's reason
// is shown on the desktop by whatever program the desktop has, handed over so that nothing in it
// is run or read as an option, with what to do when there is no sound device; and otherwise the
// launcher ends as the game did.  The words it passes on, a record's name taken in the caller's
// folder.  And the player's folder: played in without being written when it holds what the game
// needs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/record_names.h"

namespace fs = std::filesystem;

namespace
{

const std::vector<std::string> desktop_programs = {"notify-send", "zenity", "kdialog", "xmessage"};

// A program anyone may run, the ordinary user the launcher runs as in some tests included.
void write_program(const std::string &path, const std::string &text)
{
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// The words of a shell command line, each one quoted.
std::string shell_word(const std::string &word)
{
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A notification body as it must reach notify-send: its markup characters written out.
std::string escaped(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

// What one desktop program was given: its arguments and its standard input.
struct call {
    std::vector<std::string> args;
    std::string input;
    bool operator==(const call &) const = default;
};

std::ostream &operator<<(std::ostream &os, const call &c)
{
    os << "{";
    for (const std::string &a : c.args)
        os << "[" << a << "] ";
    return os << "stdin [" << c.input << "]}";
}

// The launcher installed into a scratch prefix, its game replaced by a stand-in that prints
// STANDIN_MESSAGE on standard error and then ends as STANDIN_END says: "status=N" exits with N,
// "signal=SIG" dies by SIG, "launcher=SIG" sends SIG to the launcher and waits to be told to
// stop by a signal it catches.  The launcher runs with a PATH of its own: stand-ins for the
// desktop programs that record their calls, then every program of the system but the real
// desktop programs.  An ordinary user (not root, whom permissions do not stop) may reach
// everything and record calls.
class Launcher : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        scratch = make_scratch_dir("launcher");
        ASSERT_FALSE(scratch.empty());
        fs::permissions(scratch, fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
        prefix = scratch + "/prefix";
        run_result r = run_program(
            {SOFTCOURT_CMAKE_COMMAND, "--install", SOFTCOURT_BINARY_DIR, "--prefix", prefix},
            run_options{});
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
        launcher = prefix + "/bin/softcourt";
        game = prefix + "/libexec/softcourt/softcourt";

        fakes = scratch + "/fakes";
        calls = scratch + "/calls";
        system_bin = scratch + "/system";
        fs::create_directories(fakes);
        fs::create_directories(calls);
        fs::permissions(calls, fs::perms::all);
        fs::create_directories(system_bin);
        for (const char *dir : {"/usr/bin", "/bin"})
            for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
                std::string name = e.path().filename().string();
                bool dialog = std::find(desktop_programs.begin(), desktop_programs.end(), name) !=
                              desktop_programs.end();
                if (!dialog && !fs::exists(fs::symlink_status(system_bin + "/" + name)))
                    fs::create_symlink(e.path(), system_bin + "/" + name);
            }
    }
    void TearDown() override { fs::remove_all(scratch); }

    void use_standin_game()
    {
        fs::remove(game);
        write_program(game,
                      "#!/bin/sh\n"
                      "trap 'echo \"game: TERM\"; exit 0' TERM\n"
                      "trap 'echo \"game: INT\"; exit 0' INT\n"
                      "trap 'echo \"game: HUP\"; exit 0' HUP\n"
                      "echo 'game: started'\n"
                      "[ -z \"${STANDIN_ARGS:-}\" ] || printf '%s\\0' \"$@\" > \"$STANDIN_ARGS\"\n"
                      "[ -z \"${STANDIN_MESSAGE:-}\" ] || printf '%s\\n' \"$STANDIN_MESSAGE\" >&2\n"
                      "case $STANDIN_END in\n"
                      "status=*) exit \"${STANDIN_END#status=}\" ;;\n"
                      "signal=*) kill -s \"${STANDIN_END#signal=}\" $$ ;;\n"
                      "launcher=*) kill -s \"${STANDIN_END#launcher=}\" \"$PPID\"\n"
                      "    while :; do sleep 0.01; done ;;\n"
                      "esac\n");
    }

    // A stand-in for a desktop program that records its call and exits with status.
    void add_desktop_program(const std::string &name, int status)
    {
        write_program(fakes + "/" + name, "#!/bin/sh\n"
                                          "printf '%s\\0' \"$@\" > " +
                                              shell_word(calls + "/" + name + ".args") +
                                              "\ncat > " +
                                              shell_word(calls + "/" + name + ".input") +
                                              "\nexit " + std::to_string(status) + "\n");
    }

    // The calls the stand-ins recorded, by program.
    std::map<std::string, call> recorded_calls()
    {
        std::map<std::string, call> out;
        for (const std::string &name : desktop_programs) {
            std::string base = calls + "/" + name;
            if (!fs::exists(base + ".args"))
                continue;
            call c;
            std::string args = read_file(base + ".args");
            for (size_t at = 0; at < args.size();) {
                size_t end = args.find('\0', at);
                c.args.push_back(args.substr(at, end - at));
                at = end + 1;
            }
            c.input = read_file(base + ".input");
            out[name] = c;
        }
        return out;
    }

    // The launcher's environment: nothing but what is given here.
    std::vector<std::string> environment(const std::vector<std::string> &more)
    {
        std::vector<std::string> env = {"PATH=" + fakes + ":" + system_bin,
                                        "HOME=" + scratch + "/home", "SDL_VIDEODRIVER=dummy"};
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    // The launcher started with its standard error a pipe, as from the desktop's menu, with
    // these words after its name.
    run_result start(const std::vector<std::string> &env, const run_options &opt = {},
                     const std::vector<std::string> &words = {})
    {
        std::vector<std::string> argv = {"/usr/bin/env", "-i"};
        for (const std::string &e : environment(env))
            argv.push_back(e);
        argv.push_back(launcher);
        argv.insert(argv.end(), words.begin(), words.end());
        return run_program(argv, opt);
    }

    std::string scratch, prefix, launcher, game, fakes, calls, system_bin;
};

// A message that would do harm if it were run or read as options, and the sound loader's
// two-line message after lines a library printed before it.
const std::string title = "Softcourt could not start";

// The line that follows a sound device that could not be opened.
const std::string no_sound_device = "No sound device was found: started as "
                                    "SDL_AUDIODRIVER=dummy softcourt, the game plays in silence.";

std::string hostile_reason(const std::string &scratch)
{
    return "-h --help $(touch " + scratch + "/ran) `touch " + scratch + "/ran`; touch " + scratch +
           "/ran <b>bold</b> & 'single' \"double\" back\\slash \\n %s %%";
}

} // namespace

// The first program the desktop has that succeeds shows the game's reason, whole and as data;
// programs after it are not started, and where there is none the launcher says nothing more.
TEST_F(Launcher, ShowsTheGamesReasonWithTheFirstDesktopProgramThatWorks)
{
    use_standin_game();
    const std::string reason = hostile_reason(scratch);
    const std::string stderr_text = "ALSA lib pcm.c:2666: a library's own line\n" + reason + "\n";
    const std::string dialog_text = title + ":\n" + reason;
    const call notify = {{"--app-name=Softcourt", "--icon=softcourt", "--urgency=critical", "--",
                          title, escaped(reason)},
                         ""};
    const call zenity = {{"--error", "--no-markup", "--title=Softcourt", "--text=" + dialog_text},
                         ""};
    const call kdialog = {{"--title=Softcourt", "--error=" + dialog_text}, ""};
    const call xmessage = {{"-center", "-file", "-"}, dialog_text + "\n"};

    struct desktop_case {
        const char *name;
        std::map<std::string, int> programs; // the desktop's programs and how each ends
        std::map<std::string, call> called;  // what each started was given
    } cases[] = {
        {"every program",
         {{"notify-send", 0}, {"zenity", 0}, {"kdialog", 0}, {"xmessage", 0}},
         {{"notify-send", notify}}},
        {"no notification service",
         {{"notify-send", 1}, {"zenity", 0}, {"kdialog", 0}, {"xmessage", 0}},
         {{"notify-send", notify}, {"zenity", zenity}}},
        {"kdialog alone", {{"kdialog", 0}}, {{"kdialog", kdialog}}},
        {"xmessage alone", {{"xmessage", 0}}, {{"xmessage", xmessage}}},
        {"every one fails",
         {{"notify-send", 1}, {"zenity", 1}, {"kdialog", 1}, {"xmessage", 1}},
         {{"notify-send", notify},
          {"zenity", zenity},
          {"kdialog", kdialog},
          {"xmessage", xmessage}}},
        {"none", {}, {}},
    };
    for (const desktop_case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(fakes);
        fs::remove_all(calls);
        fs::create_directories(fakes);
        fs::create_directories(calls);
        fs::permissions(calls, fs::perms::all);
        for (const auto &[program, status] : c.programs)
            add_desktop_program(program, status);

        run_result r = start({"STANDIN_END=status=1",
                              "STANDIN_MESSAGE=" + stderr_text.substr(0, stderr_text.size() - 1)});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, stderr_text) << "the game's standard error goes on where it went";
        EXPECT_EQ(r.out, "game: started\n");
        EXPECT_EQ(recorded_calls(), c.called);
        EXPECT_FALSE(fs::exists(scratch + "/ran")) << "the message was run as a command";
    }
}

// A missing sound is told in two lines, the second saying only that the game stops: both are
// shown.
TEST_F(Launcher, ShowsBothLinesOfAMissingSound)
{
    use_standin_game();
    add_desktop_program("notify-send", 0);
    std::string message = "The sound file sounds/fast2.wav could not be found\nExiting with error.";
    run_result r = start({"STANDIN_END=status=1", "STANDIN_MESSAGE=" + message});
    EXPECT_EQ(r.exit_status, 1);
    std::map<std::string, call> called = recorded_calls();
    ASSERT_EQ(called.count("notify-send"), 1u);
    EXPECT_EQ(called["notify-send"].args.back(), message);
}

// The real game, unable to start for want of its sound driver: its own line reaches the
// desktop, and what to do about it.
TEST_F(Launcher, ShowsTheRealGamesReason)
{
    add_desktop_program("notify-send", 0);
    run_result r = start({"SDL_AUDIODRIVER=no-such-driver"});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1);
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.back(), '\n');
    std::string last_line = r.err.substr(0, r.err.size() - 1);
    last_line = last_line.substr(last_line.rfind('\n') + 1);
    std::map<std::string, call> called = recorded_calls();
    ASSERT_EQ(called.count("notify-send"), 1u) << r.err;
    EXPECT_EQ(last_line.rfind("Unable to open audio: ", 0), 0u) << r.err;
    EXPECT_EQ(called["notify-send"].args.back(), escaped(last_line + "\n" + no_sound_device));
}

// Nothing is shown but for a failed start with no terminal: a game that ends well, or with
// another status, or that a terminal shows.
TEST_F(Launcher, ShowsNothingUnlessTheStartFailsWithoutATerminal)
{
    use_standin_game();
    add_desktop_program("notify-send", 0);
    struct quiet_case {
        const char *name;
        std::string end;
        bool terminal;
        int status;
    } cases[] = {
        {"the player quits", "status=0", false, 0},
        {"another status", "status=3", false, 3},
        {"in a terminal", "status=1", true, 1},
    };
    for (const quiet_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> env = {"STANDIN_END=" + c.end, "STANDIN_MESSAGE=a reason"};
        run_result r;
        if (c.terminal) {
            // script(1) gives the launcher a terminal for its output and passes on its status.
            std::string line = "exec /usr/bin/env -i";
            for (const std::string &e : environment(env))
                line += " " + shell_word(e);
            line += " " + shell_word(launcher);
            r = run_program({"/usr/bin/script", "-qec", line, "/dev/null"}, run_options{});
            EXPECT_NE(r.out.find("a reason"), std::string::npos) << r.out;
        } else {
            r = start(env);
            EXPECT_EQ(r.err, "a reason\n");
        }
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_TRUE(recorded_calls().empty());
    }
}

// The words the launcher is given reach the game as they came, from the menu and in a terminal
// alike: however they are spelled, none is split, expanded or run.  (A record's name is only
// taken in the folder the launcher was started in.)
TEST_F(Launcher, PassesItsWordsToTheGame)
{
    use_standin_game();
    const std::string record = "two words $(touch " + scratch + "/ran) *.rec";
    const std::vector<std::string> words = {"--join", "court.example:7788", "--record", record, ""};
    const std::string caller = scratch + "/caller";
    fs::create_directories(caller);
    run_options in_caller;
    in_caller.cwd = caller;
    std::vector<std::string> handed = words;
    handed[3] = caller + "/" + record;
    std::string recorded = scratch + "/words";
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "in a terminal" : "from the menu");
        fs::remove(recorded);
        std::vector<std::string> env = {"STANDIN_END=status=0", "STANDIN_ARGS=" + recorded};
        run_result r;
        if (terminal) {
            std::string line = "exec /usr/bin/env -i";
            for (const std::string &e : environment(env))
                line += " " + shell_word(e);
            line += " " + shell_word(launcher);
            for (const std::string &w : words)
                line += " " + shell_word(w);
            r = run_program({"/usr/bin/script", "-qec", line, "/dev/null"}, in_caller);
        } else {
            r = start(env, in_caller, words);
        }
        EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
        EXPECT_EQ(read_file(recorded), nul_joined(handed));
        EXPECT_FALSE(fs::exists(scratch + "/ran")) << "a word was run as a command";
    }
}

// A record's name (after --record or --replay) that is not a full path is taken in the folder
// the launcher was started in, not in the one the game plays in; every other word as it came.
// The real game then records there, and watches the record again by the same name.
TEST_F(Launcher, TakesARecordsNameInTheCallersFolder)
{
    const std::string caller = scratch + "/the player's own folder";
    const std::string folder = scratch + "/home/.local/share/softcourt";
    fs::create_directories(caller);
    run_options in_caller;
    in_caller.cwd = caller;

    run_options until_ready = in_caller;
    until_ready.signal_on_output = "Done\n"; // the table is in: the match has begun
    run_result played = start({"SDL_AUDIODRIVER=dummy"}, until_ready, {"--record", "match.rec"});
    EXPECT_FALSE(played.timed_out);
    EXPECT_EQ(played.exit_status, 0) << played.err;
    EXPECT_TRUE(fs::exists(caller + "/match.rec")) << "the record is not in the caller's folder";
    EXPECT_FALSE(fs::exists(folder + "/match.rec")) << "the record went to the player's folder";
    run_result watched = start({"SDL_AUDIODRIVER=dummy"}, in_caller, {"--replay", "match.rec"});
    EXPECT_FALSE(watched.timed_out);
    EXPECT_EQ(watched.exit_status, 0) << watched.err;
    EXPECT_EQ(watched.err, "");

    use_standin_game();
    const std::string recorded = scratch + "/words";
    for (const record_names_case &c : record_names_cases(caller)) {
        SCOPED_TRACE(c.name);
        fs::remove(recorded);
        run_result r =
            start({"STANDIN_END=status=0", "STANDIN_ARGS=" + recorded}, in_caller, c.given);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(read_file(recorded), nul_joined(c.handed));
    }
}

// Signals sent to the launcher reach the game, interrupts included, and the launcher ends as the
// game did: with its status, or killed by the same signal.  (The install tests stop the real game
// through the launcher this way.)
TEST_F(Launcher, PassesSignalsOnAndEndsAsTheGameDid)
{
    use_standin_game();
    add_desktop_program("notify-send", 0);
    for (const char *sig : {"TERM", "INT", "HUP"}) {
        SCOPED_TRACE(sig);
        run_options opt;
        opt.timeout_ms = 30000; // a signal that is not passed on leaves the game waiting
        run_result r = start({std::string("STANDIN_END=launcher=") + sig}, opt);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, std::string("game: started\ngame: ") + sig + "\n");
    }

    run_result r = start({"STANDIN_END=signal=USR1"});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, -1);
    EXPECT_EQ(r.signal, SIGUSR1);
    EXPECT_TRUE(recorded_calls().empty());
}

// The game's reason is shown as it gave it; when the sound device could not be opened (the
// game's own line, after what the sound library printed), with a second line that says what to
// do about it, and for that reason alone.
TEST_F(Launcher, ShowsWhatToDoWithoutASoundDevice)
{
    use_standin_game();
    add_desktop_program("notify-send", 0);
    struct reason_case {
        const char *name;
        std::string err;   // what the game prints on standard error
        std::string shown; // what the desktop shows
    } cases[] = {
        {"no sound device",
         "ALSA lib confmisc.c:855:(parse_card) cannot find card '0'\n"
         "Unable to open audio: No available audio device",
         "Unable to open audio: No available audio device\n" + no_sound_device},
        {"a sound device that cannot be opened",
         "Unable to open audio: Couldn't open /dev/dsp: Device or resource busy",
         "Unable to open audio: Couldn't open /dev/dsp: Device or resource busy\n" +
             no_sound_device},
        {"no display", "No display to show the game on: no X server at :5",
         "No display to show the game on: no X server at :5"},
        {"a sound file missing",
         "The sound file sounds/fast2.wav could not be found\nExiting with error.",
         "The sound file sounds/fast2.wav could not be found\nExiting with error."},
        {"the words inside another line", "softcourt: Unable to open audio: said by another",
         "softcourt: Unable to open audio: said by another"},
    };
    for (const reason_case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(calls);
        fs::create_directories(calls);
        fs::permissions(calls, fs::perms::all);
        run_result r = start({"STANDIN_END=status=1", "STANDIN_MESSAGE=" + c.err});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, c.err + "\n") << "the game's own words go on unchanged";
        std::map<std::string, call> called = recorded_calls();
        ASSERT_EQ(called.count("notify-send"), 1u);
        EXPECT_EQ(called["notify-send"].args.back(), escaped(c.shown));
    }
}

// The launcher's own failures are start-up failures too, and shown the same way.
TEST_F(Launcher, ShowsItsOwnFailure)
{
    add_desktop_program("notify-send", 0);
    fs::remove_all(prefix + "/share/games/softcourt");
    run_result r = start({});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("the game's pictures and sounds are missing"), std::string::npos) << r.err;
    std::map<std::string, call> called = recorded_calls();
    ASSERT_EQ(called.count("notify-send"), 1u);
    const std::string own = "softcourt: ";
    ASSERT_EQ(r.err.rfind(own, 0), 0u);
    EXPECT_EQ(called["notify-send"].args.back(),
              escaped(r.err.substr(own.size(), r.err.size() - own.size() - 1)));
}

// A player's folder that cannot be written (a read-only home, say) plays when it holds what the
// game needs: the launcher writes nothing there.  When something the game needs is missing and
// cannot be made there, the launcher says so in one line of its own, naming the folder and
// why, shows it on the desktop, and does not start the game.
TEST_F(Launcher, PlaysInAFolderItCannotWriteOnlyWhenNothingIsMissing)
{
    use_standin_game();
    add_desktop_program("notify-send", 0);
    const std::string share = scratch + "/home/.local/share";
    const std::string folder = share + "/softcourt";
    const std::string data = fs::canonical(prefix + "/share/games/softcourt").string();
    const std::string old_sounds = scratch + "/old/sounds";
    fs::create_directories(scratch + "/old");
    fs::copy(data + "/sounds", old_sounds, fs::copy_options::recursive);

    // The folder as an installed game's earlier start leaves it: a link to each installed
    // picture and folder, but those named in leave_out.
    auto links = [&](const std::set<std::string> &leave_out) {
        fs::create_directories(folder);
        for (const fs::directory_entry &e : fs::directory_iterator(data))
            if (!leave_out.count(e.path().filename().string()))
                fs::create_symlink(e.path(), folder + "/" + e.path().filename().string());
    };
    auto table = [&]() { write_file(folder + "/ballistics_lut.dat", "a table"); };
    // What the folder holds: each name, and where a link leads.
    auto contents = [&]() {
        std::map<std::string, std::string> out;
        if (fs::exists(folder))
            for (const fs::directory_entry &e : fs::directory_iterator(folder))
                out[e.path().filename().string()] =
                    e.is_symlink() ? fs::read_symlink(e.path()).string() : "a file";
        return out;
    };
    const std::string denied = ": Permission denied";

    struct folder_case {
        const char *name;
        std::function<void()> prepare; // the folder (or its parent) before it is made read-only
        std::string read_only;         // the folder made read-only
        std::string reason;            // "": the game plays; else the launcher's line
    } cases[] = {
        {"every link and the table",
         [&]() {
             links({});
             table();
         },
         folder, ""},
        {"every link, no table yet", [&]() { links({}); }, folder, ""},
        {"an old link that still leads to the sounds",
         [&]() {
             links({"sounds"});
             fs::create_directory_symlink(old_sounds, folder + "/sounds");
         },
         folder, ""},
        {"a link missing", [&]() { links({"sounds"}); }, folder,
         "cannot link sounds into the folder to play in, " + folder + denied},
        {"a link to an install that is gone",
         [&]() {
             links({"sounds"});
             fs::create_directory_symlink(scratch + "/gone/sounds", folder + "/sounds");
         },
         folder, "cannot link sounds into the folder to play in, " + folder + denied},
        {"no folder, where none can be made", [&]() { fs::create_directories(share); }, share,
         "cannot make the folder to play in, " + folder + denied},
    };
    for (const folder_case &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        fs::permissions(c.read_only, fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
        std::map<std::string, std::string> before = contents();

        run_options as_player;
        as_player.as_nobody = true; // root would write anyway
        run_result r = start({"STANDIN_END=status=0"}, as_player);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(contents(), before) << "the launcher changed the folder";
        std::map<std::string, call> called = recorded_calls();
        if (c.reason.empty()) {
            EXPECT_EQ(r.exit_status, 0) << r.err;
            EXPECT_EQ(r.out, "game: started\n");
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(called.empty());
        } else {
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_EQ(r.out, "") << "the game was started";
            EXPECT_EQ(r.err, "softcourt: " + c.reason + "\n");
            ASSERT_EQ(called.count("notify-send"), 1u);
            EXPECT_EQ(called["notify-send"].args.back(), escaped(c.reason));
        }

        fs::permissions(c.read_only, fs::perms::owner_all);
        fs::remove_all(scratch + "/home");
        fs::remove_all(calls);
        fs::create_directories(calls);
        fs::permissions(calls, fs::perms::all);
    }
}
