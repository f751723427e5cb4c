// The match's record: every field of it in the fingerprint, its rally carried with it, and the sync
// test's rewinds over long random play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "game/shared_match.h"
#include "game/sync_test.h"
#include "support/lut_fixture.h"

namespace
{

class MatchState : public testing::Test
{
  protected:
    static void SetUpTestSuite() { use_generated_table(); }
};

// One field of match_state: its name and its bytes.
struct field {
    const char *name;
    size_t offset, size;
};

#define FIELD(f)                                                                                   \
    field                                                                                          \
    {                                                                                              \
#f, offsetof(match_state, f), sizeof(std::declval <match_state &>().f)                     \
    }
#define BOX_FIELDS(b)                                                                              \
    FIELD(b.id), FIELD(b.spare_id), FIELD(b.x_min), FIELD(b.x_max), FIELD(b.y_min),                \
        FIELD(b.y_max), FIELD(b.z_min), FIELD(b.z_max), FIELD(b.colours), FIELD(b.mov_plus),       \
        FIELD(b.mov_minus), FIELD(b.jump_cmd), FIELD(b.jump_key), FIELD(b.crawl_phase),            \
        FIELD(b.state), FIELD(b.squash_rate), FIELD(b.vx), FIELD(b.vy), FIELD(b.cpu),              \
        FIELD(b.ai_pos_side), FIELD(b.ai_tgt_side), FIELD(b.spare_side), FIELD(b.jump_x),          \
        FIELD(b.jump_ticks), FIELD(b.ai_arrived), FIELD(b.spare_arrived), FIELD(b.ai_frac),        \
        FIELD(b.ai_reach), FIELD(b.ai_react)

// Every field of the match's record.  A field added to the record and not
// here leaves bytes no row covers, and the test says so.
const field match_fields[] = {
    BOX_FIELDS(box1),     BOX_FIELDS(box2),       FIELD(ball.x),      FIELD(ball.y),
    FIELD(ball.z),        FIELD(ball.vx),         FIELD(ball.vy),     FIELD(ball.vz),
    FIELD(ball.px),       FIELD(ball.py),         FIELD(ball.pz),     FIELD(sc.points),
    FIELD(sc.spare),      FIELD(sc.games),        FIELD(sc.sets),     FIELD(point_end_ticks),
    FIELD(prev_ticks),    FIELD(rally.service),   FIELD(rally.tgt_x), FIELD(rally.hitting_box),
    FIELD(rally.prev_hb), FIELD(rally.ball_jump), FIELD(rally.spare), FIELD(dice.own),
    FIELD(dice.spare),    FIELD(dice.state),
};

// A network match some way into play, the computer on both sides.
match_state match_in_play()
{
    static game g;
    shared_match_setup(&g, 12);
    for (int t = 0; t < 700; t++)
        shared_tick(&g, command_cpu, command_cpu, nullptr);
    return g;
}

} // namespace

// The table covers the record byte for byte, in order, with nothing left
// over: no field of the match is missing from it, and the record has no
// padding that a copy could leave behind.
TEST(MatchStateFields, TheTableCoversTheWholeRecord)
{
    std::vector<field> rows(std::begin(match_fields), std::end(match_fields));
    std::sort(rows.begin(), rows.end(),
              [](const field &a, const field &b) { return a.offset < b.offset; });
    size_t covered = 0;
    for (const field &f : rows) {
        if (f.offset != covered)
            FAIL() << "bytes " << covered << " to " << f.offset << " of match_state are in no row"
                   << " (before " << f.name << ")";
        covered = f.offset + f.size;
    }
    if (covered != sizeof(match_state))
        ADD_FAILURE() << "bytes from " << covered << " of match_state are in no row";
}

// Each byte of each field, changed alone, changes the fingerprint: two
// machines whose matches differ in any field see it.
TEST_F(MatchState, EveryFieldChangesTheFingerprint)
{
    const match_state m = match_in_play();
    const uint64_t base = match_hash(m);
    for (const field &f : match_fields) {
        for (size_t i = 0; i < f.size; i++) {
            match_state changed = m;
            reinterpret_cast<unsigned char *>(&changed)[f.offset + i] ^= 0x01;
            if (match_hash(changed) == base)
                ADD_FAILURE() << "the fingerprint leaves out " << f.name << " (its byte " << i
                              << ")";
        }
    }
}

// Two matches played tick by tick in turn in one program end as each does
// played alone: each brings its own rally (service, target, the last
// striker, the lob) to the physics' globals.
TEST_F(MatchState, TwoMatchesInTurnKeepTheirOwnRally)
{
    auto alone = [](uint32_t seed) {
        static game g;
        shared_match_setup(&g, seed);
        for (int t = 0; t < 3000; t++)
            shared_tick(&g, command_cpu, command_cpu, nullptr);
        return match_hash(g);
    };
    uint64_t a = alone(3), b = alone(4);
    ASSERT_NE(a, b);

    static game ga, gb;
    shared_match_setup(&ga, 3);
    shared_match_setup(&gb, 4);
    for (int t = 0; t < 3000; t++) {
        shared_tick(&ga, command_cpu, command_cpu, nullptr);
        shared_tick(&gb, command_cpu, command_cpu, nullptr);
    }
    EXPECT_TRUE(match_hash(ga) == a) << "the first match played in turn ends otherwise than alone";
    EXPECT_TRUE(match_hash(gb) == b) << "the second match played in turn ends otherwise than alone";
}

// A quarter of an hour of play for each rewind from 1 to 8 ticks, both boxes at
// random keys with hand-overs to the computer and back on both sides: after
// every tick the match is put back and played again, and every tick plays
// again to the fingerprint of its first play.  Each rewind plays the same
// match.
TEST_F(MatchState, EveryTickPlaysAgainAlikeAfterARewind)
{
    const int32_t ticks = 60000;
    uint64_t first_hash = 0;
    for (int32_t n = 1; n <= sync_rewind_max; n++) {
        SCOPED_TRACE(testing::Message() << "rewind of " << n);
        sync_test_result r = sync_test(21, 8, n, ticks, nullptr);
        if (r.differs_at != 0)
            FAIL() << "tick " << r.differs_at << " differs after a rewind of " << n;
        EXPECT_EQ(r.ticks, ticks);
        EXPECT_GT(r.points, 100);
        EXPECT_GE(r.handovers[0], 4) << "box 1 was never handed over";
        EXPECT_GE(r.handovers[1], 4) << "box 2 was never handed over";
        if (n == 1)
            first_hash = r.hash;
        EXPECT_EQ(r.hash, first_hash) << "another match than with a rewind of 1";
    }
}
