// packet.cpp -- writing and reading the network match's packets (numbers little-endian).
#include "rollback/packet.h"

#include "assets/little_endian.h"

#include <cstring>

namespace
{

// What a hello starts with, so that a stranger's datagram is not taken for one.
constexpr uint8_t hello_magic[4] = {'S', 'C', 'R', 'T'};

// The packets of a match under way carry its identity right after their
// kind, bytes 1 to 8.
constexpr size_t match_at = 1;
// Equals 9: byte 0 is the kind and bytes 1 to 8 the identity, so a match packet's own fields start
// here.
constexpr size_t after_match = match_at + 8;

// The fixed length of each kind but packet_inputs.
size_t fixed_size(uint8_t kind)
{
    switch (kind) {
    case packet_checksum:
        return after_match + 12;
    case packet_hello:
        return 7;
    case packet_welcome:
        return 16;
    case packet_refuse:
        return 4;
    case packet_bye:
    case packet_disagree:
        return after_match + 4;
    // Zero stands for "no fixed length": it covers packet_inputs, whose length depends on its
    // count, and every unknown kind, which decode_packet then refuses.
    default:
        return 0;
    }
}

// Offset 15: first (2 bytes), count (1), ack (2) and advantage_ms (1) follow the identity. A full
// load of 24 inputs adds 12 bytes, 27 in all, within packet_max.
constexpr size_t inputs_head = after_match + 6;

} // namespace

size_t encode_packet(const net_packet &p, uint8_t *out)
{
    out[0] = p.kind;
    switch (p.kind) {
    case packet_inputs: {
        // The clamped n, not p.count, goes into the count byte and sets the length, so the two
        // agree and the loop stays inside p.inputs.
        int n = p.count > max_carry ? max_carry : p.count;
        put_le64(out + match_at, p.match);
        put_le16(out + after_match, p.first);
        out[after_match + 2] = static_cast<uint8_t>(n);
        put_le16(out + after_match + 3, p.ack);
        out[after_match + 5] = static_cast<uint8_t>(p.advantage_ms);
        // The loop ORs half bytes in, so the bytes must start at zero. This also leaves the spare
        // upper half zero after an odd count, which decode_packet insists on.
        memset(out + inputs_head, 0, static_cast<size_t>((n + 1) / 2));
        // Even inputs take the low half of a byte, odd ones the upper: inputs 3, 5, 7 become 0x53,
        // 0x07, and the packet is 17 bytes long.
        for (int i = 0; i < n; i++)
            out[inputs_head + i / 2] |= static_cast<uint8_t>((p.inputs[i] & 15) << (4 * (i % 2)));
        return inputs_head + static_cast<size_t>((n + 1) / 2);
    }
    case packet_checksum:
        put_le64(out + match_at, p.match);
        put_le32(out + after_match, p.tick);
        put_le64(out + after_match + 4, p.hash);
        break;
    case packet_hello:
        memcpy(out + 1, hello_magic, 4);
        put_le16(out + 5, p.version);
        break;
    case packet_welcome:
        put_le16(out + 1, p.version);
        put_le32(out + 3, p.seed);
        out[7] = p.box;
        put_le64(out + 8, p.match);
        break;
    case packet_refuse:
        out[1] = p.reason;
        put_le16(out + 2, p.version);
        break;
    case packet_bye:
    case packet_disagree:
        put_le64(out + match_at, p.match);
        put_le32(out + after_match, p.tick);
        break;
    default:
        return 0;
    }
    return fixed_size(p.kind);
}

bool packet_of_another_match(const net_packet &p, uint64_t match)
{
    // The two exempt kinds leave decode_packet with match 0, so comparing them would make them
    // look foreign to nearly every match.
    return p.kind != packet_hello && p.kind != packet_refuse && p.match != match;
}

bool decode_packet(const uint8_t *data, size_t size, net_packet *out)
{
    if (size < 1 || size > packet_max || !data)
        return false;
    *out = net_packet{};
    out->kind = data[0];
    if (out->kind == packet_inputs) {
        // The count byte lies inside this head, so the length has to be known before it is read.
        if (size < inputs_head)
            return false;
        int n = data[after_match + 2];
        // The bound on n keeps the unpacking loop within out->inputs; the exact size keeps it
        // within data.
        if (n > max_carry || size != inputs_head + static_cast<size_t>((n + 1) / 2))
            return false;
        // An odd count leaves the last byte's upper half unused: it must be 0.
        if (n % 2 == 1 && (data[size - 1] >> 4) != 0)
            return false;
        out->match = get_le64(data + match_at);
        out->first = get_le16(data + after_match);
        out->count = static_cast<uint8_t>(n);
        out->ack = get_le16(data + after_match + 3);
        out->advantage_ms = static_cast<int8_t>(data[after_match + 5]);
        for (int i = 0; i < n; i++)
            out->inputs[i] = (data[inputs_head + i / 2] >> (4 * (i % 2))) & 15;
        return true;
    }

    size_t want = fixed_size(out->kind);
    // With the length exact, the fixed offsets read below all lie inside data.
    if (want == 0 || size != want)
        return false;
    switch (out->kind) {
    case packet_checksum:
        out->match = get_le64(data + match_at);
        out->tick = get_le32(data + after_match);
        out->hash = get_le64(data + after_match + 4);
        break;
    case packet_hello:
        if (memcmp(data + 1, hello_magic, 4) != 0)
            return false;
        out->version = get_le16(data + 5);
        return true;
    case packet_welcome:
        out->version = get_le16(data + 1);
        out->seed = get_le32(data + 3);
        out->box = data[7];
        out->match = get_le64(data + 8);
        return out->box == 1 || out->box == 2;
    case packet_refuse:
        out->reason = data[1];
        out->version = get_le16(data + 2);
        return out->reason == refused_version || out->reason == refused_busy;
    case packet_bye:
    case packet_disagree:
        out->match = get_le64(data + match_at);
        out->tick = get_le32(data + after_match);
        break;
    }
    // Only the checksum, bye and disagree kinds get here; the limit keeps their tick within a
    // signed 32-bit integer.
    return out->tick <= 0x7fffffffu;
}
