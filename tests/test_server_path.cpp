// The word for the path a match met through the server took, worked out on each side from what
// its introduction told it: both sides of one match name the same path, whichever of the peer's
// addresses answered and whoever sits behind a translating router.
#include <gtest/gtest.h>

#include "platform/enet/server_meeting.h"

namespace
{

lobby_address at(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint16_t port)
{
    return {a << 24 | b << 16 | c << 8 | d, port};
}

// One machine: its address on its own network and as the server sees it.
struct machine {
    lobby_address lan, seen;
};

// What the introduction tells a side about itself and its peer.
lobby_client told(machine self, machine peer)
{
    lobby_client c;
    c.status = lobby_introduced;
    c.lan = self.lan;
    c.your_public = self.seen;
    c.peer_lan = peer.lan;
    c.peer_public = peer.seen;
    return c;
}

TEST(ServerPath, BothSidesNameTheSamePath)
{
    const machine lan_host{at(198, 19, 0, 2, 40000), at(198, 18, 0, 10, 40000)};
    const machine lan_joiner{at(198, 19, 0, 3, 41000), at(198, 18, 0, 10, 41000)};
    const machine home_host{at(198, 19, 1, 2, 40000), at(198, 18, 0, 11, 40000)};
    const machine home_joiner{at(198, 19, 2, 2, 41000), at(198, 18, 0, 12, 41000)};
    const machine wan_host{at(198, 18, 0, 20, 40000), at(198, 18, 0, 20, 40000)};
    const machine wan_joiner{at(198, 18, 0, 21, 41000), at(198, 18, 0, 21, 41000)};
    const machine loop_host{at(127, 0, 0, 1, 40000), at(127, 0, 0, 1, 40000)};
    const machine loop_joiner{at(127, 0, 0, 1, 41000), at(127, 0, 0, 1, 41000)};
    struct {
        const char *what;
        machine host, joiner;
        bool host_reached_lan, joiner_reached_lan; // which of the peer's addresses answered
        bool relayed;
        const char *word;
    } cases[] = {
        {"one network behind one router", lan_host, lan_joiner, true, true, false, "lan"},
        {"two homes' routers", home_host, home_joiner, false, false, false, "punched"},
        {"a host on the wan, a joiner at home", wan_host, home_joiner, false, false, false,
         "direct"},
        {"a host at home, a joiner on the wan", home_host, wan_joiner, false, false, false,
         "punched"},
        {"both on the wan", wan_host, wan_joiner, true, true, false, "direct"},
        {"the loopback", loop_host, loop_joiner, true, true, false, "direct"},
        // A joiner of its own address that reaches the host's own network
        // is seen there at that address: not the network both share.
        {"a joiner on the wan that routes to the host's home", home_host, wan_joiner, true, true,
         false, "punched"},
        {"the relay", home_host, home_joiner, false, false, true, "relayed"},
        {"the relay, one network", lan_host, lan_joiner, true, true, true, "relayed"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        lobby_address by_host = k.host_reached_lan ? k.joiner.lan : k.joiner.seen;
        lobby_address by_joiner = k.joiner_reached_lan ? k.host.lan : k.host.seen;
        server_path host = server_path_for(told(k.host, k.joiner), true, k.relayed, by_host);
        server_path joiner = server_path_for(told(k.joiner, k.host), false, k.relayed, by_joiner);
        EXPECT_STREQ(server_path_words(host), k.word);
        EXPECT_STREQ(server_path_words(joiner), k.word);
    }
}

} // namespace
