// The real game with its new words, under SDL's dummy drivers, over this machine's loopback: bad
// words refused in one line, a port that cannot be had, a local match recorded and played again to
// the same score lines (and scripts/play's record, in the folder it was run in), a network match
// between two games that ends on both when one is asked to quit while a stranger of another version
// and a third player are turned away, and a host whose opponent falls silent.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "command_line/args.h"
#include "platform/enet/udp_enet.h"
#include "rollback/session.h"
#include "support/files.h"
#include "support/game_window.h"
#include "support/net_peer.h"
#include "support/process.h"
#include "support/program_folder.h"
#include "support/record_names.h"

using namespace std::chrono_literals;

namespace
{

const std::vector<std::string> dummy_drivers = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};

class GameWords : public program_folder
{
  protected:
    // A copy of the data folder with the table's cache, so that a game is
    // ready at once, and a free port.
    void SetUp() override { prepare(scratch_data_copy("words")); }

    // The game with these words in the scratch folder, to its end (killed
    // after a minute and a half whatever happens).
    run_result game(const std::vector<std::string> &words, const std::string &signal_on = "")
    {
        std::vector<std::string> argv = {build_path("softcourt")};
        argv.insert(argv.end(), words.begin(), words.end());
        run_options o;
        o.cwd = dir;
        o.env = dummy_drivers;
        o.timeout_ms = 90000;
        o.signal_on_output = signal_on;
        return run_program(argv, o);
    }

    // The game started in the background, its output under tag.
    void start(game_window *g, const std::string &tag, const std::vector<std::string> &words)
    {
        g->dir = dir;
        g->tag = tag;
        g->args = words;
        g->start("", dummy_drivers);
    }
};

} // namespace

// Words the game does not know, or that do not go together, are answered
// with the usage line alone, status 1, before anything starts.
TEST_F(GameWords, BadWordsGetTheUsageLine)
{
    for (std::vector<std::string> words :
         {std::vector<std::string>{"--help"}, {"--host", "0"}, {"--replay", "m.rec", "--host"}}) {
        run_result r = game(words);
        EXPECT_EQ(r.exit_status, 1) << words[0];
        EXPECT_EQ(r.err, game_usage);
        EXPECT_EQ(r.out, "") << "nothing started";
    }
}

// A port another program holds: one line saying so, status 1, no window.
TEST_F(GameWords, APortInUseIsOneLine)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    run_result r = game({"--host", std::to_string(port)});
    close(fd);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(lines_in(r.err), 1) << r.err;
    EXPECT_EQ(r.err.rfind("softcourt: cannot host on UDP port " + std::to_string(port) + ": ", 0),
              0u)
        << r.err;
    EXPECT_EQ(r.out, "") << "the table is not even loaded";
}

// While a host waits for its opponent, and while a game knocks at a host
// that is not there, the window answers: a close request ends the wait, and
// the game, with status 0 and nothing said.
TEST_F(GameWords, WaitingAnswersTheCloseRequest)
{
    for (std::vector<std::string> words :
         {std::vector<std::string>{"--host", std::to_string(port)}, {"--join", join_arg()}}) {
        SCOPED_TRACE(words[0]);
        game_window g;
        start(&g, "waiting", words);
        ASSERT_TRUE(g.wait_for_output("Done\n", 60s)) << g.out() << g.err();
        g.terminate();
        EXPECT_EQ(g.wait_exit(10s), 0) << g.err();
        EXPECT_EQ(g.err(), "");
        EXPECT_TRUE(score_lines(g.out()).empty());
    }
}

// A local match recorded by the game until the desktop asks it to quit,
// after its first point, plays again in the game to the same score lines.
TEST_F(GameWords, RecordedLocalMatchPlaysAgainAlike)
{
    run_result played = game({"--record", "local.rec"}, "\t");
    ASSERT_EQ(played.exit_status, 0) << played.err;
    std::vector<std::string> lines = score_lines(played.out);
    ASSERT_FALSE(lines.empty()) << played.out;
    run_result again = game({"--replay", "local.rec"});
    ASSERT_EQ(again.exit_status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(score_lines(again.out), lines);
}

// scripts/play starts the game in data/, but a record's name that is not a full path is the
// player's, taken in the folder the script was run in; every other word goes to the game as it
// came.  The script runs in a scratch tree whose build is up to date: its game is this build's
// (or a stand-in that writes down its words), its data/ the test's folder.
TEST_F(GameWords, PlayTakesARecordsNameInTheCallersFolder)
{
    namespace fs = std::filesystem;
    const std::string tree = make_scratch_dir("play");
    ASSERT_FALSE(tree.empty());
    const std::string caller = tree + "/the player's own folder";
    fs::create_directories(caller);
    fs::copy(source_path("scripts"), tree + "/scripts", fs::copy_options::recursive);
    fs::create_directory_symlink(dir, tree + "/data");
    // What the game is built from, older than the game: nothing to build.
    for (const char *folder : {"src", "desktop", "tests", "build-release"})
        fs::create_directories(tree + "/" + folder);
    for (const char *file : {"CMakeLists.txt", "tests/CMakeLists.txt", "build-release/Makefile"})
        write_file(tree + "/" + file, "");
    const auto hour_ago = fs::file_time_type::clock::now() - 1h;
    for (const char *built_from :
         {"src", "desktop", "tests", "CMakeLists.txt", "tests/CMakeLists.txt"})
        fs::last_write_time(tree + "/" + built_from, hour_ago);
    const std::string game = tree + "/build-release/softcourt";
    write_file(
        game,
        "#!/bin/sh\n"
        "[ -z \"${STANDIN_ARGS:-}\" ] || { printf '%s\\0' \"$@\" > \"$STANDIN_ARGS\"; exit 0; }\n"
        "exec '" +
            build_path("softcourt") + "' \"$@\"\n");
    fs::permissions(game, fs::perms::owner_all);
    auto play = [&](const std::vector<std::string> &words, const std::vector<std::string> &env,
                    const std::string &signal_on = "") {
        std::vector<std::string> argv = {tree + "/scripts/play"};
        argv.insert(argv.end(), words.begin(), words.end());
        run_options o;
        o.cwd = caller;
        o.env = env;
        o.timeout_ms = 90000;
        o.signal_on_output = signal_on;
        return run_program(argv, o);
    };

    // "Done": the table is in, the match has begun.
    run_result played = play({"--record", "match.rec"}, dummy_drivers, "Done\n");
    EXPECT_FALSE(played.timed_out);
    EXPECT_EQ(played.exit_status, 0) << played.err;
    EXPECT_TRUE(fs::exists(caller + "/match.rec")) << "the record is not in the caller's folder";
    EXPECT_FALSE(fs::exists(dir + "/match.rec")) << "the record went into data/";
    run_result watched = play({"--replay", "match.rec"}, dummy_drivers);
    EXPECT_EQ(watched.exit_status, 0) << watched.err;
    EXPECT_EQ(watched.err, "");

    const std::string recorded = tree + "/words";
    for (const record_names_case &c : record_names_cases(caller)) {
        SCOPED_TRACE(c.name);
        fs::remove(recorded);
        run_result r = play(c.given, {"STANDIN_ARGS=" + recorded});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, "") << "nothing was built";
        EXPECT_EQ(read_file(recorded), nul_joined(c.handed));
    }
    fs::remove_all(tree);
}

// Two games over the loopback: a stranger speaking another protocol
// version is told so and the host says it in one line and waits on; the
// match begins when the other game joins, and a third game that knocks
// meanwhile is told in one line that the host is already playing, while
// the match goes on; the joined game, asked to quit, ends the match for
// both, cleanly, the same score lines printed on both.
TEST_F(GameWords, NetworkMatchEndsOnBothAndTurnsOthersAway)
{
    game_window host, joined;
    start(&host, "host", {"--host", std::to_string(port), "--record", "host.rec"});

    net_packet answer;
    udp_link *stranger = knock(port, protocol_version - 1, &answer); // the version before
    ASSERT_NE(stranger, nullptr);
    EXPECT_EQ(answer.kind, packet_refuse);
    EXPECT_EQ(answer.reason, refused_version);
    udp_close(stranger, 500);

    start(&joined, "joined", {"--join", join_arg()});
    ASSERT_TRUE(host.wait_for_output("\t", 60s)) << host.out() << host.err();
    ASSERT_TRUE(joined.wait_for_output("\t", 60s)) << joined.out() << joined.err();

    run_result third = game({"--join", join_arg()});
    EXPECT_EQ(third.exit_status, 1);
    EXPECT_EQ(third.err, "softcourt: " + join_arg() + " is already playing a match\n");

    joined.terminate();
    EXPECT_EQ(joined.wait_exit(30s), 0) << joined.err();
    EXPECT_EQ(host.wait_exit(30s), 0) << host.err();
    EXPECT_EQ(joined.err(), "");
    EXPECT_EQ(lines_in(host.err()), 1) << host.err();
    std::string versions = "speaks protocol version " + std::to_string(protocol_version - 1) +
                           "; this game speaks version " + std::to_string(protocol_version);
    EXPECT_NE(host.err().find(versions), std::string::npos) << host.err();
    std::vector<std::string> lines = score_lines(host.out());
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(score_lines(joined.out()), lines);

    run_result again = game({"--replay", "host.rec"});
    EXPECT_EQ(again.exit_status, 0) << again.err;
    EXPECT_EQ(score_lines(again.out), lines);
}

// The opponent falls silent in the middle of the match: after 10 s the
// host's game ends with one line, "Connection to HOST lost", and status 1.
TEST_F(GameWords, ASilentOpponentIsLost)
{
    game_window host;
    start(&host, "host", {"--host", std::to_string(port)});
    // A second of play, the computer at this side's box; then silence, the
    // link left open.
    udp_link *l = nullptr;
    rollback_session *s = play_joined(
        port, 5000, [](int32_t tick) { return tick < 66; }, &l);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(l, nullptr);
    ASSERT_GE(s->tick, 66);
    auto silent_from = std::chrono::steady_clock::now();
    int status = host.wait_exit(40s);
    double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - silent_from).count();
    udp_close(l, 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(lines_in(host.err()), 1) << host.err();
    EXPECT_EQ(host.err().rfind("Connection to 127.0.0.1:", 0), 0u) << host.err();
    EXPECT_NE(host.err().find(" lost\n"), std::string::npos) << host.err();
    EXPECT_GT(waited, 9.0);
}
