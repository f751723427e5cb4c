// The packet decoder at the edge of what it takes: every field at its limit and one past, every
// size one byte short and one byte long; what it takes reads back as it was written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rollback/packet.h"

namespace
{

using bytes = std::vector<uint8_t>;

void put32(bytes *b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The identity of the match every packet below but the hello and the
// refusal carries.
constexpr uint64_t match = 0xfedcba9876543210;

void put64(bytes *b, uint64_t v)
{
    put32(b, static_cast<uint32_t>(v));
    put32(b, static_cast<uint32_t>(v >> 32));
}

// A packet of the match's: its kind, then the match's identity.
bytes of_match(uint8_t kind)
{
    bytes b = {kind};
    put64(&b, match);
    return b;
}

// An inputs packet of count inputs as the wire has it: first tick 0x1234,
// ack 0x5678, advantage -5 ms, input i is i % 16, two to a byte, the low
// half first.  The size as the count asks, give or take extra bytes.
bytes inputs(int count, int extra = 0)
{
    bytes b = of_match(packet_inputs);
    b.insert(b.end(), {0x34, 0x12, static_cast<uint8_t>(count), 0x78, 0x56, 0xfb});
    for (int i = 0; i < count; i += 2) {
        int high = i + 1 < count ? (i + 1) % 16 : 0;
        b.push_back(static_cast<uint8_t>(i % 16 | high << 4));
    }
    for (int i = 0; i > extra; i--)
        b.pop_back();
    for (int i = 0; i < extra; i++)
        b.push_back(0);
    return b;
}

// A packet that carries a tick: a fingerprint, a goodbye, a disagreement.
bytes ticked(uint8_t kind, uint32_t tick)
{
    bytes b = of_match(kind);
    put32(&b, tick);
    if (kind == packet_checksum) {
        put32(&b, 0x89abcdefu);
        put32(&b, 0x01234567u);
    }
    return b;
}

bytes hello()
{
    return {packet_hello, 'S', 'C', 'R', 'T', protocol_version, 0};
}

bytes welcome(uint8_t box)
{
    bytes b = {packet_welcome, protocol_version, 0};
    put32(&b, 0xdeadbeefu);
    b.push_back(box);
    put64(&b, match);
    return b;
}

bytes refuse(uint8_t reason)
{
    return {packet_refuse, reason, protocol_version, 0};
}

bytes shorter(bytes b)
{
    b.pop_back();
    return b;
}

bytes longer(bytes b)
{
    b.push_back(0);
    return b;
}

} // namespace

// Each case is taken or refused as a whole; what is taken is the packet
// written back byte for byte (every field read where it was written) and
// its fields are the ones the bytes hold.
TEST(Packet, TheDecoderTakesEachFieldToItsLimitAndNoFurther)
{
    bytes odd_input_high = inputs(3);
    odd_input_high.back() |= 0x10; // the unused upper half of the last byte
    bytes bad_magic = hello();
    bad_magic[4] = 'X';
    bytes longest = inputs(max_carry);
    longest.resize(packet_max + 1, 0);

    struct {
        std::string what;
        bytes b;
        bool taken;
    } cases[] = {
        {"no bytes", {}, false},
        {"more than packet_max bytes", longest, false},
        {"kind 0", {0, 0, 0, 0, 0}, false},
        {"kind 8, past the last", {8, 0, 0, 0, 0}, false},

        {"inputs: count 0", inputs(0), true},
        {"inputs: count 1", inputs(1), true},
        {"inputs: count 2", inputs(2), true},
        {"inputs: count max_carry", inputs(max_carry), true},
        {"inputs: count max_carry + 1", inputs(max_carry + 1), false},
        {"inputs: an odd count's unused half set", odd_input_high, false},
        {"inputs: count 0, a byte short", inputs(0, -1), false},
        {"inputs: count 0, a byte long", inputs(0, 1), false},
        {"inputs: count 1, a byte short", inputs(1, -1), false},
        {"inputs: count 1, a byte long", inputs(1, 1), false},
        {"inputs: count 3, a byte short", inputs(3, -1), false},
        {"inputs: count max_carry, a byte short", inputs(max_carry, -1), false},
        {"inputs: count max_carry, a byte long", inputs(max_carry, 1), false},

        {"fingerprint: tick 0", ticked(packet_checksum, 0), true},
        {"fingerprint: tick 0x7fffffff", ticked(packet_checksum, 0x7fffffffu), true},
        {"fingerprint: tick 0x80000000", ticked(packet_checksum, 0x80000000u), false},
        {"fingerprint: tick 0xffffffff", ticked(packet_checksum, 0xffffffffu), false},
        {"fingerprint: a byte short", shorter(ticked(packet_checksum, 1)), false},
        {"fingerprint: a byte long", longer(ticked(packet_checksum, 1)), false},
        {"goodbye: tick 0", ticked(packet_bye, 0), true},
        {"goodbye: tick 0x7fffffff", ticked(packet_bye, 0x7fffffffu), true},
        {"goodbye: tick 0x80000000", ticked(packet_bye, 0x80000000u), false},
        {"goodbye: a byte short", shorter(ticked(packet_bye, 1)), false},
        {"goodbye: a byte long", longer(ticked(packet_bye, 1)), false},
        {"disagreement: tick 0x7fffffff", ticked(packet_disagree, 0x7fffffffu), true},
        {"disagreement: tick 0x80000000", ticked(packet_disagree, 0x80000000u), false},
        {"disagreement: a byte short", shorter(ticked(packet_disagree, 1)), false},
        {"disagreement: a byte long", longer(ticked(packet_disagree, 1)), false},

        {"hello", hello(), true},
        {"hello: another magic", bad_magic, false},
        {"hello: a byte short", shorter(hello()), false},
        {"hello: a byte long", longer(hello()), false},

        {"welcome: box 0", welcome(0), false},
        {"welcome: box 1", welcome(1), true},
        {"welcome: box 2", welcome(2), true},
        {"welcome: box 3", welcome(3), false},
        {"welcome: box 255", welcome(255), false},
        {"welcome: a byte short", shorter(welcome(1)), false},
        {"welcome: a byte long", longer(welcome(1)), false},

        {"refusal: reason 0", refuse(0), false},
        {"refusal: another version", refuse(refused_version), true},
        {"refusal: busy", refuse(refused_busy), true},
        {"refusal: reason 3", refuse(refused_busy + 1), false},
        {"refusal: a byte short", shorter(refuse(refused_busy)), false},
        {"refusal: a byte long", longer(refuse(refused_busy)), false},
    };
    for (const auto &c : cases) {
        net_packet p;
        bool taken = decode_packet(c.b.data(), c.b.size(), &p);
        EXPECT_EQ(taken, c.taken) << c.what << ": " << (taken ? "taken" : "refused");
        if (!taken || !c.taken)
            continue;
        uint8_t again[packet_max];
        size_t n = encode_packet(p, again);
        EXPECT_EQ(bytes(again, again + n), c.b) << c.what << ": not written back as it came";
    }
}

// The fields a packet that is taken holds, read from where the bytes put
// them: the match's identity, an inputs packet's ticks, its count and every
// input, a welcome's seed and box, a refusal's reason, a tick at its largest.
TEST(Packet, TheFieldsTakenAreTheBytesRead)
{
    net_packet p;
    bytes b = inputs(max_carry);
    ASSERT_TRUE(decode_packet(b.data(), b.size(), &p));
    EXPECT_EQ(p.kind, packet_inputs);
    EXPECT_EQ(p.match, match);
    EXPECT_EQ(p.first, 0x1234);
    EXPECT_EQ(p.ack, 0x5678);
    EXPECT_EQ(p.advantage_ms, -5);
    ASSERT_EQ(p.count, max_carry);
    for (int i = 0; i < max_carry; i++)
        EXPECT_EQ(p.inputs[i], i % 16) << "input " << i;

    b = welcome(2);
    ASSERT_TRUE(decode_packet(b.data(), b.size(), &p));
    EXPECT_EQ(p.version, protocol_version);
    EXPECT_EQ(p.seed, 0xdeadbeefu);
    EXPECT_EQ(p.box, 2);
    EXPECT_EQ(p.match, match);

    b = refuse(refused_version);
    ASSERT_TRUE(decode_packet(b.data(), b.size(), &p));
    EXPECT_EQ(p.reason, refused_version);
    EXPECT_EQ(p.version, protocol_version);

    b = ticked(packet_checksum, 0x7fffffffu);
    ASSERT_TRUE(decode_packet(b.data(), b.size(), &p));
    EXPECT_EQ(p.tick, 0x7fffffffu);
    EXPECT_EQ(p.hash, 0x0123456789abcdefull);
    EXPECT_EQ(p.match, match);

    for (uint8_t kind : {packet_bye, packet_disagree}) {
        b = ticked(kind, 77);
        ASSERT_TRUE(decode_packet(b.data(), b.size(), &p)) << int{kind};
        EXPECT_EQ(p.tick, 77u) << int{kind};
        EXPECT_EQ(p.match, match) << int{kind};
    }
}

// Which packets belong to the match under way: each kind that carries an
// identity, with this match's and with one differing in a single bit at
// either end; the hello and the refusal, which carry none, belong to no
// match and are never taken for another's.
TEST(Packet, APacketOfAnotherMatchIsToldByItsIdentity)
{
    for (const bytes &b : {inputs(3), ticked(packet_checksum, 60), ticked(packet_bye, 9),
                           ticked(packet_disagree, 120), welcome(1)}) {
        net_packet p;
        ASSERT_TRUE(decode_packet(b.data(), b.size(), &p));
        EXPECT_FALSE(packet_of_another_match(p, match)) << "kind " << int{p.kind};
        EXPECT_TRUE(packet_of_another_match(p, match ^ 1)) << "kind " << int{p.kind};
        EXPECT_TRUE(packet_of_another_match(p, match ^ (uint64_t{1} << 63)))
            << "kind " << int{p.kind};
        EXPECT_TRUE(packet_of_another_match(p, 0)) << "kind " << int{p.kind};
    }
    for (const bytes &b : {hello(), refuse(refused_busy)}) {
        net_packet p;
        ASSERT_TRUE(decode_packet(b.data(), b.size(), &p));
        EXPECT_FALSE(packet_of_another_match(p, match)) << "kind " << int{p.kind};
        EXPECT_FALSE(packet_of_another_match(p, 0)) << "kind " << int{p.kind};
    }
}
