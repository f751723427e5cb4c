// discovery.cpp -- the queries and answers of discovery on the network, byte for byte (numbers
// little-endian), and the choices of the host and of the one who asks.
#include "net/discovery.h"

#include "assets/little_endian.h"
#include "rollback/packet.h"

namespace
{

// What every query and answer starts with: a stranger's datagram is no query.
constexpr uint8_t lan_magic[4] = {'S', 'C', 'L', 'D'};

} // namespace

// The layout: magic (4), kind (1), a zero byte (1), version (2), nonce (4),
// port (2), waited ms (4).
void lan_encode(const lan_message &m, uint8_t out[lan_message_size])
{
    for (int i = 0; i < 4; i++)
        out[i] = lan_magic[i];
    out[4] = m.kind;
    out[5] = 0;
    put_le16(out + 6, m.version);
    put_le32(out + 8, m.nonce);
    put_le16(out + 12, m.port);
    put_le32(out + 14, m.waited_ms);
}

bool lan_decode(const uint8_t *bytes, size_t size, lan_message *m)
{
    if (!bytes || size != lan_message_size)
        return false;
    for (int i = 0; i < 4; i++)
        if (bytes[i] != lan_magic[i])
            return false;
    if (bytes[5] != 0)
        return false;
    m->kind = bytes[4];
    m->version = get_le16(bytes + 6);
    m->nonce = get_le32(bytes + 8);
    m->port = get_le16(bytes + 12);
    m->waited_ms = get_le32(bytes + 14);
    if (m->version == 0)
        return false;
    switch (m->kind) {
    case lan_query:
        return m->port == 0 && m->waited_ms == 0;
    case lan_answer:
        return m->port != 0 && m->waited_ms <= lan_waited_max_ms;
    default:
        return false;
    }
}

bool lan_answer_to(const uint8_t *bytes, size_t size, uint16_t game_port, uint64_t waited_ms,
                   uint8_t out[lan_message_size])
{
    lan_message q;
    if (!lan_decode(bytes, size, &q) || q.kind != lan_query || game_port == 0)
        return false;
    lan_message a{};
    a.kind = lan_answer;
    a.version = protocol_version;
    a.nonce = q.nonce;
    a.port = game_port;
    a.waited_ms =
        static_cast<uint32_t>(waited_ms < lan_waited_max_ms ? waited_ms : lan_waited_max_ms);
    lan_encode(a, out);
    return true;
}

bool lan_rate_take(lan_rate *r, int64_t now_us)
{
    if (now_us - r->second_start_us >= 1000000 || now_us < r->second_start_us) {
        r->second_start_us = now_us;
        r->answered = 0;
    }
    if (r->answered >= lan_answers_per_second)
        return false;
    r->answered++;
    return true;
}

bool lan_take_answer(const uint8_t *bytes, size_t size, uint32_t nonce, uint32_t address,
                     int64_t now_us, lan_host *best)
{
    lan_message a;
    if (!lan_decode(bytes, size, &a) || a.kind != lan_answer || a.nonce != nonce ||
        a.version != protocol_version)
        return false;
    int64_t since = now_us - int64_t{a.waited_ms} * 1000;
    if (best->found && since >= best->waiting_since_us)
        return false;
    *best = lan_host{true, address, a.port, since};
    return true;
}
