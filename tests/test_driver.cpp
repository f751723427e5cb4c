// The network driver over the simulated network, the whole match as a program runs it: a peer
// that never speaks is lost after ten seconds of the simulated clock, in one line, and a
// stranger's hello meanwhile is told the match is taken.
#include <gtest/gtest.h>

#include <string>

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

} // namespace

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
    session_start(&s, 2, 5, 0);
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
