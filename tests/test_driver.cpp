// The network driver over the simulated network, the whole match as a program runs it: a peer
// that never speaks is lost after ten seconds of the simulated clock, in one line, and a
// stranger's hello meanwhile is told the match is taken; packets of another match from the
// peer's own address change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/driver.h"
#include "net/sim_link.h"
#include "support/lut_fixture.h"

namespace
{

class Driver : public testing::Test
{
  protected:
    static void SetUpTestSuite() { use_generated_table(); }
};

uint8_t computer_plays(void *, rollback_session *)
{
    return command_cpu;
}

// A transport that, once its clock passes a limit, reports the peer gone:
// a driver that never ends on its own still ends.
struct bounded {
    transport inner;
    int64_t limit_us;
    int peer;
    bool hit;
};

void bounded_wait(void *context, int64_t until_us, net_event *ev)
{
    bounded *b = static_cast<bounded *>(context);
    b->inner.wait(b->inner.context, until_us, ev);
    if (ev->kind == net_nothing && b->inner.now_us(b->inner.context) > b->limit_us) {
        b->hit = true;
        ev->kind = net_gone;
        ev->peer = b->peer;
    }
}

bool bounded_send(void *context, int peer, bool reliable, const uint8_t *bytes, size_t size)
{
    bounded *b = static_cast<bounded *>(context);
    return b->inner.send(b->inner.context, peer, reliable, bytes, size);
}

int64_t bounded_now(void *context)
{
    bounded *b = static_cast<bounded *>(context);
    return b->inner.now_us(b->inner.context);
}

void bounded_flush(void *context)
{
    bounded *b = static_cast<bounded *>(context);
    b->inner.flush(b->inner.context);
}

void bounded_drop(void *context, int peer)
{
    bounded *b = static_cast<bounded *>(context);
    b->inner.drop(b->inner.context, peer);
}

// A transport that takes nothing from the wire and counts what it is asked
// to send and to let go.
struct counting {
    int sent, dropped;
};

bool counting_send(void *context, int, bool, const uint8_t *, size_t)
{
    static_cast<counting *>(context)->sent++;
    return true;
}

void counting_wait(void *, int64_t, net_event *ev)
{
    ev->kind = net_nothing;
}

int64_t counting_now(void *)
{
    return 200000;
}

void counting_flush(void *) {}

void counting_drop(void *context, int)
{
    static_cast<counting *>(context)->dropped++;
}

std::vector<uint8_t> encoded(const net_packet &p)
{
    uint8_t bytes[packet_max];
    size_t n = encode_packet(p, bytes);
    return std::vector<uint8_t>(bytes, bytes + n);
}

} // namespace

// Packets that would each change the match, from the peer's own transport
// number but of another match (an earlier one's, sent again): each is
// counted as a stranger's and changes nothing, and the peer is neither
// answered nor let go.  The same packets of this match do change it, so
// that the fixture can show the fault.
TEST_F(Driver, PacketsOfAnotherMatchFromThePeerChangeNothing)
{
    constexpr uint64_t ours = 0x1d1d1d1d2e2e2e2e;
    net_packet inputs{};
    inputs.kind = packet_inputs;
    inputs.count = 6;
    for (int i = 0; i < 6; i++)
        inputs.inputs[i] = command_plus;
    inputs.ack = 6;
    net_packet bye{};
    bye.kind = packet_bye;
    bye.tick = 6;
    net_packet disagree{};
    disagree.kind = packet_disagree;
    disagree.tick = 3;
    struct {
        const char *what;
        net_packet p;
    } cases[] = {
        {"inputs that prove every prediction wrong", inputs},
        {"a goodbye after a tick played", bye},
        {"a disagreement", disagree},
    };
    for (const auto &c : cases) {
        for (uint64_t match : {ours ^ 1, ours ^ (uint64_t{1} << 63), uint64_t{0}, ours}) {
            std::string what = std::string(c.what) + (match == ours ? ", this match's" : "");
            static rollback_session s;
            session_start(&s, 2, 5, ours, 0);
            for (int t = 0; t < 8; t++)
                session_advance(&s, command_cpu, tick_us * t);
            outgoing_packet said;
            while (session_take_packet(&s, &said)) {
            }
            counting count{0, 0};
            static net_driver d;
            transport t{&count,       counting_send,  counting_wait,
                        counting_now, counting_flush, counting_drop};
            net_driver_start(&d, &s, t, 1, "sim:1", {computer_plays, nullptr}, {}, 0);
            int64_t heard = s.last_heard_us;
            int32_t known = s.remote_known;

            net_packet p = c.p;
            p.match = match;
            std::vector<uint8_t> bytes = encoded(p);
            net_event ev{};
            ev.kind = net_received;
            ev.peer = 1;
            ev.size = bytes.size();
            std::copy(bytes.begin(), bytes.end(), ev.bytes);
            net_driver_take(&d, ev);
            net_driver_send(&d);

            bool changed = s.last_heard_us != heard || s.remote_known != known || s.bye_received ||
                           s.status != session_playing || s.stats.packets_received != 0 ||
                           s.disagree_tick != -1;
            if (match == ours) {
                EXPECT_TRUE(changed) << what << ": the fixture shows no fault";
                EXPECT_EQ(s.stats.dropped[drop_stranger], 0) << what;
                continue;
            }
            EXPECT_FALSE(changed) << what << ": changed the match";
            EXPECT_EQ(s.stats.dropped[drop_stranger], 1) << what;
            EXPECT_EQ(s.stats.dropped[drop_malformed] + s.stats.dropped[drop_unexpected], 0)
                << what;
            EXPECT_EQ(count.sent, 0) << what << ": answered";
            EXPECT_EQ(count.dropped, 0) << what << ": the peer was let go";
            EXPECT_FALSE(d.gone) << what;
        }
    }
}

TEST_F(Driver, ASilentPeerIsLostAndAStrangerIsTurnedAway)
{
    sim_net net;
    static sim_end host_end, peer_end, stranger_end;
    sim_net_start(&net, 0);
    int32_t host = sim_net_add(&net, &host_end, {20, 0, 0.0, 0.0}, 1, -1);
    int32_t peer = sim_net_add(&net, &peer_end, {20, 0, 0.0, 0.0}, 2, host);
    sim_net_add(&net, &stranger_end, {20, 0, 0.0, 0.0}, 3, host);
    transport stranger = sim_transport(&stranger_end);
    net_packet hello{};
    hello.kind = packet_hello;
    hello.version = protocol_version;
    ASSERT_TRUE(net_send_packet(stranger, host, hello, true));

    static rollback_session s;
    session_start(&s, 2, 5, 0, 0);
    static net_driver d;
    bounded b{sim_transport(&host_end), 3 * lost_after_us, peer, false};
    transport t{&b, bounded_send, bounded_wait, bounded_now, bounded_flush, bounded_drop};
    net_driver_start(&d, &s, t, peer, "sim:1", {computer_plays, nullptr}, {}, 0);
    testing::internal::CaptureStderr();
    int status = net_driver_run(&d);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Connection to sim:1 lost\n");
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(b.hit) << "the silence never ended the match";
    EXPECT_GT(net.now_us, lost_after_us);
    EXPECT_LT(net.now_us, lost_after_us + 2 * tick_us) << "lost late";
    EXPECT_EQ(s.tick, rollback_max) << "played on too far ahead of a silent peer";
    EXPECT_EQ(s.stats.dropped[drop_stranger], 1);

    // The stranger hears that the host is there, then that it is busy.
    net_event ev;
    stranger.wait(stranger.context, net.now_us, &ev);
    EXPECT_EQ(ev.kind, net_connected);
    stranger.wait(stranger.context, net.now_us, &ev);
    ASSERT_EQ(ev.kind, net_received);
    net_packet answer{};
    ASSERT_TRUE(decode_packet(ev.bytes, ev.size, &answer));
    EXPECT_EQ(answer.kind, packet_refuse);
    EXPECT_EQ(answer.reason, refused_busy);
}
