// The joiner's reading of the host's answer to its hello: the welcome taken, and every way a match
// does not start said in one line that starts with the program's name.
#include <gtest/gtest.h>

#include <string>

#include "net/handshake.h"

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
