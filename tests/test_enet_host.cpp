// The transport's host over ENet on this machine's loopback, against a stranger writing ENet's
// datagrams by hand: the longest message it takes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "lobby/message.h"
#include "platform/enet/udp_enet.h"
#include "rollback/packet.h"
#include "support/loopback.h"
#include "support/net_peer.h"
#include "support/stranger.h"

namespace
{

// Serves the host until the stranger holds a connection and the host has
// heard of it, at most 5 s.
bool connect_to(udp_link *host, stranger *s)
{
    bool heard = false;
    for (int64_t until = clock_us() + 5000000; clock_us() < until && !(heard && s->connected);) {
        if (!s->connected)
            stranger_knock(s, 1, true);
        udp_event ev;
        udp_wait(host, 10, &ev);
        heard |= ev.kind == udp_connected;
    }
    return heard && s->connected;
}

// The next message the host delivers, at most 5 s: its size, or -1.
long next_message(udp_link *host)
{
    for (int64_t until = clock_us() + 5000000; clock_us() < until;) {
        udp_event ev;
        udp_wait(host, 10, &ev);
        if (ev.kind == udp_received)
            return static_cast<long>(ev.size);
    }
    return -1;
}

} // namespace

// One who said hello sends a message, then one on the inputs' channel that
// arrives whatever came of the first: the host delivers the first only if
// no longer than the game's longest packet, whether it came in one datagram
// or in ENet's fragments.
TEST(EnetHost, TakesNoMessageLongerThanTheGamesLongest)
{
    uint16_t port = free_udp_port();
    ASSERT_NE(port, 0);
    char why[128];
    udp_link *host = udp_host(port, why, sizeof why);
    ASSERT_NE(host, nullptr) << why;

    struct message_case {
        size_t size;
        bool taken;
    };
    const message_case cases[] = {
        {1, true}, {packet_max, true}, {packet_max + 1, false}, {1200, false}, {5000, false},
    };
    int from = 2; // each its own connection, from its own address
    for (const message_case &c : cases) {
        stranger s;
        std::string address = "127.0.0." + std::to_string(from++);
        ASSERT_TRUE(stranger_open(&s, address.c_str(), port));
        ASSERT_TRUE(connect_to(host, &s)) << address;
        net_packet hello{};
        hello.kind = packet_hello;
        hello.version = protocol_version;
        uint8_t bytes[packet_max];
        size_t n = encode_packet(hello, bytes);
        stranger_send(&s, bytes, n);
        ASSERT_EQ(next_message(host), static_cast<long>(n)) << address << ": no hello";

        std::vector<uint8_t> message(c.size, 0x5A);
        stranger_send(&s, message.data(), message.size());
        uint8_t marker = 0;
        stranger_send_input(&s, &marker, 1);
        if (c.taken) {
            EXPECT_EQ(next_message(host), static_cast<long>(c.size)) << c.size << " bytes";
        }
        EXPECT_EQ(next_message(host), 1) << c.size << " bytes: the message after it";
        stranger_close(&s);
    }
    udp_close(host, 0);
}

// A link that plays through the match server ends a wait as soon as a word
// of the server's has come, not when the wait is over: a host acts on its
// introduction at once, and opens its way before the peer's knock reaches
// its router.
TEST(ServerLink, AWordOfTheServersEndsTheWait)
{
    int server = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof at;
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr *>(&at), &n), 0);
    char why[128];
    udp_link *l = udp_open_for_server(false, 0, "127.0.0.1", ntohs(at.sin_port), why, sizeof why);
    ASSERT_NE(l, nullptr) << why;
    lobby_message alive;
    alive.kind = lobby_alive;
    uint8_t word[lobby_message_max];
    size_t size = encode_lobby_message(alive, word);
    sockaddr_in to = at;
    to.sin_port = htons(udp_lan_address(l).port);
    ASSERT_EQ(sendto(server, word, size, 0, reinterpret_cast<sockaddr *>(&to), sizeof to),
              static_cast<ssize_t>(size));
    int64_t start = clock_us();
    udp_event ev;
    udp_wait(l, 5000, &ev);
    EXPECT_LT(clock_us() - start, 2500000) << "the wait went on after the server's word";
    uint8_t got[lobby_message_max];
    EXPECT_EQ(udp_from_server(l, got), size);
    udp_close(l, 0);
    close(server);
}
