// The match: tennis scoring, the score line, the point decision and the serve.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/match.h"
#include "physics/strike.h"
#include "support/lut_fixture.h"

namespace
{

std::string line_of(const score &sc)
{
    char buf[64];
    score_line(buf, sizeof buf, sc);
    return buf;
}

score make_score(int p0, int p1, int g0, int g1, int s0 = 0, int s1 = 0)
{
    score sc{};
    sc.points[0] = static_cast<int8_t>(p0);
    sc.points[1] = static_cast<int8_t>(p1);
    sc.games[0] = g0;
    sc.games[1] = g1;
    sc.sets[0] = s0;
    sc.sets[1] = s1;
    return sc;
}

// A match in the rally state with standing boxes and a ball in the middle.
game rally()
{
    game g{};
    g.box1 = box_start(1, 0);
    g.box2 = box_start(2, 0);
    g.box1.cpu = 0; // no computer player: nothing but the match runs
    g.ball = ball_start();
    g.ball.z = 0;
    return g;
}

} // namespace

// Each case starts from a score and plays points for the given winners ('1'
// box 1, '2' box 2); the line after every point is checked.
TEST(Score, WorkedSequences)
{
    struct {
        const char *what;
        score start;
        const char *winners;
        std::vector<std::string> lines;
    } cases[] = {
        {"first point to box 1", make_score(0, 0, 0, 0), "1", {"15 - 0\t0 - 0\t0 - 0\n"}},
        {"first point to box 2", make_score(0, 0, 0, 0), "2", {"0 - 15\t0 - 0\t0 - 0\n"}},
        {"a game to love",
         make_score(0, 0, 0, 0),
         "1111",
         {"15 - 0\t0 - 0\t0 - 0\n", "30 - 0\t0 - 0\t0 - 0\n", "40 - 0\t0 - 0\t0 - 0\n",
          "0 - 0\t1 - 0\t0 - 0\n"}},
        {"40 - 30 wins the game", make_score(3, 2, 2, 3), "1", {"0 - 0\t3 - 3\t0 - 0\n"}},
        {"30 - 40 to deuce", make_score(2, 3, 0, 0), "1", {"40 - 40\t0 - 0\t0 - 0\n"}},
        {"advantage lost and taken again",
         make_score(3, 3, 0, 0),
         "2112",
         {"40 - A\t0 - 0\t0 - 0\n", "40 - 40\t0 - 0\t0 - 0\n", "A - 40\t0 - 0\t0 - 0\n",
          "40 - 40\t0 - 0\t0 - 0\n"}},
        {"advantage converted",
         make_score(3, 3, 0, 0),
         "11",
         {"A - 40\t0 - 0\t0 - 0\n", "0 - 0\t1 - 0\t0 - 0\n"}},
        {"advantage converted by box 2",
         make_score(3, 3, 4, 2),
         "22",
         {"40 - A\t4 - 2\t0 - 0\n", "0 - 0\t4 - 3\t0 - 0\n"}},
        {"6 - 5 is no set, 7 - 5 is",
         make_score(3, 0, 5, 5),
         "11111",
         {"0 - 0\t6 - 5\t0 - 0\n", "15 - 0\t6 - 5\t0 - 0\n", "30 - 0\t6 - 5\t0 - 0\n",
          "40 - 0\t6 - 5\t0 - 0\n", "0 - 0\t0 - 0\t1 - 0\n"}},
        {"5 - 6, box 2 takes the set", make_score(0, 3, 5, 6), "2", {"0 - 0\t0 - 0\t0 - 1\n"}},
        {"6 - 4 ends the set", make_score(0, 3, 4, 5, 2, 3), "2", {"0 - 0\t0 - 0\t2 - 4\n"}},
        {"6 - 6 and beyond: no tie-break", make_score(3, 0, 5, 6), "1", {"0 - 0\t6 - 6\t0 - 0\n"}},
        {"a long set", make_score(0, 3, 9, 10, 1, 0), "2", {"0 - 0\t0 - 0\t1 - 1\n"}},
        // The counters never wrap, however long the match or the set.
        {"the 128th set", make_score(3, 0, 5, 2, 127, 0), "1", {"0 - 0\t0 - 0\t128 - 0\n"}},
        {"a set past 127 games", make_score(3, 0, 127, 127), "1", {"0 - 0\t128 - 127\t0 - 0\n"}},
    };
    for (const auto &c : cases) {
        score sc = c.start;
        ASSERT_EQ(strlen(c.winners), c.lines.size()) << c.what;
        for (size_t i = 0; c.winners[i]; i++) {
            score_point(&sc, c.winners[i] == '1' ? 0 : 1);
            EXPECT_EQ(line_of(sc), c.lines[i]) << c.what << ", point " << i + 1;
        }
    }
}

// Playing a whole set point by point: the counters never leave their ranges
// and a set always ends with at least six games and a lead of two.
TEST(Score, SetsNeedSixGamesAndALeadOfTwo)
{
    score sc{};
    int sets_seen = 0;
    // A fixed, uneven pattern of winners that reaches deuces and long sets.
    const char pattern[] = "1212112221211122212121121";
    for (int i = 0; i < 5000; i++) {
        score before = sc;
        int w = pattern[i % (sizeof pattern - 1)] == '1' ? 0 : 1;
        score_point(&sc, w);
        for (int p = 0; p < 2; p++) {
            ASSERT_GE(sc.points[p], 0);
            ASSERT_LE(sc.points[p], 4);
        }
        ASSERT_FALSE(sc.points[0] == 4 && sc.points[1] != 3) << i;
        ASSERT_FALSE(sc.points[1] == 4 && sc.points[0] != 3) << i;
        if (sc.sets[w] != before.sets[w]) {
            sets_seen++;
            EXPECT_EQ(sc.sets[w], before.sets[w] + 1);
            EXPECT_GE(before.games[w] + 1, 6) << i;
            EXPECT_GE(before.games[w] + 1 - before.games[1 - w], 2) << i;
            EXPECT_EQ(sc.games[0], 0);
            EXPECT_EQ(sc.games[1], 0);
        } else {
            // No set while a player is short of six games or of the lead.
            EXPECT_FALSE(sc.games[w] > 5 && sc.games[w] - sc.games[1 - w] > 1) << i;
        }
    }
    EXPECT_GT(sets_seen, 10);
}

TEST(Point, WinnerByTheEndLines)
{
    struct {
        int32_t z;
        int winner;
    } cases[] = {
        {0, -1}, {2816, -1}, {-2816, -1}, {2817, 0}, {-2817, 1}, {5760, 0}, {-3840, 1},
    };
    for (auto c : cases)
        EXPECT_EQ(point_winner(c.z), c.winner) << c.z;
}

TEST(Point, DecidedOnceThenFrozenDuringThePause)
{
    game g = rally();
    g.sc = make_score(3, 3, 0, 0);

    // A ball on an end line ends nothing.
    g.ball.z = -2816;
    frame_events ev{0, 0, 0, -1};
    point_step(&g, 5000, &ev);
    EXPECT_EQ(ev.point_to, -1);
    EXPECT_EQ(g.point_end_ticks, 0u);

    // Beyond box 1's end: box 2 has the advantage, noted once.
    g.ball.z = -2817;
    point_step(&g, 5015, &ev);
    EXPECT_EQ(ev.point_to, 1);
    EXPECT_EQ(line_of(g.sc), "40 - A\t0 - 0\t0 - 0\n");
    EXPECT_EQ(g.point_end_ticks, 5015u);

    // The dead ball flies on to the other end: nothing changes, no point.
    score frozen = g.sc;
    for (int32_t z : {-3840, -2817, 0, 2817, 5760}) {
        frame_events later{0, 0, 0, -1};
        g.ball.z = z, point_step(&g, 5030, &later);
        EXPECT_EQ(later.point_to, -1) << z;
    }
    EXPECT_EQ(line_of(g.sc), line_of(frozen));
    EXPECT_EQ(g.point_end_ticks, 5015u);
}

// When the serve comes: only in the pause, strictly after 2500 ms, or at once
// for a dead ball on box 1's side near the net.
TEST(Serve, Timing)
{
    use_generated_table();
    struct {
        const char *what;
        uint32_t point_end_ticks, now;
        int32_t z;
        bool serves;
    } cases[] = {
        {"rally in play", 0, 100000, -100, false},
        {"2500 ms after the point", 10000, 12500, 4000, false},
        {"2501 ms after the point", 10000, 12501, 4000, true},
        {"dead ball at -767, 100 ms after", 10000, 10100, -767, true},
        {"dead ball at -1", 10000, 10100, -1, true},
        {"dead ball at -768", 10000, 10100, -768, false},
        {"dead ball at 0", 10000, 10100, 0, false},
        {"dead ball beyond box 1's end", 10000, 10100, -3000, false},
        {"clock wrapped since the point", 0xffffff00u, 0x00000900u, 4000, true},
    };
    for (auto c : cases) {
        game g = rally();
        g.point_end_ticks = c.point_end_ticks;
        g.ball.z = c.z;
        hitting_box = 2;
        service = 0;
        serve_step(&g, c.now);
        EXPECT_EQ(service == 1, c.serves) << c.what;
        EXPECT_EQ(g.point_end_ticks == 0, c.serves || c.point_end_ticks == 0) << c.what;
        EXPECT_EQ(hitting_box, c.serves ? 0 : 2) << c.what;
        if (!c.serves) {
            EXPECT_EQ(g.ball.z, c.z) << c.what;
        }
    }
}

// Who serves, from where, and at what: the server by the parity of the games,
// the ball at its box's centre x, the aim drawn with one rand() call.
TEST(Serve, ServerPlacementAndAim)
{
    use_generated_table();
    struct {
        int g0, g1;
        bool box1_serves;
    } cases[] = {
        {0, 0, false}, {1, 0, true}, {0, 1, true}, {3, 2, true}, {4, 2, false}, {6, 5, true},
    };
    for (auto c : cases) {
        game g = rally();
        g.sc = make_score(0, 0, c.g0, c.g1);
        // Boxes moved off the middle; odd sums show the centre rounding down.
        g.box1.x_min = -1000, g.box1.x_max = -167;
        g.box2.x_min = 601, g.box2.x_max = 1434;
        g.point_end_ticks = 20000;
        g.ball.z = 5760;

        const unsigned seed = 7 + c.g0 * 10 + c.g1;
        srand(seed);
        int32_t expected_tgt = (rand() % 1024) - 512;
        int after_serve = rand();

        // The stroke the server's box plays from the serve position at that aim.
        const box &server = c.box1_serves ? g.box1 : g.box2;
        ball expected = g.ball;
        expected.x = c.box1_serves ? -584 : 1017;
        expected.y = 192;
        expected.z = c.box1_serves ? -2688 : 2688;
        tgt_x = expected_tgt;
        service = 1;
        ball_throw(&expected, server, 32);
        if (c.box1_serves)
            expected.vz = -expected.vz;

        srand(seed);
        tgt_x = 12345;
        serve_step(&g, 22501);
        std::string what = std::to_string(c.g0) + " - " + std::to_string(c.g1);
        EXPECT_EQ(rand(), after_serve) << what << ": one rand() call";
        EXPECT_EQ(tgt_x, expected_tgt) << what;
        EXPECT_GE(tgt_x, -512);
        EXPECT_LE(tgt_x, 511);
        EXPECT_EQ(service, 1) << what;
        EXPECT_EQ(g.ball.x, expected.x) << what;
        EXPECT_EQ(g.ball.y, 192) << what;
        EXPECT_EQ(g.ball.z, expected.z) << what;
        EXPECT_EQ(g.ball.vx, expected.vx) << what;
        EXPECT_EQ(g.ball.vy, expected.vy) << what;
        EXPECT_EQ(g.ball.vz, expected.vz) << what;
        EXPECT_EQ(g.ball.vz > 0, c.box1_serves) << what << ": served towards the other end";
        EXPECT_NE(g.ball.vz, 0) << what;
    }
}
