// The match server's rooms on a clock the test gives: codes, the quick match, introductions,
// the relay, the limits on an address and the end of a room.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lobby/lobby.h"
#include "support/lobby_words.h"

namespace
{

// A random source the test knows: splitmix64 from a seed, or, when repeat
// is set, the same bytes every time (a broken source).
struct test_random {
    uint64_t state = 1;
    bool repeat = false;
};

void fill_random(void *context, uint8_t *bytes, size_t size)
{
    test_random *r = static_cast<test_random *>(context);
    for (size_t i = 0; i < size; i++) {
        uint64_t z = (r->repeat ? 7 : (r->state += 0x9E3779B97F4A7C15ull));
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        bytes[i] = static_cast<uint8_t>(z ^ (z >> 31));
    }
}

struct server {
    std::unique_ptr<lobby_state> s{new lobby_state};
    test_random random;
    int64_t now = 1000;
    server() { lobby_start(s.get(), fill_random, &random); }
};

lobby_endpoint at(uint32_t ip, uint16_t port)
{
    return {{ip, port}, 0};
}

struct answer {
    lobby_endpoint to;
    lobby_message m;
    std::vector<uint8_t> bytes; // m's payload points here
};

// What the server answers a message, each answer read back.
std::vector<answer> say(server *srv, lobby_endpoint from, const lobby_message &m)
{
    uint8_t bytes[lobby_message_max];
    size_t n = encode_lobby_message(m, bytes);
    lobby_sends out;
    lobby_receive(srv->s.get(), from, bytes, n, srv->now, &out);
    std::vector<answer> answers(out.count);
    for (int i = 0; i < out.count; i++) {
        answers[i].to = out.item[i].to;
        answers[i].bytes.assign(out.item[i].bytes, out.item[i].bytes + out.item[i].size);
        EXPECT_TRUE(
            decode_lobby_message(answers[i].bytes.data(), answers[i].bytes.size(), &answers[i].m));
    }
    return answers;
}

lobby_message request(uint8_t kind, const char *code = nullptr)
{
    lobby_message m;
    m.kind = kind;
    m.lan = {0xC0A80000 | kind, 5000};
    if (code)
        memcpy(m.code, code, lobby_code_size);
    return m;
}

// The one answer, or an empty message if there were none or more.
lobby_message only(const std::vector<answer> &a)
{
    EXPECT_EQ(a.size(), 1u);
    return a.size() == 1 ? a[0].m : lobby_message{};
}

// A host's room: its code and token.
lobby_message host(server *srv, lobby_endpoint from)
{
    lobby_message room = only(say(srv, from, request(lobby_host)));
    EXPECT_EQ(room.kind, lobby_room);
    return room;
}

std::string code_of(const lobby_message &m)
{
    return std::string(m.code, lobby_code_size);
}

const lobby_endpoint host_at = at(0x0A000001, 40001), joiner_at = at(0x0A000002, 40002);

} // namespace

// Every room's code is six characters of the alphabet and no two rooms in use share one, even
// when the random source keeps giving the same bytes (then the room is refused, not doubled);
// with every room taken the next host is told the server is full.
TEST(LobbyRooms, CodesAreUniqueAndFromTheAlphabet)
{
    server srv;
    std::set<std::string> codes;
    for (int i = 0; i < lobby_rooms; i++) {
        lobby_message room = host(&srv, at(0x0B000000 + i / 4, static_cast<uint16_t>(i)));
        std::string code = code_of(room);
        EXPECT_EQ(code.find_first_not_of(lobby_alphabet), std::string::npos) << code;
        EXPECT_TRUE(codes.insert(code).second) << code << " given twice";
    }
    lobby_message full = only(say(&srv, at(0x0C000000, 1), request(lobby_host)));
    EXPECT_EQ(full.kind, lobby_refused);
    EXPECT_EQ(full.reason, lobby_server_full);

    server stuck;
    stuck.random.repeat = true;
    lobby_message first = host(&stuck, at(0x0D000001, 1));
    lobby_message second = only(say(&stuck, at(0x0D000002, 1), request(lobby_host)));
    EXPECT_EQ(second.kind, lobby_refused) << "a second room under " << code_of(first);
    EXPECT_EQ(lobby_rooms_used(*stuck.s), 1);
}

// A joiner with the code is introduced to the host and the host to it: each learns the other's
// address as the server sees it and as the other sees itself, and its own public address.
// Asked again (an answer lost), each request is answered as before, with no second room.
TEST(LobbyRooms, JoinerAndHostAreIntroduced)
{
    server srv;
    lobby_message room = host(&srv, host_at);
    EXPECT_EQ(code_of(host(&srv, host_at)), code_of(room));
    std::vector<answer> intro = say(&srv, joiner_at, request(lobby_join, room.code));
    ASSERT_EQ(intro.size(), 2u);
    for (const answer &a : intro) {
        bool to_host = a.to.at.port == host_at.at.port;
        const lobby_endpoint &peer = to_host ? joiner_at : host_at;
        EXPECT_EQ(a.m.kind, lobby_peer);
        EXPECT_EQ(a.m.token.side, to_host ? 0 : 1);
        EXPECT_EQ(a.m.token.room, room.token.room);
        EXPECT_EQ(a.m.peer_public.ip, peer.at.ip);
        EXPECT_EQ(a.m.peer_public.port, peer.at.port);
        EXPECT_EQ(a.m.peer_lan.ip, to_host ? 0xC0A80000u | lobby_join : 0xC0A80000u | lobby_host);
        EXPECT_EQ(a.m.your_public.port, a.to.at.port);
    }
    EXPECT_EQ(memcmp(intro[1].m.token.secret, room.token.secret, 16), 0) << "the host's secret";
    EXPECT_NE(memcmp(intro[0].m.token.secret, room.token.secret, 16), 0) << "one secret for both";
    lobby_message again = only(say(&srv, joiner_at, request(lobby_join, room.code)));
    EXPECT_EQ(memcmp(again.token.secret, intro[0].m.token.secret, 16), 0);
    EXPECT_EQ(lobby_rooms_used(*srv.s), 1);

    // A host that missed its introduction has it again in answer to its keep.
    lobby_message keep = member_message(lobby_keep, room.token);
    keep.knows_peer = 0;
    EXPECT_EQ(only(say(&srv, host_at, keep)).kind, lobby_peer);
    keep.knows_peer = 1;
    lobby_message alive = only(say(&srv, host_at, keep));
    EXPECT_EQ(alive.kind, lobby_alive);
    EXPECT_EQ(alive.paired, 1);
}

// Each member is told what its peer speaks (the game's ENet, or plain datagrams: a web page), in
// the introduction and in one given again at a keep, whichever each speaks itself.
TEST(LobbyRooms, EachIsToldWhatItsPeerSpeaks)
{
    for (uint8_t host_speaks : {lobby_speaks_enet, lobby_speaks_datagrams})
        for (uint8_t joiner_speaks : {lobby_speaks_enet, lobby_speaks_datagrams}) {
            SCOPED_TRACE("host " + std::to_string(host_speaks) + ", joiner " +
                         std::to_string(joiner_speaks));
            server srv;
            lobby_message ask = request(lobby_host);
            ask.speaks = host_speaks;
            lobby_message room = only(say(&srv, host_at, ask));
            lobby_message join = request(lobby_join_any);
            join.speaks = joiner_speaks;
            std::vector<answer> intro = say(&srv, joiner_at, join);
            ASSERT_EQ(intro.size(), 2u);
            for (const answer &a : intro) {
                bool to_host = a.to.at.port == host_at.at.port;
                EXPECT_EQ(a.m.speaks, to_host ? joiner_speaks : host_speaks);
            }
            lobby_message keep = member_message(lobby_keep, room.token);
            keep.knows_peer = 0;
            EXPECT_EQ(only(say(&srv, host_at, keep)).speaks, joiner_speaks);
        }
}

// A quick match joins the host who has waited longest, never the asker's own room; with nobody
// waiting it is told so.
TEST(LobbyRooms, AnyJoinsTheLongestWaitingHost)
{
    server srv;
    std::vector<lobby_endpoint> hosts = {at(0x0A000010, 1), at(0x0A000011, 1), at(0x0A000012, 1)};
    for (const lobby_endpoint &h : hosts) {
        host(&srv, h);
        srv.now += 100;
    }
    auto quick = [&](lobby_endpoint from) { return say(&srv, from, request(lobby_join_any)); };
    for (int i = 0; i < 2; i++) {
        std::vector<answer> intro = quick(at(0x0A000020 + i, 2));
        ASSERT_EQ(intro.size(), 2u);
        EXPECT_EQ(intro[1].to.at.ip, hosts[i].at.ip) << "quick match " << i;
    }
    lobby_message own = only(quick(hosts[2]));
    EXPECT_EQ(own.reason, lobby_nobody_waiting) << "only the asker's own room waits";
    EXPECT_EQ(quick(at(0x0A000022, 2))[1].to.at.ip, hosts[2].at.ip);
    lobby_message none = only(say(&srv, at(0x0A000030, 2), request(lobby_join_any)));
    EXPECT_EQ(none.kind, lobby_refused);
    EXPECT_EQ(none.reason, lobby_nobody_waiting);
}

// Wrong codes are refused; after lobby_wrong_codes of them within the window the address's
// requests are refused for a while, even with the right code, while other addresses go on;
// once the while is over it may join.
TEST(LobbyRooms, WrongCodesThenTheAddressRefusedForAWhile)
{
    server srv;
    lobby_message room = host(&srv, host_at);
    std::string wrong = code_of(room);
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    for (int i = 0; i < lobby_wrong_codes; i++) {
        srv.now += 1000;
        lobby_message no = only(say(&srv, joiner_at, request(lobby_join, wrong.c_str())));
        EXPECT_EQ(no.reason, lobby_no_such_code) << "wrong code " << i;
    }
    struct {
        int64_t after_ms;
        lobby_endpoint from;
        uint8_t kind;
    } rows[] = {
        {1000, joiner_at, lobby_refused},                    // the right code, too late
        {0, at(joiner_at.at.ip, 999), lobby_refused},        // from another port of it
        {lobby_refusal_ms - 2000, joiner_at, lobby_refused}, // not yet over
        {1000, at(0x0A000099, 1), lobby_peer},               // another address: not refused
    };
    for (const auto &r : rows) {
        srv.now += r.after_ms;
        std::vector<answer> a = say(&srv, r.from, request(lobby_join, room.code));
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a[0].m.kind, r.kind) << "at " << srv.now;
        if (r.kind == lobby_refused) {
            EXPECT_EQ(a[0].m.reason, lobby_wait_a_while);
        }
    }
    srv.now += 1000;
    EXPECT_EQ(host(&srv, joiner_at).kind, lobby_room) << "the while is over";

    // Wrong codes spread wider than the window are forgiven.
    server slow;
    for (int i = 0; i < 3 * lobby_wrong_codes; i++) {
        slow.now += lobby_wrong_window_ms / (lobby_wrong_codes - 1) + 1;
        EXPECT_EQ(only(say(&slow, joiner_at, request(lobby_join, "222222"))).reason,
                  lobby_no_such_code);
    }
}

// An address is a member of lobby_rooms_per_address rooms at most; its budget holds
// lobby_budget_per_s / lobby_message_cost messages a second and fewer requests, and is earned
// back with time; another address has its own.
TEST(LobbyRooms, LimitsPerAddress)
{
    server srv;
    for (int i = 0; i < lobby_rooms_per_address; i++)
        host(&srv, at(0x0A000001, static_cast<uint16_t>(i + 1)));
    EXPECT_EQ(only(say(&srv, at(0x0A000001, 99), request(lobby_host))).reason,
              lobby_too_many_rooms);
    lobby_message other = host(&srv, at(0x0A000002, 99));
    EXPECT_EQ(only(say(&srv, at(0x0A000001, 98), request(lobby_join, other.code))).reason,
              lobby_too_many_rooms)
        << "joining is being in a room too";

    server busy;
    lobby_message room = host(&busy, host_at); // one request spent
    lobby_message keep = member_message(lobby_keep, room.token);
    int per_second = lobby_budget_per_s / lobby_message_cost;
    int answered = 0;
    for (int i = 0; i < 2 * per_second; i++)
        answered += !say(&busy, host_at, keep).empty();
    EXPECT_EQ(answered, per_second - lobby_request_cost / lobby_message_cost);
    EXPECT_EQ(busy.s->counts.over_budget, static_cast<uint64_t>(2 * per_second - answered));
    busy.now += 100;
    answered = 0;
    for (int i = 0; i < per_second; i++)
        answered += !say(&busy, host_at, keep).empty();
    EXPECT_EQ(answered, per_second / 10) << "a tenth of a second earns a tenth";

    server asking;
    int requests = 0;
    for (int i = 0; i < 100; i++)
        requests += !say(&asking, host_at, request(lobby_join_any)).empty();
    EXPECT_EQ(requests, lobby_budget_per_s / lobby_request_cost);
}

// The relay carries a member's datagram to the other member as it was, and nothing of anyone
// else's: a wrong secret, the right secret from another sender, a room not yet paired.
TEST(LobbyRooms, RelayOnlyBetweenTheMembers)
{
    server srv;
    lobby_message room = host(&srv, host_at);
    lobby_message relay = member_message(lobby_relay, room.token);
    const uint8_t game[] = {0x80, 0x01, 0x02, 0x03};
    relay.payload = game;
    relay.payload_size = sizeof game;
    EXPECT_TRUE(say(&srv, host_at, relay).empty()) << "nobody to relay to yet";
    std::vector<answer> intro = say(&srv, joiner_at, request(lobby_join, room.code));
    ASSERT_EQ(intro.size(), 2u);
    lobby_token joiner = intro[0].m.token;

    std::vector<answer> to_joiner = say(&srv, host_at, relay);
    ASSERT_EQ(to_joiner.size(), 1u);
    EXPECT_EQ(to_joiner[0].to.at.port, joiner_at.at.port);
    EXPECT_EQ(to_joiner[0].m.kind, lobby_relayed);
    EXPECT_EQ(std::vector<uint8_t>(to_joiner[0].m.payload,
                                   to_joiner[0].m.payload + to_joiner[0].m.payload_size),
              std::vector<uint8_t>(game, game + sizeof game));
    relay.token = joiner;
    std::vector<answer> to_host = say(&srv, joiner_at, relay);
    ASSERT_EQ(to_host.size(), 1u);
    EXPECT_EQ(to_host[0].to.at.port, host_at.at.port);

    struct {
        const char *what;
        lobby_endpoint from;
        int secret_byte; // flipped, or -1
        int side;
    } strangers[] = {
        {"a wrong secret", joiner_at, 5, 1},
        {"the last byte of the secret wrong", joiner_at, 15, 1},
        {"the joiner's secret from another port", at(joiner_at.at.ip, 1), -1, 1},
        {"the joiner's secret from another address", at(0x0A0000FF, joiner_at.at.port), -1, 1},
        {"the joiner's secret over TCP", {joiner_at.at, 3}, -1, 1},
        {"the joiner's secret as the host's", joiner_at, -1, 0},
    };
    uint64_t relayed = srv.s->counts.relayed;
    for (const auto &s : strangers) {
        lobby_message m = relay;
        m.token.side = static_cast<uint8_t>(s.side);
        if (s.secret_byte >= 0)
            m.token.secret[s.secret_byte] ^= 1;
        EXPECT_TRUE(say(&srv, s.from, m).empty()) << s.what;
        lobby_message keep = member_message(lobby_keep, m.token);
        EXPECT_EQ(only(say(&srv, s.from, keep)).reason, lobby_room_gone) << s.what;
    }
    EXPECT_EQ(srv.s->counts.relayed, relayed);
    EXPECT_EQ(srv.s->counts.strangers, 2 * std::size(strangers));
}

// A waiting host's room goes after lobby_waiting_idle_ms without a word, a paired room after
// lobby_room_idle_ms, at once when a member leaves; the members learn it at their next keep,
// and the address may have its rooms again.
TEST(LobbyRooms, ARoomsEnd)
{
    server srv;
    lobby_message waiting = host(&srv, host_at);
    lobby_message keep = member_message(lobby_keep, waiting.token);
    for (int i = 0; i < 5; i++) {
        srv.now += lobby_waiting_idle_ms / 2;
        lobby_expire(srv.s.get(), srv.now);
        EXPECT_EQ(only(say(&srv, host_at, keep)).kind, lobby_alive) << "kept " << i;
    }
    srv.now += lobby_waiting_idle_ms + 1;
    lobby_expire(srv.s.get(), srv.now);
    EXPECT_EQ(only(say(&srv, host_at, keep)).reason, lobby_room_gone);
    EXPECT_EQ(lobby_rooms_used(*srv.s), 0);

    // Paired: a minute without a word from either.
    lobby_message room = host(&srv, host_at);
    lobby_token joiner = say(&srv, joiner_at, request(lobby_join, room.code))[0].m.token;
    srv.now += lobby_room_idle_ms;
    lobby_expire(srv.s.get(), srv.now);
    EXPECT_EQ(only(say(&srv, joiner_at, member_message(lobby_keep, joiner))).kind, lobby_alive);
    srv.now += lobby_room_idle_ms + 1;
    lobby_expire(srv.s.get(), srv.now);
    EXPECT_EQ(only(say(&srv, host_at, member_message(lobby_keep, room.token))).reason,
              lobby_room_gone);

    // Left: at once, for both.
    room = host(&srv, host_at);
    joiner = say(&srv, joiner_at, request(lobby_join, room.code))[0].m.token;
    EXPECT_TRUE(say(&srv, joiner_at, member_message(lobby_leave, joiner)).empty());
    EXPECT_EQ(only(say(&srv, host_at, member_message(lobby_keep, room.token))).reason,
              lobby_room_gone);
    EXPECT_EQ(only(say(&srv, joiner_at, member_message(lobby_keep, joiner))).reason,
              lobby_room_gone);
    EXPECT_EQ(srv.s->counts.rooms_opened, srv.s->counts.rooms_closed);

    // Every room gone, the address's count is back to none.
    for (int i = 0; i < lobby_rooms_per_address; i++)
        EXPECT_EQ(host(&srv, at(host_at.at.ip, static_cast<uint16_t>(100 + i))).kind, lobby_room);
}

// However many addresses speak, the server remembers a fixed number; one in a room is never
// forgotten for a newcomer, so its count of rooms stays true.
TEST(LobbyRooms, AddressesInRoomsOutliveAFlood)
{
    server srv;
    lobby_message room = host(&srv, host_at);
    for (int i = 0; i < lobby_rooms_per_address - 1; i++)
        host(&srv, at(host_at.at.ip, static_cast<uint16_t>(i + 2)));
    for (uint32_t ip = 1; ip < 20 * lobby_address_sets * lobby_address_ways; ip++) {
        srv.now += ip % 3 == 0;
        say(&srv, at(0x20000000 + ip, 1), member_message(lobby_keep, room.token));
    }
    EXPECT_EQ(only(say(&srv, at(host_at.at.ip, 50), request(lobby_host))).reason,
              lobby_too_many_rooms);
    EXPECT_EQ(only(say(&srv, host_at, member_message(lobby_keep, room.token))).kind, lobby_alive);
}

namespace
{

int64_t fixed_unix_seconds(void *)
{
    return 1800000000;
}

} // namespace

// A signal goes to the other member alone, as it was sent, and only once there is one; the ICE
// servers go to a member who asks (the TURN credentials on the server's clock and secret), to
// nobody else, and no more often than requests may be made.
TEST(LobbyRooms, SignalsAndIceServersForMembersOnly)
{
    server srv;
    strcpy(srv.s->ice.stun, "stun.court.example:3478");
    strcpy(srv.s->ice.turn, "198.18.0.1:3478");
    const char secret[] = "north wind";
    memcpy(srv.s->ice.secret, secret, strlen(secret));
    srv.s->ice.secret_size = strlen(secret);
    srv.s->unix_seconds = fixed_unix_seconds;

    lobby_message room = host(&srv, host_at);
    lobby_message signal = member_message(lobby_signal, room.token);
    const uint8_t offer[] = {'o', 'f', 'f', 'e', 'r'};
    signal.payload = offer;
    signal.payload_size = sizeof offer;
    EXPECT_TRUE(say(&srv, host_at, signal).empty()) << "nobody to signal yet";
    lobby_token joiner = say(&srv, joiner_at, request(lobby_join, room.code))[0].m.token;
    std::vector<answer> to_joiner = say(&srv, host_at, signal);
    ASSERT_EQ(to_joiner.size(), 1u);
    EXPECT_EQ(to_joiner[0].to.at.port, joiner_at.at.port);
    EXPECT_EQ(to_joiner[0].m.kind, lobby_signalled);
    EXPECT_EQ(
        std::string(to_joiner[0].m.payload, to_joiner[0].m.payload + to_joiner[0].m.payload_size),
        "offer");
    signal.token = joiner;
    EXPECT_EQ(only(say(&srv, joiner_at, signal)).kind, lobby_signalled);
    EXPECT_EQ(srv.s->counts.signalled, 2u);
    EXPECT_EQ(srv.s->counts.relayed, 0u);

    lobby_message ice = only(say(&srv, joiner_at, member_message(lobby_ask_ice, joiner)));
    ASSERT_EQ(ice.kind, lobby_ice);
    EXPECT_STREQ(ice.ice.stun, "stun.court.example:3478");
    EXPECT_STREQ(ice.ice.turn, "198.18.0.1:3478");
    EXPECT_EQ(ice.ice.expiry, 1800000000u + lobby_credential_ttl_s);
    EXPECT_STREQ(ice.ice.username, "1800000600:softcourt");
    lobby_ice_servers expected;
    lobby_turn_credentials(reinterpret_cast<const uint8_t *>(secret), strlen(secret), 1800000600,
                           &expected);
    EXPECT_STREQ(ice.ice.credential, expected.credential);

    lobby_token wrong = joiner;
    wrong.secret[0] ^= 1;
    EXPECT_TRUE(say(&srv, joiner_at, member_message(lobby_ask_ice, wrong)).empty());
    EXPECT_TRUE(say(&srv, at(0x0A0000FF, 1), member_message(lobby_ask_ice, joiner)).empty());

    // An address's budget holds lobby_budget_per_s / lobby_request_cost of them; the room's
    // host, at another address, still asks.
    srv.now += 2000;
    int answered = 0;
    for (int i = 0; i < 20; i++)
        answered +=
            static_cast<int>(say(&srv, joiner_at, member_message(lobby_ask_ice, joiner)).size());
    EXPECT_EQ(answered, lobby_budget_per_s / lobby_request_cost);
    EXPECT_EQ(only(say(&srv, host_at, member_message(lobby_ask_ice, room.token))).kind, lobby_ice);

    // With no TURN server named, the answer names none and carries no credentials.
    srv.s->ice = lobby_ice_config{};
    srv.now += 2000;
    lobby_message none = only(say(&srv, host_at, member_message(lobby_ask_ice, room.token)));
    EXPECT_STREQ(none.ice.turn, "");
    EXPECT_STREQ(none.ice.username, "");
    EXPECT_STREQ(none.ice.credential, "");
}
