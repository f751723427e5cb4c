// The rollback session: two machines' sessions on a simulated bad network agree with each other
// and with the match replayed from their confirmed inputs alone; what it refuses, its sounds, its
// time sync, and a disagreement found.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "headless/net_sim.h"
#include "support/files.h"
#include "support/lut_fixture.h"

namespace
{

class Rollback : public testing::Test
{
  protected:
    static void SetUpTestSuite() { use_generated_table(); }
};

net_sim_side sides[2];

// An inputs packet as box 2's machine would send it: inputs for ticks from
// first on, and the ack of box 1's inputs.
std::vector<uint8_t> inputs_packet(int32_t first, const std::vector<uint8_t> &inputs, int32_t ack)
{
    net_packet p{};
    p.kind = packet_inputs;
    p.first = static_cast<uint16_t>(first);
    p.count = static_cast<uint8_t>(inputs.size());
    p.ack = static_cast<uint16_t>(ack);
    for (size_t i = 0; i < inputs.size(); i++)
        p.inputs[i] = inputs[i];
    uint8_t bytes[packet_max];
    size_t n = encode_packet(p, bytes);
    return std::vector<uint8_t>(bytes, bytes + n);
}

void give(rollback_session *s, const std::vector<uint8_t> &bytes, int64_t now)
{
    session_receive(s, bytes.data(), bytes.size(), now);
}

// Counts the starts of one sound: it is made endless and silent, and every
// start puts its cursor back to 0.
struct start_counter {
    sound *s;
    int starts = 0;
    explicit start_counter(sound *snd) : s(snd)
    {
        static int16_t silence[1];
        *s = sound{silence, 1 << 30, 1 << 30, 0, 256};
    }
    void look()
    {
        if (s->cursor == 0) {
            starts++;
            s->cursor = s->length;
        }
    }
};

// How often the other machine's box changed its input over the confirmed
// ticks, from the nothing predicted before anything is known.
int64_t input_changes(const std::vector<uint8_t> &confirmed, int other_box)
{
    int64_t changes = 0;
    uint8_t before = 0;
    for (uint8_t both : confirmed) {
        uint8_t input = other_box == 1 ? both & 15 : both >> 4;
        changes += input != before;
        before = input;
    }
    return changes;
}

} // namespace

// Two machines, each pressing random keys for its own box, over links from
// perfect to 250 ms round trips with a fifth of the packets lost, jitter
// that reorders them and duplicates: both confirm every tick, print the same
// score lines, end in the same state, and that state is the one the
// confirmed inputs give without any network.  Predictions and rewinds
// happen on the way, none further than the limit, and no more rewinds than
// the other side changed its input (a prediction holds its last known input
// on); a box always obeys its own machine's keys in the very tick.
TEST_F(Rollback, SessionsAgreeOverABadNetwork)
{
    struct {
        int delay_ms, jitter_ms;
        double loss, duplicate;
    } cases[] = {
        {0, 0, 0.0, 0.0},    {10, 5, 0.02, 0.0},   {50, 0, 0.0, 0.0},  {50, 20, 0.1, 0.05},
        {75, 30, 0.05, 0.2}, {100, 25, 0.15, 0.0}, {125, 0, 0.2, 0.1},
    };
    for (auto c : cases) {
        std::string what = "one way " + std::to_string(c.delay_ms) + " ms, jitter " +
                           std::to_string(c.jitter_ms) + " ms, loss " + std::to_string(c.loss) +
                           ", duplicates " + std::to_string(c.duplicate);
        net_sim_options opt;
        opt.link[0] = opt.link[1] = {c.delay_ms, c.jitter_ms, c.loss, c.duplicate};
        opt.ticks = 4000;
        opt.seed = static_cast<uint32_t>(c.delay_ms * 131 + c.jitter_ms);
        FILE *lines[3] = {tmpfile(), tmpfile(), tmpfile()};
        ASSERT_TRUE(lines[0] && lines[1] && lines[2]);
        opt.score_lines[0] = lines[0];
        opt.score_lines[1] = lines[1];
        net_sim_result r = run_net_sim(opt, sides);
        ASSERT_TRUE(r.finished) << what;
        EXPECT_EQ(r.end_tick[0], opt.ticks) << what;
        EXPECT_EQ(r.end_tick[1], opt.ticks) << what;
        EXPECT_EQ(r.hash[0], r.hash[1]) << what;
        EXPECT_EQ(sides[0].confirmed, sides[1].confirmed) << what;
        EXPECT_EQ(replay_inputs(opt.seed, sides[0].confirmed, lines[2]), r.hash[0]) << what;
        std::string alone = contents(lines[2]);
        EXPECT_NE(alone, "") << what << ": no point in the whole match";
        EXPECT_EQ(contents(lines[0]), alone) << what;
        EXPECT_EQ(contents(lines[1]), alone) << what;
        for (int i = 0; i < 2; i++) {
            const session_stats &st = sides[i].session.stats;
            EXPECT_EQ(sides[i].session.status, session_over) << what;
            EXPECT_GT(st.predicted, 0) << what;
            EXPECT_GT(st.rewinds, 0) << what;
            EXPECT_GE(st.resimulated, st.rewinds) << what;
            EXPECT_LE(st.rewinds, input_changes(sides[i].confirmed, 2 - i))
                << what << ": machine " << i + 1;
            EXPECT_LE(st.longest_rewind, rollback_max) << what;
            EXPECT_EQ(sides[i].local_input_late, 0) << what;
            EXPECT_GE(st.checksums_compared, opt.ticks / checksum_every - 1) << what;
        }
        if (c.delay_ms > 0) {
            EXPECT_GT(sides[0].session.stats.longest_rewind, 1) << what;
        }
        for (FILE *f : lines)
            fclose(f);
    }
}

// Box 2's machine holds one input for 15 s, unlike the one before it: box 1's
// machine, predicting the input it last knew, is never put back to a tick
// inside that stretch, on a steady link and on a lossy one.
TEST_F(Rollback, NoRewindWhileTheOtherSideHoldsItsInput)
{
    struct {
        int delay_ms, jitter_ms;
        double loss;
    } cases[] = {{50, 0, 0.0}, {40, 10, 0.05}};
    for (auto c : cases) {
        std::string what = "one way " + std::to_string(c.delay_ms) + " ms, jitter " +
                           std::to_string(c.jitter_ms) + " ms, loss " + std::to_string(c.loss);
        net_sim_options opt;
        opt.link[0] = opt.link[1] = {c.delay_ms, c.jitter_ms, c.loss, 0.0};
        opt.ticks = 2500;
        opt.hold_from = 1000;
        opt.hold_to = 2000;
        net_sim_result r = run_net_sim(opt, sides);
        ASSERT_TRUE(r.finished) << what;
        const std::vector<uint8_t> &inputs = sides[0].confirmed;
        ASSERT_EQ(inputs.size(), 2500u) << what;
        ASSERT_NE(inputs[999] >> 4, inputs[1000] >> 4) << what << ": the stretch starts unlike";
        for (int32_t t = 1000; t < 2000; t++)
            ASSERT_EQ(inputs[t] >> 4, inputs[1000] >> 4) << what << ": tick " << t;
        int in_stretch = 0, outside = 0;
        for (int32_t t : sides[0].rewound_to)
            (t > 1000 && t < 2000 ? in_stretch : outside)++;
        EXPECT_EQ(in_stretch, 0) << what;
        EXPECT_GT(outside, 0) << what << ": no rewind at all";
    }
}

// One machine starts 300 ms after the other, 20 ticks behind, on a quick
// link: the one ahead plays its frames a little longer until the two tick
// counts are within a couple of ticks, and stays there, without ever
// freezing once they are (left alone it would stay as far ahead as the
// rewind limit lets it, 6 ticks here).
TEST_F(Rollback, TheSideAheadSlowsDownUntilTheTwoAreTogether)
{
    net_sim_options opt;
    opt.link[0] = opt.link[1] = {10, 5, 0.05, 0.0};
    opt.ticks = 3000;
    opt.late_start_us = 300000;
    net_sim_result r = run_net_sim(opt, sides);
    ASSERT_TRUE(r.finished);
    EXPECT_LE(r.max_skew, 2);
    EXPECT_GT(sides[0].session.stats.slowed_frames, 0);
    EXPECT_EQ(r.late_waits[0] + r.late_waits[1], 0) << "a machine froze to wait for the other";
    EXPECT_EQ(r.hash[0], r.hash[1]);
    // At full speed the match would take 45 s; slowing down costs little.
    EXPECT_LT(r.simulated_us, 3000 * tick_us * 21 / 20 + 150000);
}

// Two sessions whose frames are held a few milliseconds apart, every packet
// handed over at once (loopback), each asking the pace before its frame as
// the driver does: the one ahead is told to make its frames longer, the one
// behind is not.  Both count themselves alike: a frame about to play its tick
// is as far on as the one just played, and the other's last packet came
// right after one of its frames.
TEST_F(Rollback, TheSideAFewMillisecondsAheadIsToldToSlowDown)
{
    const struct {
        int ahead; // the box whose frames come first
        int64_t by_us;
    } cases[] = {{1, 5000}, {1, 10000}, {2, 5000}, {2, 10000}};
    static rollback_session box[2];
    for (auto c : cases) {
        std::string what = "box " + std::to_string(c.ahead) + " ahead by " +
                           std::to_string(c.by_us / 1000) + " ms";
        for (int i = 0; i < 2; i++)
            session_start(&box[i], static_cast<uint8_t>(i + 1), 5, 0, 0);
        int64_t slowed[2] = {0, 0};
        const int frames = 400;
        for (int n = 0; n < frames; n++) {
            for (int k = 0; k < 2; k++) {
                int i = k == 0 ? c.ahead - 1 : 2 - c.ahead;
                int64_t now = n * tick_us + k * c.by_us;
                if (n >= frames / 2 && session_frame_us(box[i], now) > tick_us)
                    slowed[i]++;
                session_advance(&box[i], 0, now);
                outgoing_packet p;
                while (session_take_packet(&box[i], &p))
                    session_receive(&box[1 - i], p.bytes, p.size, now);
            }
        }
        int front = c.ahead - 1;
        EXPECT_GT(slowed[front], frames / 4) << what << ": the side ahead slowed " << slowed[front]
                                             << " of the last " << frames / 2 << " frames";
        EXPECT_EQ(slowed[1 - front], 0) << what << ": the side behind slowed";
    }
}

// One machine stops for 5 s (SIGSTOP, a laptop's lid: no frame, no packet
// read) while the other goes on, over a far link (150 ms round trips with
// jitter and a tenth of the packets lost) and near ones (a LAN, loopback),
// where a side even 10 ms ahead plays nearly every tick on a prediction and
// the other nearly none.  From 5 s after it goes on, over the next 30 s, the
// two are back in step as in the same match without a stop: each side's
// share of ticks on a prediction within 2 points of it, and the frames the
// two slow together (which of them slows is chance) within a quarter of it
// and 3 a second; the match confirms every tick alike on both, as its
// confirmed inputs replayed alone give it.
TEST_F(Rollback, TheTwoAreBackInStepAfterOneStopsForFiveSeconds)
{
    const int64_t stop_at_us = 8000000, stop_for_us = 5000000;
    const int from_s = 18, to_s = 48; // the stretch measured, in whole seconds of the clock
    const struct {
        const char *name;
        link_options link;
    } links[] = {{"65 ms one way, jitter 20, loss 10%", {65, 20, 0.1, 0.0}},
                 {"1 ms one way", {1, 0, 0.0, 0.0}},
                 {"5 ms one way, jitter 3, loss 2%", {5, 3, 0.02, 0.0}}};
    struct books {
        double predicted[2]; // each side's share of the ticks, %
        double slowed;       // both sides' slowed frames a second
    };
    auto stretch = [&]() {
        books b{};
        for (int i = 0; i < 2; i++) {
            const std::vector<session_stats> &e = sides[i].each_second;
            if (e.size() <= static_cast<size_t>(to_s))
                return books{{-1, -1}, -1};
            const session_stats &a = e[from_s], &z = e[to_s];
            b.predicted[i] = 100.0 * double(z.predicted - a.predicted) / double(z.ticks - a.ticks);
            b.slowed += double(z.slowed_frames - a.slowed_frames) / (to_s - from_s);
        }
        return b;
    };
    for (const auto &l : links) {
        auto match = [&](int stopped) {
            net_sim_options opt;
            opt.link[0] = opt.link[1] = l.link;
            opt.ticks = 4000;
            opt.seed = 12;
            opt.keys_seed[0] = 36;
            opt.keys_seed[1] = 61;
            opt.stall_side = stopped;
            opt.stall_at_us = stop_at_us;
            opt.stall_for_us = stop_for_us;
            return run_net_sim(opt, sides);
        };
        net_sim_result r = match(-1);
        ASSERT_TRUE(r.finished) << l.name << ": the match without a stop did not end";
        books steady = stretch();
        ASSERT_GE(steady.slowed, 0)
            << l.name << ": the match without a stop ended before the stretch measured";

        for (int stopped = 0; stopped < 2; stopped++) {
            std::string what =
                std::string(l.name) + ", box " + std::to_string(stopped + 1) + "'s machine stopped";
            r = match(stopped);
            ASSERT_TRUE(r.finished) << what << ": the match did not end";
            const std::vector<session_stats> &e = sides[stopped].each_second;
            ASSERT_GT(e.size(), 13u) << what;
            EXPECT_EQ(e[12].ticks, e[9].ticks) << what << ": it played on while stopped";
            EXPECT_EQ(r.end_tick[0], 4000) << what;
            EXPECT_EQ(r.end_tick[1], 4000) << what;
            EXPECT_EQ(r.hash[0], r.hash[1]) << what;
            EXPECT_EQ(sides[0].confirmed, sides[1].confirmed) << what;
            EXPECT_EQ(replay_inputs(12, sides[0].confirmed, nullptr), r.hash[0]) << what;
            books after = stretch();
            ASSERT_GE(after.slowed, 0) << what << ": the match ended before the stretch measured";
            for (int i = 0; i < 2; i++)
                EXPECT_NEAR(after.predicted[i], steady.predicted[i], 2.0)
                    << what << ": machine " << i + 1 << "'s ticks on a prediction, %";
            EXPECT_LE(after.slowed, steady.slowed * 1.25 + 3)
                << what << ": frames slowed a second, both sides (" << steady.slowed
                << " without the stop)";
        }
    }
}

// A fault on one machine that no rewind could undo: at the next comparison
// of fingerprints both machines find that the games disagree, at the same
// tick, and the match ends there on both.
TEST_F(Rollback, ADisagreementEndsTheMatchOnBothSides)
{
    net_sim_options opt;
    opt.link[0] = opt.link[1] = {30, 10, 0.1, 0.0};
    opt.ticks = 3000;
    opt.corrupt_at = 1000;
    run_net_sim(opt, sides);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(sides[i].session.status, session_disagree) << "machine " << i + 1;
        EXPECT_GT(sides[i].session.disagree_tick, 1000 - rollback_max) << "machine " << i + 1;
        EXPECT_LE(sides[i].session.disagree_tick, 1000 + checksum_every) << "machine " << i + 1;
    }
    EXPECT_EQ(sides[0].session.disagree_tick, sides[1].session.disagree_tick);
    EXPECT_EQ(sides[0].session.disagree_tick % checksum_every, 0);
}

// Packets out of place change nothing and are counted by why: each case is
// given to a session that knows box 2's inputs for ticks 0..5 and has played
// 8 ticks.
TEST_F(Rollback, PacketsOutOfPlaceAreDroppedAndCounted)
{
    auto packet = [](net_packet p) {
        uint8_t bytes[packet_max];
        size_t n = encode_packet(p, bytes);
        return std::vector<uint8_t>(bytes, bytes + n);
    };
    net_packet hello{};
    hello.kind = packet_hello;
    hello.version = protocol_version;
    net_packet checksum_ahead{};
    checksum_ahead.kind = packet_checksum;
    checksum_ahead.tick = 600;
    net_packet checksum_odd{};
    checksum_odd.kind = packet_checksum;
    checksum_odd.tick = 7;
    net_packet bye_ahead{};
    bye_ahead.kind = packet_bye;
    bye_ahead.tick = 40;
    std::vector<uint8_t> too_many = inputs_packet(6, {1, 1}, 0);
    too_many[1 + 8 + 2] = max_carry + 1; // the count, after the kind, the match and the first tick

    struct {
        const char *what;
        std::vector<uint8_t> bytes;
        drop_reason why;
    } cases[] = {
        {"nothing", {}, drop_malformed},
        {"an unknown kind", {9, 0, 0, 0, 0}, drop_malformed},
        {"inputs cut short", {packet_inputs, 6, 0, 2}, drop_malformed},
        {"more inputs than a packet carries", too_many, drop_malformed},
        {"a fingerprint after no whole number of intervals", packet(checksum_odd), drop_malformed},
        {"inputs for ticks already known", inputs_packet(0, {0, 0, 0}, 0), drop_too_old},
        {"inputs for ticks far ahead", inputs_packet(30, {1}, 0), drop_too_far_ahead},
        {"a fingerprint of a tick not yet played", packet(checksum_ahead), drop_too_far_ahead},
        {"a goodbye after a tick not yet played", packet(bye_ahead), drop_too_far_ahead},
        {"an input unlike the one known", inputs_packet(4, {0, command_plus, 0}, 0),
         drop_contradicts},
        {"a hello in the middle of a match", packet(hello), drop_unexpected},
    };
    for (const auto &c : cases) {
        static rollback_session s;
        session_start(&s, 1, 5, 0, 0);
        give(&s, inputs_packet(0, {0, 0, 0, 0, 0, 0}, 0), 1000);
        for (int t = 0; t < 8; t++)
            ASSERT_TRUE(session_advance(&s, command_minus, 15000 * (t + 1)));
        uint64_t hash = session_hash_at(&s, s.tick);
        session_stats before = s.stats;
        int32_t known = s.remote_known, acked = s.acked;

        give(&s, c.bytes, 200000);
        EXPECT_EQ(s.stats.dropped[c.why], before.dropped[c.why] + 1) << c.what;
        EXPECT_EQ(s.stats.packets_received, before.packets_received) << c.what;
        EXPECT_EQ(s.remote_known, known) << c.what;
        EXPECT_EQ(s.acked, acked) << c.what;
        EXPECT_EQ(s.status, session_playing) << c.what;
        EXPECT_TRUE(session_advance(&s, command_minus, 200000)) << c.what;
        EXPECT_EQ(s.stats.rewinds, 0) << c.what;
        EXPECT_NE(session_hash_at(&s, s.tick), hash) << c.what << ": the match goes on";
        EXPECT_EQ(session_hash_at(&s, 8), hash) << c.what;
    }
}

// A rewind over a tick in which the ball bounced plays that tick again
// without starting the bounce's sound again: it is heard once.
TEST_F(Rollback, ASoundIsHeardOnceWhenItsTickIsPlayedAgain)
{
    // The first bounce of the match, box 2 standing still.
    static game g;
    shared_match_setup(&g, 9);
    int32_t bounce = -1;
    for (int32_t t = 0; t < 400 && bounce < 0; t++) {
        frame_report r;
        shared_tick(&g, command_cpu, 0, &r);
        if (r.events.bounced)
            bounce = t;
    }
    ASSERT_GE(bounce, 10);

    start_counter bounces(&bounce_sound);
    static rollback_session s;
    session_start(&s, 1, 9, 0, 0);
    int64_t now = 0;
    // Box 2's inputs are known, standing still, up to a few ticks before the
    // bounce; the session plays on past it on predictions.
    for (int32_t t = 0; t <= bounce + 2; t++) {
        if (t <= bounce - 3)
            give(&s, inputs_packet(t, {0}, s.tick), now);
        ASSERT_TRUE(session_advance(&s, command_cpu, now));
        bounces.look();
        now += tick_us;
    }
    ASSERT_EQ(bounces.starts, 1);
    ASSERT_EQ(s.stats.rewinds, 0);

    // Box 2 was crawling all along: back and again through the bounce.
    give(
        &s,
        inputs_packet(bounce - 2, {command_plus, command_plus, command_plus, command_plus}, s.tick),
        now);
    ASSERT_TRUE(session_advance(&s, command_cpu, now));
    bounces.look();
    EXPECT_EQ(s.stats.rewinds, 1);
    EXPECT_GE(s.stats.resimulated, 4);
    EXPECT_EQ(bounces.starts, 1) << "the bounce was heard again";
    EXPECT_EQ(s.g.box2.mov_plus, 1);
}

// The other side says goodbye at tick 0 after acknowledging ticks this side
// had played on: the match ends at 0, and nothing counts as acknowledged
// beyond its end (found by the packet fuzzer).
TEST_F(Rollback, AGoodbyeBeforeTheTicksPlayedEndsTheMatchThere)
{
    static rollback_session s;
    session_start(&s, 2, 42, 0, 0);
    uint64_t at_start = session_hash_at(&s, 0);
    for (int t = 0; t < 4; t++)
        session_advance(&s, command_cpu, tick_us * (t + 1));
    give(&s, inputs_packet(6, {2, 2}, 4), 100000);
    net_packet bye{};
    bye.kind = packet_bye;
    bye.tick = 0;
    uint8_t bytes[packet_max];
    give(&s, std::vector<uint8_t>(bytes, bytes + encode_packet(bye, bytes)), 100000);
    session_advance(&s, command_cpu, 120000);
    EXPECT_TRUE(session_finished(s));
    EXPECT_EQ(s.status, session_over);
    EXPECT_EQ(s.tick, 0);
    EXPECT_LE(s.acked, s.tick);
    EXPECT_EQ(session_hash_at(&s, 0), at_start);
}

// A network match draws its random numbers from its own dice alone: playing
// it, computer players and serves included, leaves the C library's rand()
// where it was, the same seed sets up the same match, and another seed
// another one.
TEST_F(Rollback, TheNetworkMatchDrawsFromItsOwnDice)
{
    srand(5);
    int first_draw = rand();
    srand(5);
    // One after the other, in the same rally globals: each brings its own rally.
    auto play = [](uint32_t seed, int *points) {
        static game g;
        shared_match_setup(&g, seed);
        for (int t = 0; t < 6000; t++) {
            frame_report r;
            shared_tick(&g, command_cpu, command_cpu, &r);
            *points += r.events.point_to >= 0;
        }
        return match_hash(g);
    };
    int points = 0;
    uint64_t first = play(9, &points);
    EXPECT_GT(points, 0) << "the serve never drew";
    EXPECT_EQ(rand(), first_draw);
    EXPECT_EQ(play(9, &points), first);
    EXPECT_NE(play(10, &points), first);
}

// In a network match a box handed to the computer has its jump key counted
// released, whatever its machine's key does: the jump key sharing of one
// player against the computer never lets one machine's jump key reach the
// other machine's box.  Each case: a human box jumps and holds its key,
// then is handed to the computer (its key held on or let go); the other
// box, under its own machine's keys, asks for nothing and must never jump.
TEST_F(Rollback, AComputersBoxNeverSharesItsMachinesJumpKey)
{
    struct {
        const char *what;
        int handed; // 1 or 2
        uint8_t under_cpu;
    } cases[] = {
        {"box 2 handed over, its jump key held", 2, command_cpu | command_jump},
        {"box 2 handed over, its jump key let go", 2, command_cpu},
        {"box 1 handed over, its jump key held", 1, command_cpu | command_jump},
        {"box 1 handed over, its jump key let go", 1, command_cpu},
    };
    for (const auto &c : cases) {
        static game g;
        shared_match_setup(&g, 5);
        box &handed = c.handed == 1 ? g.box1 : g.box2;
        box &other = c.handed == 1 ? g.box2 : g.box1;
        auto tick = [&](uint8_t handed_input) {
            frame_report r;
            if (c.handed == 1)
                shared_tick(&g, handed_input, 0, &r);
            else
                shared_tick(&g, 0, handed_input, &r);
        };
        for (int t = 0; t < 5; t++)
            tick(command_jump);
        ASSERT_EQ(handed.jump_key, 1) << c.what << ": the human's jump key";
        for (int t = 0; t < 200; t++) {
            tick(c.under_cpu);
            ASSERT_EQ(handed.cpu, 1) << c.what;
            ASSERT_EQ(handed.jump_key, 0) << c.what << ", tick " << t;
            ASSERT_EQ(other.jump_cmd, 0) << c.what << ": the other machine's box told to jump";
            ASSERT_EQ(other.state, st_ground) << c.what << ", tick " << t;
        }
    }
}
