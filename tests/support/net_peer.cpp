// net_peer.cpp -- a test's own side of a network match over the loopback: the knock, the welcome,
// and frames of the computer's play.
#include "support/net_peer.h"

#include <gtest/gtest.h>

#include <chrono>

int64_t clock_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

udp_link *knock(uint16_t port, uint16_t version, net_packet *answer)
{
    char why[128];
    udp_link *l = nullptr;
    for (int tries = 0; !l && tries < 3; tries++)
        l = udp_join("127.0.0.1", port, 5000, why, sizeof why);
    EXPECT_NE(l, nullptr) << why;
    *answer = net_packet{};
    if (!l)
        return nullptr;
    net_packet hello{};
    hello.kind = packet_hello;
    hello.version = version;
    udp_send_packet(l, 0, hello, true);
    udp_flush(l);
    for (int64_t until = clock_us() + 10000000; clock_us() < until && answer->kind == 0;) {
        udp_event ev;
        udp_wait(l, 20, &ev);
        if (ev.kind == udp_received)
            decode_packet(ev.bytes, ev.size, answer);
    }
    return l;
}

rollback_session *play_joined(uint16_t port, int32_t ticks,
                              const std::function<bool(int32_t tick)> &after, udp_link **silent)
{
    static rollback_session s;
    net_packet welcome;
    udp_link *l = knock(port, protocol_version, &welcome);
    if (!l)
        return nullptr;
    EXPECT_EQ(welcome.kind, packet_welcome);
    if (welcome.kind != packet_welcome) {
        udp_close(l, 0);
        return nullptr;
    }
    session_start(&s, welcome.box, welcome.seed, welcome.match, clock_us());
    session_end_at(&s, ticks);
    int64_t next = clock_us();
    for (int64_t until = clock_us() + 60000000; clock_us() < until && !session_finished(s);) {
        udp_event ev;
        udp_wait(l, 2, &ev);
        if (ev.kind == udp_received)
            session_receive(&s, ev.bytes, ev.size, clock_us());
        if (clock_us() < next)
            continue;
        next += session_frame_us(s, clock_us());
        session_advance(&s, command_cpu, clock_us());
        outgoing_packet p;
        while (session_take_packet(&s, &p))
            udp_send(l, 0, p.reliable, p.bytes, p.size);
        if (!after(s.tick) && silent) {
            udp_flush(l);
            *silent = l;
            return &s;
        }
    }
    // When the host's last inputs complete this side first, the goodbye (and
    // the last fingerprint) is made on their receipt, between two frames: it
    // goes out before the link is closed, or the host sees the link go
    // without a goodbye and calls the connection lost.
    outgoing_packet p;
    while (session_take_packet(&s, &p))
        udp_send(l, 0, p.reliable, p.bytes, p.size);
    udp_close(l, 1000);
    return &s;
}
