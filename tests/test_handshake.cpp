// The handshake over the transport: the joiner's reading of the host's answer to its hello (the
// welcome taken, and every way a match does not start said in one line that starts with the
// program's name), and the host's meeting on the simulated network, refusing other versions.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "net/handshake.h"
#include "net/sim_link.h"

namespace
{

// An event of the transport carrying p, as it arrives from the host.
net_event received(const net_packet &p)
{
    net_event ev{};
    ev.kind = net_received;
    ev.size = encode_packet(p, ev.bytes);
    return ev;
}

net_packet answer(packet_kind kind, uint16_t version, uint8_t reason = 0)
{
    net_packet p{};
    p.kind = kind;
    p.version = version;
    p.reason = reason;
    p.seed = 4242;
    p.box = 1;
    return p;
}

} // namespace

TEST(Handshake, TheHostsAnswerIsReadOrToldInOneLine)
{
    const std::string other_version =
        "prog: host:9 speaks protocol version 9; this game speaks version " +
        std::to_string(protocol_version) + "\n";
    net_event gone{};
    gone.kind = net_gone;
    net_event nothing{};
    net_event malformed = received(answer(packet_welcome, protocol_version));
    malformed.size = 3;
    net_packet inputs{};
    inputs.kind = packet_inputs;
    struct {
        const char *what;
        net_event ev;
        welcome_answer want;
        std::string line;
    } cases[] = {
        {"the welcome", received(answer(packet_welcome, protocol_version)), welcome_given, ""},
        {"a welcome in another version", received(answer(packet_welcome, 9)), welcome_refused,
         other_version},
        {"refused for its version", received(answer(packet_refuse, 9, refused_version)),
         welcome_refused, other_version},
        {"refused: the match is taken", received(answer(packet_refuse, 9, refused_busy)),
         welcome_refused, "prog: host:9 is already playing a match\n"},
        {"the host gone", gone, welcome_refused, "prog: host:9 closed the connection\n"},
        {"no event", nothing, welcome_none, ""},
        {"a malformed packet", malformed, welcome_none, ""},
        {"inputs before the welcome", received(inputs), welcome_none, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        net_packet welcome{};
        testing::internal::CaptureStderr();
        welcome_answer got = net_read_welcome(c.ev, "prog", "host:9", &welcome);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(got, c.want);
        if (got == welcome_given) {
            EXPECT_EQ(welcome.seed, 4242u);
            EXPECT_EQ(welcome.box, 1);
        }
    }
}

// A hello in the version before this one or the one after is refused by the
// host's meeting, on the simulated network: the host says so in one line
// naming both versions and waits on, and the joiner hears why, in one line
// of its own; a hello in this version is welcomed.
TEST(Handshake, TheHostRefusesAHelloInAnotherVersionAndWaitsOn)
{
    const std::string ours = std::to_string(protocol_version);
    struct {
        uint16_t version;
        meet_status host;
        welcome_answer joiner;
    } cases[] = {
        {static_cast<uint16_t>(protocol_version - 1), meet_timed_out, welcome_refused},
        {static_cast<uint16_t>(protocol_version + 1), meet_timed_out, welcome_refused},
        {protocol_version, meet_met, welcome_given},
    };
    for (const auto &c : cases) {
        std::string theirs = std::to_string(c.version);
        SCOPED_TRACE("version " + theirs);
        sim_net net;
        static sim_end host_end, joiner_end;
        sim_net_start(&net, 0);
        int32_t host = sim_net_add(&net, &host_end, {20, 5, 0.0, 0.0}, 1, -1);
        sim_net_add(&net, &joiner_end, {20, 5, 0.0, 0.0}, 2, host);
        transport to_host = sim_transport(&joiner_end), to_joiner = sim_transport(&host_end);
        net_packet hello{};
        hello.kind = packet_hello;
        hello.version = c.version;
        ASSERT_TRUE(net_send_packet(to_host, host, hello, true));

        testing::internal::CaptureStderr();
        net_meeting m = net_host_meet(to_joiner, "prog", 2000000, {nullptr, nullptr, 100000});
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(m.status, c.host);
        if (c.host == meet_met) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(m.who, std::string("sim:1"));
            net_send_welcome(to_joiner, m.peer, 4242, 0x0123456789abcdefull);
        } else {
            EXPECT_EQ(said, "prog: sim:1 speaks protocol version " + theirs +
                                "; this game speaks version " + ours + "\n");
            EXPECT_GE(net.now_us, 2000000) << "the host stopped waiting";
        }

        // The joiner's side: the transport's word that the host is there,
        // then the host's answer.
        net_event ev;
        to_host.wait(to_host.context, net.now_us, &ev);
        EXPECT_EQ(ev.kind, net_connected);
        to_host.wait(to_host.context, net.now_us + 1000000, &ev);
        ASSERT_EQ(ev.kind, net_received);
        net_packet welcome{};
        testing::internal::CaptureStderr();
        EXPECT_EQ(net_read_welcome(ev, "prog", "host:9", &welcome), c.joiner);
        said = testing::internal::GetCapturedStderr();
        if (c.joiner == welcome_given) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(welcome.seed, 4242u);
            EXPECT_EQ(welcome.box, 1);
            EXPECT_EQ(welcome.match, 0x0123456789abcdefull);
        } else {
            EXPECT_EQ(said, "prog: host:9 speaks protocol version " + ours +
                                "; this game speaks version " + ours + "\n");
        }
    }
}

// The host's draw for a new match: identities and seeds that differ from
// one match to the next (two alike in 64 draws of 64 bits would be a broken
// source, not chance), and a seed the player gave kept as given.
TEST(Handshake, EachMatchDrawsItsOwnIdentityAndSeed)
{
    std::set<uint64_t> matches;
    std::set<uint32_t> seeds;
    for (int i = 0; i < 64; i++) {
        uint32_t seed = 0;
        uint64_t match = 0;
        ASSERT_TRUE(net_draw_match("prog", false, &seed, &match));
        matches.insert(match);
        seeds.insert(seed);
    }
    EXPECT_EQ(matches.size(), 64u) << "the same identity twice";
    EXPECT_GT(seeds.size(), 60u) << "seeds repeat";
    uint32_t given = 77;
    uint64_t match = 0;
    ASSERT_TRUE(net_draw_match("prog", true, &given, &match));
    EXPECT_EQ(given, 77u);
    EXPECT_EQ(matches.count(match), 0u);
}
