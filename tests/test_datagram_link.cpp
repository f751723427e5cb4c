// The transport over plain datagrams, on a simulated carrier that loses, duplicates and reorders
// them: a whole match ends alike on both sides; reliable packets arrive in order and once,
// unreliable ones at most once and never older; a full window says no; hostile frames change
// nothing; the goodbye is heard after what was sent before it.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "game/box_input.h"
#include "game/dice.h"
#include "net/datagram_link.h"
#include "net/driver.h"
#include "support/lut_fixture.h"

namespace
{

// A bad carrier of datagrams between two ends on one simulated clock: each
// datagram lost, delayed by delay_us and up to jitter_us more (so later ones
// overtake), or delivered twice, as the end's own generator draws.
struct carrier_options {
    int64_t delay_us, jitter_us;
    double loss, duplicate;
};

struct in_flight {
    int64_t due_us;
    uint32_t order;
    std::vector<uint8_t> bytes;
};

struct sim_carrier;

struct sim_carrier_end {
    sim_carrier *net;
    int me;
    carrier_options opt;
    uint64_t rng;
    std::vector<in_flight> to_me; // what is on its way to this end
    uint32_t sent = 0;
    int64_t overtaken = 0; // datagrams taken before one sent earlier: the fixture reorders
    uint32_t last_order = 0;
    bool taken_any = false;
};

struct sim_carrier {
    int64_t now_us = 0;
    sim_carrier_end end[2];
};

double chance(uint64_t *rng)
{
    return dice_next(rng) / 4294967296.0;
}

bool carrier_send(void *context, const uint8_t *bytes, size_t size)
{
    sim_carrier_end *e = static_cast<sim_carrier_end *>(context);
    sim_carrier_end &other = e->net->end[1 - e->me];
    int copies = chance(&e->rng) < e->opt.loss ? 0 : chance(&e->rng) < e->opt.duplicate ? 2 : 1;
    for (int i = 0; i < copies; i++) {
        int64_t jitter = e->opt.jitter_us > 0 ? dice_next(&e->rng) % (e->opt.jitter_us + 1) : 0;
        other.to_me.push_back({e->net->now_us + e->opt.delay_us + jitter, e->sent,
                               std::vector<uint8_t>(bytes, bytes + size)});
    }
    e->sent++;
    return true;
}

// The first datagram due for this end, or -1.
int first_due(const sim_carrier_end &e)
{
    int best = -1;
    for (size_t i = 0; i < e.to_me.size(); i++)
        if (best < 0 || e.to_me[i].due_us < e.to_me[best].due_us ||
            (e.to_me[i].due_us == e.to_me[best].due_us && e.to_me[i].order < e.to_me[best].order))
            best = static_cast<int>(i);
    return best;
}

// One machine waiting alone moves the clock on to what it waits for; in a
// match both are moved on by the loop, which asks only for what is there.
size_t carrier_receive(void *context, int64_t until_us, uint8_t *bytes, size_t capacity)
{
    sim_carrier_end *e = static_cast<sim_carrier_end *>(context);
    int i = first_due(*e);
    int64_t due = i < 0 ? INT64_MAX : e->to_me[i].due_us;
    if (until_us > e->net->now_us)
        e->net->now_us = due < until_us ? due : until_us;
    if (i < 0 || due > e->net->now_us)
        return 0;
    in_flight f = e->to_me[i];
    e->to_me.erase(e->to_me.begin() + i);
    if (e->taken_any && f.order < e->last_order)
        e->overtaken++;
    e->taken_any = true;
    e->last_order = f.order;
    if (f.bytes.empty() || f.bytes.size() > capacity)
        return 0;
    memcpy(bytes, f.bytes.data(), f.bytes.size());
    return f.bytes.size();
}

int64_t carrier_now(void *context)
{
    return static_cast<sim_carrier_end *>(context)->net->now_us;
}

// Two links on a simulated carrier: end 0 hosts, end 1 joins.
struct linked {
    sim_carrier net;
    datagram_link link[2];
    transport t[2];
};

void start_linked(linked *k, carrier_options opt, uint64_t seed)
{
    k->net.now_us = 0;
    for (int i = 0; i < 2; i++) {
        sim_carrier_end &e = k->net.end[i];
        e = sim_carrier_end{};
        e.net = &k->net;
        e.me = i;
        e.opt = opt;
        e.rng = seed * 2654435761u + static_cast<uint64_t>(i) + 1;
        datagram_link_start(&k->link[i], {&e, carrier_send, carrier_receive, carrier_now}, i == 0);
        k->t[i] = datagram_transport(&k->link[i]);
    }
}

net_event wait_now(linked *k, int i)
{
    net_event ev;
    k->t[i].wait(k->t[i].context, k->net.now_us, &ev);
    return ev;
}

// Every event at end i until the clock reads until_us.
std::vector<net_event> events_until(linked *k, int i, int64_t until_us)
{
    std::vector<net_event> all;
    while (k->net.now_us < until_us) {
        net_event ev;
        k->t[i].wait(k->t[i].context, until_us, &ev);
        if (ev.kind != net_nothing)
            all.push_back(ev);
    }
    for (net_event ev = wait_now(k, i); ev.kind != net_nothing; ev = wait_now(k, i))
        all.push_back(ev);
    return all;
}

// The packet's number in its first two bytes.
bool send_numbered(linked *k, int i, bool reliable, int n)
{
    uint8_t bytes[3] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                        static_cast<uint8_t>(reliable)};
    return k->t[i].send(k->t[i].context, 0, reliable, bytes, sizeof bytes);
}

int number_of(const net_event &ev)
{
    return ev.bytes[0] | ev.bytes[1] << 8;
}

class DatagramLink : public testing::Test
{
  protected:
    static void SetUpTestSuite() { use_generated_table(); }
};

struct player {
    random_keys keys;
};

uint8_t random_input(void *context, rollback_session *s)
{
    return random_keys_next(&static_cast<player *>(context)->keys, s->tick);
}

linked k;
rollback_session sessions[2];

} // namespace

// Two sessions, each driven by its driver over a link on the bad carrier,
// play 1500 ticks to the same end; the carrier really lost, duplicated and
// reordered, and the links sent again what it lost.
TEST_F(DatagramLink, AWholeMatchOverABadCarrierEndsAlike)
{
    const carrier_options cases[] = {
        {20000, 0, 0.0, 0.0},
        {40000, 30000, 0.1, 0.1},
        {60000, 60000, 0.25, 0.2},
    };
    for (const carrier_options &c : cases) {
        std::string what = "delay " + std::to_string(c.delay_us) + " µs, jitter " +
                           std::to_string(c.jitter_us) + " µs, loss " + std::to_string(c.loss);
        start_linked(&k, c, static_cast<uint64_t>(c.jitter_us + 7));
        player players[2];
        net_driver drivers[2];
        for (int i = 0; i < 2; i++) {
            // End 0 hosts and plays box 2; both are in from the start.
            session_start(&sessions[i], static_cast<uint8_t>(2 - i), 77, 0xda7a000000000001ull, 0);
            session_end_at(&sessions[i], 1500);
            random_keys_start(&players[i].keys, 100 + static_cast<uint32_t>(i));
            net_driver_start(&drivers[i], &sessions[i], k.t[i], 0, "peer",
                             {random_input, &players[i]}, {}, 0);
        }
        while (k.net.now_us < 120000000 &&
               !(session_finished(sessions[0]) && session_finished(sessions[1]))) {
            int64_t next = INT64_MAX;
            for (int i = 0; i < 2; i++) {
                if (!session_finished(sessions[i]) && drivers[i].next_frame_us < next)
                    next = drivers[i].next_frame_us;
                int due = first_due(k.net.end[i]);
                if (due >= 0 && k.net.end[i].to_me[due].due_us < next)
                    next = k.net.end[i].to_me[due].due_us;
            }
            if (next == INT64_MAX)
                next = k.net.now_us + datagram_resend_us;
            if (next > k.net.now_us)
                k.net.now_us = next;
            for (net_driver &d : drivers)
                net_driver_pump(&d);
            for (net_driver &d : drivers)
                net_driver_play(&d);
            ASSERT_FALSE(drivers[0].gone || drivers[1].gone) << what;
        }
        ASSERT_TRUE(session_finished(sessions[0]) && session_finished(sessions[1])) << what;
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(sessions[i].status, session_over) << what;
            EXPECT_EQ(sessions[i].end_tick, 1500) << what;
            EXPECT_GT(sessions[i].stats.checksums_compared, 20) << what;
            EXPECT_EQ(sessions[i].stats.dropped[drop_malformed], 0) << what;
        }
        EXPECT_EQ(session_hash_at(&sessions[0], 1500), session_hash_at(&sessions[1], 1500)) << what;
        if (c.loss > 0) {
            EXPECT_GT(k.net.end[0].overtaken + k.net.end[1].overtaken, 0) << what;
            EXPECT_GT(k.link[0].counts.dropped + k.link[1].counts.dropped, 0)
                << what << ": no duplicate or stale frame came";
            EXPECT_GT(k.link[0].counts.resent + k.link[1].counts.resent, 0) << what;
        }
    }
}

// 300 reliable packets, sent as the window lets them, on a carrier that loses
// a third, duplicates a fifth and reorders: each arrives once, in order; the
// unreliable ones sent between them arrive at most once, each newer than the
// one before.
TEST_F(DatagramLink, ReliableInOrderOnceUnreliableNeverOlder)
{
    start_linked(&k, {30000, 50000, 0.33, 0.2}, 5);
    std::vector<int> reliable, unreliable;
    int sent = 0, sent_unreliable = 0;
    int64_t until = 0;
    while (k.net.now_us < 600000000 && reliable.size() < 300) {
        while (sent < 300 && send_numbered(&k, 1, true, sent))
            sent++;
        send_numbered(&k, 1, false, sent_unreliable++);
        until += 5000;
        for (int i = 0; i < 2; i++)
            for (const net_event &ev : events_until(&k, i, until))
                if (i == 0 && ev.kind == net_received)
                    (ev.bytes[2] ? reliable : unreliable).push_back(number_of(ev));
    }
    for (int64_t end = k.net.now_us + 1000000; k.net.now_us < end;)
        for (int i = 0; i < 2; i++)
            events_until(&k, i, k.net.now_us + 10000);
    ASSERT_EQ(reliable.size(), 300u);
    for (int n = 0; n < 300; n++)
        ASSERT_EQ(reliable[n], n);
    EXPECT_GT(unreliable.size(), 0u);
    EXPECT_LT(unreliable.size(), static_cast<size_t>(sent_unreliable));
    for (size_t i = 1; i < unreliable.size(); i++)
        ASSERT_GT(unreliable[i], unreliable[i - 1]);
    EXPECT_GT(k.net.end[0].overtaken, 0) << "the carrier never reordered";
    EXPECT_GT(k.link[1].counts.resent, 0);
    EXPECT_TRUE(datagram_link_settled(k.link[1]));
}

// The joiner's first wait says its host is there; the host hears of its
// peer with its first frame, then has that frame.  A full window says no
// until the peer acknowledges.
TEST_F(DatagramLink, ConnectedAndAFullWindow)
{
    start_linked(&k, {10000, 0, 0.0, 0.0}, 1);
    EXPECT_EQ(wait_now(&k, 1).kind, net_connected);
    EXPECT_EQ(wait_now(&k, 0).kind, net_nothing);
    for (int n = 0; n < datagram_window; n++)
        ASSERT_TRUE(send_numbered(&k, 1, true, n)) << n;
    EXPECT_FALSE(send_numbered(&k, 1, true, datagram_window));
    EXPECT_TRUE(send_numbered(&k, 1, false, 0)) << "an unreliable packet needs no window";
    std::vector<net_event> heard = events_until(&k, 0, 10000);
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard[0].kind, net_connected);
    EXPECT_EQ(heard[1].kind, net_received);
    EXPECT_EQ(number_of(heard[1]), 0);
    EXPECT_EQ(heard.size(), 1u + datagram_window + 1u);
    // Still full until the acknowledgements come back.
    EXPECT_FALSE(send_numbered(&k, 1, true, datagram_window));
    events_until(&k, 1, 20000);
    EXPECT_TRUE(send_numbered(&k, 1, true, datagram_window));
}

// What a stranger or a broken peer sends: malformed frames are refused by
// the decoder and counted; well-formed ones of no use (a packet already
// delivered, one further ahead than any window, an acknowledgement of what
// was never sent) deliver nothing and free nothing.
TEST_F(DatagramLink, HostileFramesChangeNothing)
{
    auto frame = [](uint8_t kind, uint16_t seq, uint16_t ack, size_t payload) {
        std::vector<uint8_t> b = {kind, static_cast<uint8_t>(seq), static_cast<uint8_t>(seq >> 8),
                                  static_cast<uint8_t>(ack), static_cast<uint8_t>(ack >> 8)};
        b.resize(b.size() + payload, 0x42);
        return b;
    };
    struct hostile {
        const char *what;
        std::vector<uint8_t> bytes;
        bool malformed;
        bool seen = true; // false: longer than any frame, the carrier lets it go unread
    };
    const hostile cases[] = {
        {"nothing (the carrier reads it as none)", {}, false, false},
        {"a header cut short", {frame_reliable, 0, 0, 0}, true},
        {"an unknown kind", frame(0xD5, 0, 0, 3), true},
        {"the lobby's magic", {0xF5, 'S', 'C', 'M', 1, 5}, true},
        {"a reliable frame without a packet", frame(frame_reliable, 1, 0, 0), true},
        {"an unreliable frame without a packet", frame(frame_unreliable, 1, 0, 0), true},
        {"a packet longer than any", frame(frame_reliable, 1, 0, packet_max + 1), false, false},
        {"an acknowledgement with a packet", frame(frame_ack, 0, 0, 1), true},
        {"an acknowledgement with a number", frame(frame_ack, 1, 0, 0), true},
        {"a goodbye with a packet", frame(frame_bye, 0, 0, 1), true},
        {"a reliable packet delivered already", frame(frame_reliable, 0, 0, 3), false},
        {"a reliable packet a window ahead", frame(frame_reliable, datagram_window + 1, 0, 3),
         false},
        {"a reliable packet half the numbers ahead", frame(frame_reliable, 0x8000, 0, 3), false},
        {"an unreliable packet delivered already", frame(frame_unreliable, 0, 0, 3), false},
        {"an unreliable packet older", frame(frame_unreliable, 0xFFF0, 0, 3), false},
        {"an acknowledgement of packets never sent", frame(frame_ack, 0, 9, 0), false},
        {"an acknowledgement from far back", frame(frame_ack, 0, 0x8001, 0), false},
    };
    for (const hostile &c : cases) {
        start_linked(&k, {1000, 0, 0.0, 0.0}, 2);
        // The host has had reliable packet 0 and unreliable packet 0, and has
        // two of its own on their way.
        send_numbered(&k, 1, true, 0);
        send_numbered(&k, 1, false, 0);
        ASSERT_EQ(events_until(&k, 0, 2000).size(), 3u) << c.what;
        send_numbered(&k, 0, true, 0);
        send_numbered(&k, 0, true, 1);
        k.net.end[1].to_me.clear();
        datagram_counts before = k.link[0].counts;
        k.net.end[0].to_me.push_back({k.net.now_us, 0, c.bytes});
        std::vector<net_event> heard = events_until(&k, 0, k.net.now_us + 1000);
        EXPECT_TRUE(heard.empty()) << c.what;
        EXPECT_EQ(k.link[0].counts.malformed, before.malformed + c.malformed) << c.what;
        EXPECT_EQ(k.link[0].counts.dropped + k.link[0].counts.malformed,
                  before.dropped + before.malformed + c.seen)
            << c.what << ": not counted";
        EXPECT_EQ(k.link[0].out_next - k.link[0].out_base, 2u) << c.what << ": the window moved";
        // And the link goes on: the next packets are delivered.
        send_numbered(&k, 1, true, 1);
        send_numbered(&k, 1, false, 1);
        heard = events_until(&k, 0, k.net.now_us + 2000);
        ASSERT_EQ(heard.size(), 2u) << c.what;
        EXPECT_EQ(number_of(heard[0]), 1) << c.what;
        EXPECT_EQ(number_of(heard[1]), 1) << c.what;
    }
    // The decoder takes exactly what the encoder writes.
    uint8_t payload[packet_max] = {1, 2, 3};
    for (uint8_t kind : {frame_reliable, frame_unreliable, frame_ack, frame_bye}) {
        bool data = kind == frame_reliable || kind == frame_unreliable;
        datagram_frame f{kind, static_cast<uint16_t>(kind == frame_ack ? 0 : 0xBEEF), 0x1234,
                         data ? payload : nullptr, data ? packet_max : 0};
        uint8_t out[datagram_frame_max];
        size_t n = encode_datagram_frame(f, out);
        datagram_frame back;
        ASSERT_TRUE(decode_datagram_frame(out, n, &back)) << int(kind);
        EXPECT_EQ(back.seq, f.seq);
        EXPECT_EQ(back.ack, f.ack);
        EXPECT_EQ(back.payload_size, f.payload_size);
    }
}

// The goodbye: heard as net_gone only after the reliable packets sent
// before it, even when they come later than it; and once a second after it
// when they never come.  After it the link is silent both ways.
TEST_F(DatagramLink, TheGoodbyeComesAfterWhatWasSentBeforeIt)
{
    for (bool lost_for_good : {false, true}) {
        start_linked(&k, {10000, 0, 0.0, 0.0}, 3);
        events_until(&k, 0, 0);
        send_numbered(&k, 1, true, 0);
        events_until(&k, 0, 20000);
        // Reliable packet 1 lost; the goodbye gets through.
        k.net.end[1].opt.loss = 1.0;
        send_numbered(&k, 1, true, 1);
        k.net.end[1].opt.loss = 0.0;
        if (lost_for_good)
            datagram_link_close(&k.link[1]);
        else
            k.t[1].drop(k.t[1].context, 0); // the peer let go, its packet sent again
        std::vector<net_event> heard;
        for (int64_t until = 40000; until < 3000000; until += 10000) {
            events_until(&k, 1, until);
            for (const net_event &ev : events_until(&k, 0, until))
                heard.push_back(ev);
        }
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back().kind, net_gone);
        if (lost_for_good) {
            EXPECT_EQ(heard.size(), 1u) << "packet 1 was never sent again";
        } else {
            ASSERT_EQ(heard.size(), 2u);
            EXPECT_EQ(heard[0].kind, net_received);
            EXPECT_EQ(number_of(heard[0]), 1);
        }
        EXPECT_FALSE(send_numbered(&k, 0, false, 9));
        EXPECT_TRUE(events_until(&k, 0, 3100000).empty());
    }
}
