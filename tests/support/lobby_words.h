// lobby_words.h -- the match server's messages as the tests write them.
#pragma once

#include <cstdint>
#include <vector>

#include "lobby/message.h"

// A message's bytes, as encode_lobby_message writes them.
inline std::vector<uint8_t> encoded(const lobby_message &m)
{
    std::vector<uint8_t> out(lobby_message_max);
    out.resize(encode_lobby_message(m, out.data()));
    return out;
}

// A member's message of kind with its token, one that knows its peer, and a
// payload (pointing into payload, which must outlast the message).
inline lobby_message member_message(uint8_t kind, const lobby_token &t,
                                    const std::vector<uint8_t> &payload = {})
{
    lobby_message m;
    m.kind = kind;
    m.token = t;
    m.knows_peer = 1;
    m.payload = payload.data();
    m.payload_size = payload.size();
    return m;
}
