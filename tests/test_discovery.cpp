// Discovery on the network: the one decoder at every field's limit and one past it, a host's answer
// and its rate, the choice of the longest-waiting host, and the real sockets on this machine's
// loopback, answers from strangers and a flood of queries.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "net/discovery.h"
#include "platform/enet/lan_sockets.h"
#include "rollback/packet.h"
#include "support/loopback.h"

namespace
{

using bytes = std::vector<uint8_t>;

bytes encoded(const lan_message &m)
{
    bytes b(lan_message_size);
    lan_encode(m, b.data());
    return b;
}

const lan_message good_query = {lan_query, protocol_version, 0x12345678, 0, 0};
const lan_message good_answer = {lan_answer, protocol_version, 0x12345678, 7788, 1500};

// A UDP socket of the test on the loopback, its port chosen by the system.
struct test_socket {
    int fd = -1;
    uint16_t port = 0;
};

test_socket open_test_socket()
{
    test_socket s;
    s.fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (s.fd >= 0 && bind(s.fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(s.fd, reinterpret_cast<sockaddr *>(&a), &n) == 0)
        s.port = ntohs(a.sin_port);
    return s;
}

void send_to(int fd, const bytes &b, uint32_t address, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    ASSERT_EQ(sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a),
              static_cast<ssize_t>(b.size()));
}

// One datagram within wait_ms (its whole size in size), and who sent it; false if none came.
bool receive(int fd, int wait_ms, bytes *b, sockaddr_in *from)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0)
        return false;
    b->assign(64, 0);
    socklen_t n = sizeof *from;
    ssize_t got =
        recvfrom(fd, b->data(), b->size(), MSG_TRUNC, reinterpret_cast<sockaddr *>(from), &n);
    if (got < 0)
        return false;
    b->resize(static_cast<size_t>(got));
    return true;
}

} // namespace

// Every field at its limit is read, and one past it refused; so are
// datagrams of any other size, another magic, another kind, the spare byte
// set, and whatever else a stranger might send.
TEST(DiscoveryDecoder, FieldsAtTheirLimitsAndOnePast)
{
    auto query = [](auto change) {
        lan_message m = good_query;
        change(&m);
        return encoded(m);
    };
    auto answer = [](auto change) {
        lan_message m = good_answer;
        change(&m);
        return encoded(m);
    };
    auto bent = [](const lan_message &m, size_t at, uint8_t value) {
        bytes b = encoded(m);
        b[at] = value;
        return b;
    };
    bytes longer = encoded(good_query);
    longer.push_back(0);
    bytes shorter = encoded(good_query);
    shorter.pop_back();
    uint8_t hello[packet_max];
    net_packet p{};
    p.kind = packet_hello;
    p.version = protocol_version;
    size_t hello_size = encode_packet(p, hello);

    struct {
        const char *what;
        bytes datagram;
        bool ok;
    } cases[] = {
        {"a query", encoded(good_query), true},
        {"an answer", encoded(good_answer), true},
        {"version 1", answer([](lan_message *m) { m->version = 1; }), true},
        {"version 65535", query([](lan_message *m) { m->version = 65535; }), true},
        {"version 0", query([](lan_message *m) { m->version = 0; }), false},
        {"an answer of version 0", answer([](lan_message *m) { m->version = 0; }), false},
        {"port 1", answer([](lan_message *m) { m->port = 1; }), true},
        {"port 65535", answer([](lan_message *m) { m->port = 65535; }), true},
        {"an answer on port 0", answer([](lan_message *m) { m->port = 0; }), false},
        {"a query with a port", query([](lan_message *m) { m->port = 1; }), false},
        {"waited 0", answer([](lan_message *m) { m->waited_ms = 0; }), true},
        {"waited the most", answer([](lan_message *m) { m->waited_ms = lan_waited_max_ms; }), true},
        {"waited one more", answer([](lan_message *m) { m->waited_ms = lan_waited_max_ms + 1; }),
         false},
        {"waited all", answer([](lan_message *m) { m->waited_ms = UINT32_MAX; }), false},
        {"a query that waited", query([](lan_message *m) { m->waited_ms = 1; }), false},
        {"nonce 0", query([](lan_message *m) { m->nonce = 0; }), true},
        {"nonce all ones", answer([](lan_message *m) { m->nonce = UINT32_MAX; }), true},
        {"kind 0", query([](lan_message *m) { m->kind = 0; }), false},
        {"kind 3", query([](lan_message *m) { m->kind = 3; }), false},
        {"kind 255", query([](lan_message *m) { m->kind = 255; }), false},
        {"the spare byte set", bent(good_query, 5, 1), false},
        {"magic's first byte", bent(good_query, 0, 's'), false},
        {"magic's last byte", bent(good_answer, 3, 0), false},
        {"a byte longer", longer, false},
        {"a byte shorter", shorter, false},
        {"empty", bytes{}, false},
        {"a game's hello", bytes(hello, hello + hello_size), false},
        {"zeros", bytes(lan_message_size, 0), false},
        {"ones", bytes(lan_message_size, 0xff), false},
        {"a large datagram", bytes(1400, 'S'), false},
    };
    for (const auto &c : cases) {
        lan_message m{};
        EXPECT_EQ(lan_decode(c.datagram.data(), c.datagram.size(), &m), c.ok) << c.what;
    }
    lan_message m{};
    EXPECT_FALSE(lan_decode(nullptr, lan_message_size, &m));

    // What is read is what was written.
    ASSERT_TRUE(lan_decode(encoded(good_answer).data(), lan_message_size, &m));
    EXPECT_EQ(m.kind, good_answer.kind);
    EXPECT_EQ(m.version, good_answer.version);
    EXPECT_EQ(m.nonce, good_answer.nonce);
    EXPECT_EQ(m.port, good_answer.port);
    EXPECT_EQ(m.waited_ms, good_answer.waited_ms);
}

// A host answers queries alone, of any version, with as many bytes as the
// query and its nonce, its own port and version, its wait (the longest that
// can be told past that); answers and strangers get nothing.
TEST(DiscoveryAnswer, OnlyQueriesAreAnswered)
{
    struct {
        const char *what;
        bytes datagram;
        uint64_t waited_ms;
        bool answered;
        uint32_t told_ms;
    } cases[] = {
        {"a query", encoded(good_query), 2500, true, 2500},
        {"another version's query", encoded({lan_query, 2, 7, 0, 0}), 0, true, 0},
        {"a wait too long to tell", encoded(good_query), uint64_t{lan_waited_max_ms} + 1, true,
         lan_waited_max_ms},
        {"a wait beyond 32 bits", encoded(good_query), uint64_t{1} << 40, true, lan_waited_max_ms},
        {"an answer", encoded(good_answer), 10, false, 0},
        {"garbage", bytes(lan_message_size, 0xaa), 10, false, 0},
        {"a longer query",
         [] {
             bytes b = encoded(good_query);
             b.push_back(0);
             return b;
         }(),
         10, false, 0},
    };
    for (const auto &c : cases) {
        uint8_t out[lan_message_size];
        bool answered = lan_answer_to(c.datagram.data(), c.datagram.size(), 9000, c.waited_ms, out);
        ASSERT_EQ(answered, c.answered) << c.what;
        if (!answered)
            continue;
        lan_message q{}, a{};
        ASSERT_TRUE(lan_decode(c.datagram.data(), c.datagram.size(), &q)) << c.what;
        ASSERT_TRUE(lan_decode(out, sizeof out, &a)) << c.what;
        EXPECT_LE(sizeof out, c.datagram.size()) << c.what;
        EXPECT_EQ(a.kind, lan_answer) << c.what;
        EXPECT_EQ(a.version, protocol_version) << c.what;
        EXPECT_EQ(a.nonce, q.nonce) << c.what;
        EXPECT_EQ(a.port, 9000) << c.what;
        EXPECT_EQ(a.waited_ms, c.told_ms) << c.what;
    }
    uint8_t out[lan_message_size];
    EXPECT_FALSE(lan_answer_to(encoded(good_query).data(), lan_message_size, 0, 0, out))
        << "a host waits on a port";
}

// At most lan_answers_per_second in any second of the host's clock, and
// again in the next; a clock that went back starts a new second.
TEST(DiscoveryAnswer, TheRateIsBounded)
{
    lan_rate r{};
    int64_t t = 5000000;
    int given = 0;
    for (int i = 0; i < 3 * lan_answers_per_second; i++)
        given += lan_rate_take(&r, t + i * 1000);
    EXPECT_EQ(given, lan_answers_per_second);
    EXPECT_FALSE(lan_rate_take(&r, t + 999999));
    EXPECT_TRUE(lan_rate_take(&r, t + 1000000));
    lan_rate back{};
    for (int i = 0; i < lan_answers_per_second; i++)
        EXPECT_TRUE(lan_rate_take(&back, t));
    EXPECT_FALSE(lan_rate_take(&back, t));
    EXPECT_TRUE(lan_rate_take(&back, t - 1)) << "the clock went back";
}

// One who asked takes answers to its own query in its own version, and of
// them the host that began to wait first, counted on its own clock from
// when each answer came; the first of two that began alike stays.
TEST(DiscoveryChoice, TheLongestWaitingHostOfThisVersion)
{
    const uint32_t nonce = 0x12345678;
    struct answer {
        lan_message m;
        uint32_t address;
        int64_t came_us;
    };
    struct {
        const char *what;
        std::vector<answer> answers;
        bool found;
        uint32_t address;
        uint16_t port;
    } cases[] = {
        {"none", {}, false, 0, 0},
        {"one", {{good_answer, 1, 10000000}}, true, 1, 7788},
        {"the longer wait later",
         {{{lan_answer, protocol_version, nonce, 7788, 100}, 1, 10000000},
          {{lan_answer, protocol_version, nonce, 9000, 5000}, 2, 10001000}},
         true,
         2,
         9000},
        {"the shorter wait later",
         {{{lan_answer, protocol_version, nonce, 7788, 5000}, 1, 10000000},
          {{lan_answer, protocol_version, nonce, 9000, 100}, 2, 10001000}},
         true,
         1,
         7788},
        // 1000 ms waited, told 200 ms later: began 200 ms after the first.
        {"a longer wait told later",
         {{{lan_answer, protocol_version, nonce, 7788, 900}, 1, 10000000},
          {{lan_answer, protocol_version, nonce, 9000, 1000}, 2, 10300000}},
         true,
         1,
         7788},
        {"began alike",
         {{{lan_answer, protocol_version, nonce, 7788, 1000}, 1, 10000000},
          {{lan_answer, protocol_version, nonce, 9000, 1001}, 2, 10001000}},
         true,
         1,
         7788},
        {"another version waits longer",
         {{good_answer, 1, 10000000},
          {{lan_answer, protocol_version + 1, nonce, 9000, 60000}, 2, 10000000}},
         true,
         1,
         7788},
        {"an answer to another query",
         {{{lan_answer, protocol_version, nonce + 1, 9000, 60000}, 2, 10000000}},
         false,
         0,
         0},
        {"a query", {{{lan_query, protocol_version, nonce, 0, 0}, 2, 10000000}}, false, 0, 0},
    };
    for (const auto &c : cases) {
        lan_host best{};
        for (const answer &a : c.answers) {
            bytes b = encoded(a.m);
            lan_take_answer(b.data(), b.size(), nonce, a.address, a.came_us, &best);
        }
        EXPECT_EQ(best.found, c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(best.address, c.address) << c.what;
            EXPECT_EQ(best.port, c.port) << c.what;
        }
    }
    lan_host best{};
    bytes bad = encoded(good_answer);
    bad[0] ^= 1;
    EXPECT_FALSE(lan_take_answer(bad.data(), bad.size(), nonce, 1, 0, &best));
    EXPECT_FALSE(best.found);
}

namespace
{

// Two hosts on one free port of the loopback, sharing it as hosts on one
// machine do; the search sends to the loopback's broadcast address.
class LanLoopback : public testing::Test
{
  protected:
    void SetUp() override
    {
        port = free_udp_port();
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        for (lan_answerer *a : answerers)
            lan_answer_close(a);
    }
    lan_answerer *open(uint16_t game_port, int64_t waited_us)
    {
        char why[128] = "";
        lan_answerer *a =
            lan_answer_open(game_port, port, lan_clock_us() - waited_us, why, sizeof why);
        EXPECT_NE(a, nullptr) << why;
        if (a)
            answerers.push_back(a);
        return a;
    }
    // A search on port, its hosts answering between its waits.
    lan_search_result search(uint32_t to)
    {
        lan_search_options o;
        o.port = port;
        o.to = &to;
        o.to_count = 1;
        return lan_search(o, {answer_all, this, 5000});
    }
    static bool answer_all(void *context)
    {
        for (lan_answerer *a : static_cast<LanLoopback *>(context)->answerers)
            lan_answer_queries(a);
        return true;
    }

    uint16_t port = 0;
    std::vector<lan_answerer *> answerers;
};

constexpr uint32_t loopback_broadcast = 0x7fffffff; // 127.255.255.255

} // namespace

// On the loopback a broadcast reaches every host sharing the port (what
// crosses a real network, and each interface's broadcast address, only the
// namespaces' test shows): the one that has waited longest is chosen,
// whichever opened first, at its own game's port; with none, nothing within
// the second; and the player can stop the search.
TEST_F(LanLoopback, TheLongestWaitingHostIsFound)
{
    struct {
        int64_t first_waited_us, second_waited_us;
        uint16_t chosen;
    } cases[] = {{10000000, 1000000, 5001}, {1000000, 10000000, 5002}};
    for (const auto &c : cases) {
        TearDown();
        answerers.clear();
        ASSERT_NE(open(5001, c.first_waited_us), nullptr);
        ASSERT_NE(open(5002, c.second_waited_us), nullptr);
        int64_t start = lan_clock_us();
        lan_search_result r = search(loopback_broadcast);
        int64_t took = lan_clock_us() - start;
        ASSERT_EQ(r.status, lan_search_found) << r.why;
        EXPECT_EQ(std::string(r.address), "127.0.0.1");
        EXPECT_EQ(r.host.port, c.chosen);
        EXPECT_LT(took, lan_search_us) << "once found, the search listens only a little longer";
    }
}

TEST_F(LanLoopback, NoHostNoneWithinTheSecond)
{
    int64_t start = lan_clock_us();
    lan_search_result r = search(INADDR_LOOPBACK);
    int64_t took = lan_clock_us() - start;
    EXPECT_EQ(r.status, lan_search_none);
    EXPECT_GE(took, lan_search_us);
    EXPECT_LT(took, lan_search_us + 500000);

    lan_search_options o;
    o.port = port;
    uint32_t to = INADDR_LOOPBACK;
    o.to = &to;
    o.to_count = 1;
    start = lan_clock_us();
    r = lan_search(o, {[](void *) { return false; }, nullptr, 5000});
    EXPECT_EQ(r.status, lan_search_stopped);
    EXPECT_LT(lan_clock_us() - start, 200000);
}

// A host reads whatever comes and answers only whole queries, one answer
// each, never longer than the query, and no more than its rate in a flood;
// once closed it answers nothing.
TEST_F(LanLoopback, AHostAnswersQueriesAloneAndBoundedly)
{
    lan_answerer *a = open(7788, 3000000);
    ASSERT_NE(a, nullptr);
    test_socket s = open_test_socket();
    ASSERT_GE(s.fd, 0);
    bytes longer = encoded(good_query);
    longer.push_back(0);
    for (const bytes &stranger :
         {encoded(good_answer), longer, bytes(lan_message_size, 0), bytes(1400, 'x'), bytes{}})
        send_to(s.fd, stranger, INADDR_LOOPBACK, port);
    send_to(s.fd, encoded(good_query), INADDR_LOOPBACK, port);
    bytes got;
    sockaddr_in from{};
    bool answered = false;
    for (int i = 0; i < 100 && !answered; i++) {
        lan_answer_queries(a);
        answered = receive(s.fd, 10, &got, &from);
    }
    ASSERT_TRUE(answered) << "no answer to a query";
    lan_message m{};
    ASSERT_TRUE(lan_decode(got.data(), got.size(), &m));
    EXPECT_EQ(got.size(), lan_message_size);
    EXPECT_EQ(m.kind, lan_answer);
    EXPECT_EQ(m.port, 7788);
    EXPECT_EQ(m.nonce, good_query.nonce);
    EXPECT_GE(m.waited_ms, 3000u);
    EXPECT_LT(m.waited_ms, 60000u);
    EXPECT_FALSE(receive(s.fd, 50, &got, &from)) << "the strangers were answered";

    // A flood: no more answers than the rate allows, within its second.
    int64_t start = lan_clock_us();
    for (int i = 0; i < 5 * lan_answers_per_second; i++)
        send_to(s.fd, encoded(good_query), INADDR_LOOPBACK, port);
    int answers = 0;
    for (int i = 0; i < 20; i++) {
        lan_answer_queries(a);
        while (receive(s.fd, 5, &got, &from))
            answers++;
    }
    int64_t seconds = (lan_clock_us() - start) / 1000000;
    EXPECT_LE(answers, lan_answers_per_second * (1 + seconds));
    EXPECT_GT(answers, 0);

    lan_answer_close(a);
    answerers.clear();
    send_to(s.fd, encoded(good_query), INADDR_LOOPBACK, port);
    EXPECT_FALSE(receive(s.fd, 100, &got, &from)) << "a closed host answered";
    close(s.fd);
}

// Answers from strangers to the search are read whole and left: another
// query's, another version's, longer, shorter, a query; only a whole answer
// of this version to this query is joined.
TEST_F(LanLoopback, StrangersAnswersAreLeft)
{
    for (bool then_a_good_one : {false, true}) {
        test_socket host = open_test_socket();
        ASSERT_GE(host.fd, 0);
        port = host.port;
        auto searched = std::async(std::launch::async, [this] { return search(INADDR_LOOPBACK); });
        bytes q;
        sockaddr_in asker{};
        ASSERT_TRUE(receive(host.fd, 2000, &q, &asker)) << "no query came";
        lan_message query{};
        ASSERT_TRUE(lan_decode(q.data(), q.size(), &query));
        EXPECT_EQ(query.kind, lan_query);
        EXPECT_EQ(query.version, protocol_version);
        auto reply = [&](const bytes &b) {
            ASSERT_EQ(sendto(host.fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&asker),
                             sizeof asker),
                      static_cast<ssize_t>(b.size()));
        };
        lan_message a = {lan_answer, protocol_version, query.nonce, 6000, 1000};
        lan_message other_nonce = a, other_version = a;
        other_nonce.nonce ^= 1;
        other_version.version = protocol_version + 1;
        bytes longer = encoded(a);
        longer.push_back(0);
        bytes shorter = encoded(a);
        shorter.pop_back();
        for (const bytes &b :
             {encoded(other_nonce), encoded(other_version), longer, shorter, q, bytes(1400, 0xff)})
            reply(b);
        if (then_a_good_one)
            reply(encoded(a));
        lan_search_result r = searched.get();
        if (then_a_good_one) {
            ASSERT_EQ(r.status, lan_search_found);
            EXPECT_EQ(r.host.port, 6000);
            EXPECT_EQ(std::string(r.address), "127.0.0.1");
        } else {
            EXPECT_EQ(r.status, lan_search_none) << "port " << r.host.port;
        }
        close(host.fd);
    }
}
