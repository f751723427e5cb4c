// The game's command line: no words for the game as it always was, the words of a network match,
// of records and of replays, and everything else refused with the one usage line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line/args.h"
#include "support/command_line.h"

namespace
{

struct expected_args {
    bool host;
    uint16_t host_port;
    const char *join_name; // null: no --join; "": --join alone, the host found on this network
    uint16_t join_port;
    const char *record;
    const char *replay;
};

// Gives a null pointer a text of its own, so that two absent values compare equal, a failure
// prints readably, and no std::string is built from null, which is undefined.
std::string text(const char *s)
{
    return s ? s : "(none)";
}

} // namespace

TEST(GameArgs, WordsAndTheirValues)
{
    struct {
        std::vector<const char *> words;
        expected_args want;
    } cases[] = {
        {{}, {false, 0, nullptr, 0, nullptr, nullptr}},
        {{"--host"}, {true, 7788, nullptr, 0, nullptr, nullptr}},
        {{"--host", "9000"}, {true, 9000, nullptr, 0, nullptr, nullptr}},
        {{"--host", "--record", "m.rec"}, {true, 7788, nullptr, 0, "m.rec", nullptr}},
        {{"--record", "m.rec", "--host", "1"}, {true, 1, nullptr, 0, "m.rec", nullptr}},
        {{"--join", "127.0.0.1"}, {false, 0, "127.0.0.1", 7788, nullptr, nullptr}},
        {{"--join", "court.example:65535"}, {false, 0, "court.example", 65535, nullptr, nullptr}},
        {{"--join", "h:1", "--record", "j.rec"}, {false, 0, "h", 1, "j.rec", nullptr}},
        {{"--join"}, {false, 0, "", 0, nullptr, nullptr}},
        {{"--join", "--record", "j.rec"}, {false, 0, "", 0, "j.rec", nullptr}},
        {{"--record", "j.rec", "--join"}, {false, 0, "", 0, "j.rec", nullptr}},
        {{"--record", "local.rec"}, {false, 0, nullptr, 0, "local.rec", nullptr}},
        {{"--replay", "m.rec"}, {false, 0, nullptr, 0, nullptr, "m.rec"}},
    };
    for (const auto &c : cases) {
        game_args args;
        auto [ok, err, what] = parse_as_typed(parse_game_args, "softcourt", c.words, &args);
        SCOPED_TRACE(what);
        ASSERT_TRUE(ok) << err;
        EXPECT_EQ(err, "");
        EXPECT_EQ(args.host, c.want.host);
        EXPECT_EQ(args.host_port, c.want.host_port);
        EXPECT_EQ(args.join != nullptr, c.want.join_name != nullptr);
        EXPECT_EQ(args.join_lan, c.want.join_name && !*c.want.join_name);
        if (c.want.join_name) {
            EXPECT_EQ(std::string(args.join_name), c.want.join_name);
            EXPECT_EQ(args.join_port, c.want.join_port);
        }
        EXPECT_EQ(text(args.record), text(c.want.record));
        EXPECT_EQ(text(args.replay), text(c.want.replay));
    }
}

// Through a match server: a host without a port, a code in either case
// (kept in upper case) or the quick match; the server's port 7789 unless
// given, the words in any order.
TEST(GameArgs, ServerWords)
{
    struct {
        std::vector<const char *> words;
        bool host;
        const char *code;
        const char *server;
        uint16_t server_port;
    } cases[] = {
        {{"--host", "--server", "court.example"}, true, "", "court.example", 7789},
        {{"--server", "198.18.1.2:9", "--host"}, true, "", "198.18.1.2", 9},
        {{"--join", "abc234", "--server", "s"}, false, "ABC234", "s", 7789},
        {{"--server", "s:1", "--join", "XYZ987", "--record", "m.rec"}, false, "XYZ987", "s", 1},
        {{"--join", "any", "--server", "s"}, false, "any", "s", 7789},
    };
    for (const auto &c : cases) {
        game_args args;
        auto [ok, err, what] = parse_as_typed(parse_game_args, "softcourt", c.words, &args);
        SCOPED_TRACE(what);
        ASSERT_TRUE(ok) << err;
        EXPECT_EQ(args.host, c.host);
        EXPECT_EQ(args.join != nullptr, !c.host);
        EXPECT_FALSE(args.join_lan);
        EXPECT_EQ(std::string(args.join_code), c.code);
        ASSERT_NE(args.server, nullptr);
        EXPECT_EQ(std::string(args.server), c.server);
        EXPECT_EQ(args.server_port, c.server_port);
    }
}

// Anything else is answered with the usage line alone on standard error.
TEST(GameArgs, BadWordsGetTheUsageLine)
{
    std::string long_host(300, 'h');
    std::vector<std::vector<const char *>> cases = {
        {"--help"},
        {"play"},
        {"--seed", "1"}, // the headless programs' word, not the game's
        {"--host", "0"},
        {"--host", "65536"},
        {"--host", "77x"},
        {"--host", "1", "2"},
        {"--join", "--host"},
        {"--host", "--join"},
        {"--join", "--join"},
        {"--join", "--replay", "m.rec"},
        {"--join", ":7788"},
        {"--join", "h:"},
        {"--join", "h:0"},
        {"--join", "h:70000"},
        {"--join", long_host.c_str()},
        {"--host", "--join", "h"},
        {"--host", "1", "--host", "2"},
        {"--record"},
        {"--record", ""},
        {"--record", "a.rec", "--record", "b.rec"},
        {"--replay"},
        {"--replay", "m.rec", "--record", "n.rec"},
        {"--replay", "m.rec", "--host"},
        {"--join", "h", "--replay", "m.rec"},
        {"--server", "s"},
        {"--server"},
        {"--host", "--server"},
        {"--host", "9000", "--server", "s"},
        {"--join", "h:1", "--server", "s"},
        {"--join", "--server", "s"},
        {"--join", "ABC23O", "--server", "s"},
        {"--join", "ABC2345", "--server", "s"},
        {"--host", "--server", "s:0"},
        {"--host", "--server", "a", "--server", "b"},
        {"--replay", "m.rec", "--server", "s"},
    };
    for (const auto &words : cases) {
        game_args args;
        auto [ok, err, what] = parse_as_typed(parse_game_args, "softcourt", words, &args);
        EXPECT_FALSE(ok) << what;
        EXPECT_EQ(err, game_usage) << what;
        EXPECT_EQ(err.rfind("usage: ", 0), 0u) << what;
    }
}

// The share of packets a simulated link loses: a percentage with or without
// its sign, or a share written with a point; the headless programs' --loss.
TEST(LossWord, PercentagesAndShares)
{
    // The point decides how a bare number is read: "1" is one percent, 0.01, but "1.0" is the
    // whole, 1.0. With a % sign it is a percentage even with a point, so "12.5%" is 0.125, while
    // "1.5" is a share above 1 and refused.
    struct {
        const char *text;
        bool ok;
        double share;
    } cases[] = {
        {"10", true, 0.10}, {"10%", true, 0.10}, {"0.1", true, 0.10}, {"12.5%", true, 0.125},
        {"0", true, 0.0},   {"100", true, 1.0},  {"1", true, 0.01},   {"1.0", true, 1.0},
        {"0.", true, 0.0},  {"", false, 0},      {"101", false, 0},   {"1.5", false, 0},
        {"-1", false, 0},   {"-1%", false, 0},   {"1e-1", false, 0},  {"0x10", false, 0},
        {" 5", false, 0},   {"5 ", false, 0},    {"5%%", false, 0},   {"0.1.2", false, 0},
        {".5", false, 0},   {"inf", false, 0},   {"nan", false, 0},   {"10 %", false, 0},
    };
    for (const auto &c : cases) {
        // No valid share is negative, so a write by a refused word would show.
        double share = -1;
        EXPECT_EQ(read_loss(c.text, &share), c.ok) << '"' << c.text << '"';
        if (c.ok)
            EXPECT_DOUBLE_EQ(share, c.share) << '"' << c.text << '"';
        else
            EXPECT_EQ(share, -1) << "a refused word leaves the share alone: \"" << c.text << '"';
    }
    // A null word must be refused before anything is written through the share pointer, which is
    // null here too.
    EXPECT_FALSE(read_loss(nullptr, nullptr));
}
