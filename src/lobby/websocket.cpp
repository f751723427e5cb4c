// websocket.cpp -- a client's WebSocket frames read strictly, a server's frames' heads written.
#include "lobby/websocket.h"

#include <cstring>

namespace
{

// Returns 0 so that a check can fail and return in one statement; the kind in e, not the 0, tells
// a failure from a frame not yet whole.
size_t fail(websocket_event *e, uint16_t code)
{
    e->kind = websocket_failed;
    e->code = code;
    return 0;
}

} // namespace

// Every early return comes before the payload is touched or r changed, so a partial frame can be
// handed in again with more bytes after it. Once a frame is taken, the caller must step past the
// returned bytes: reading them again would apply the mask a second time and scramble the payload.
size_t websocket_read(websocket_reader *r, uint8_t *bytes, size_t size, websocket_event *e)
{
    *e = websocket_event{};
    if (size < 2)
        return 0;
    bool fin = bytes[0] & 0x80;
    uint8_t opcode = bytes[0] & 0x0F;
    bool control = opcode & 0x08;
    if (bytes[0] & 0x70)
        return fail(e, websocket_protocol_error);
    if (opcode == websocket_text)
        return fail(e, websocket_unsupported);
    if (opcode != websocket_continuation && opcode != websocket_binary &&
        opcode != websocket_close && opcode != websocket_ping && opcode != websocket_pong)
        return fail(e, websocket_protocol_error);
    if (!(bytes[1] & 0x80))
        return fail(e, websocket_protocol_error); // a client's frame unmasked
    if (control && !fin)
        return fail(e, websocket_protocol_error);
    // Control frames are exempt, so a ping may come between two fragments and leave the message
    // being built as it was.
    if (!control && (opcode == websocket_continuation) != r->in_message)
        return fail(e, websocket_protocol_error); // a continuation of nothing, or a new message
                                                  // before the last one ended
    uint64_t length = bytes[1] & 0x7F;
    size_t head = 2;
    if (length == 126) {
        if (size < 4)
            return 0;
        length = static_cast<uint64_t>(bytes[2]) << 8 | bytes[3];
        head = 4;
        if (length < 126)
            return fail(e, websocket_protocol_error);
    } else if (length == 127) {
        if (size < 10)
            return 0;
        length = 0;
        for (int i = 0; i < 8; i++)
            length = length << 8 | bytes[2 + i];
        head = 10;
        if (length <= 0xFFFF || (length >> 63) != 0)
            return fail(e, websocket_protocol_error);
    }
    if (control && length > websocket_control_max)
        return fail(e, websocket_protocol_error);
    // r->size counts only within a message, as it keeps the last one's length afterwards. It never
    // exceeds lobby_message_max, so the subtraction cannot wrap.
    if (!control && length > lobby_message_max - (r->in_message ? r->size : 0))
        return fail(e, websocket_too_big);
    // The limits above keep length small, so this sum cannot overflow.
    if (size < head + 4 + length)
        return 0;
    const uint8_t *mask = bytes + head;
    uint8_t *payload = bytes + head + 4;
    for (size_t i = 0; i < length; i++)
        payload[i] ^= mask[i & 3];
    size_t taken = head + 4 + static_cast<size_t>(length);

    switch (opcode) {
    case websocket_ping:
        e->kind = websocket_pinged;
        e->payload = payload;
        e->payload_size = length;
        return taken;
    case websocket_pong:
        e->kind = websocket_ponged;
        return taken;
    case websocket_close:
        // A close carries either nothing or a code of two bytes, high byte first: 0x03 0xE8 is
        // 1000.
        if (length == 1)
            return fail(e, websocket_protocol_error);
        e->kind = websocket_closed;
        e->code =
            length >= 2 ? static_cast<uint16_t>(payload[0] << 8 | payload[1]) : websocket_no_code;
        return taken;
    }
    // Reset at the next message's start, not at the last one's end, so a finished message stays
    // readable in r until another data frame comes.
    if (!r->in_message)
        r->size = 0;
    memcpy(r->message + r->size, payload, length);
    r->size += length;
    r->in_message = !fin;
    if (!fin) {
        e->kind = websocket_fragment;
        return taken;
    }
    e->kind = websocket_message;
    e->payload = r->message;
    e->payload_size = r->size;
    return taken;
}

// Lengths go high byte first, in the shortest form: a size of 300 gives 126, 0x01, 0x2C after the
// opcode byte.
size_t websocket_frame_head(uint8_t opcode, size_t size, uint8_t *out)
{
    out[0] = static_cast<uint8_t>(0x80 | opcode);
    if (size < 126) {
        out[1] = static_cast<uint8_t>(size);
        return 2;
    }
    if (size <= 0xFFFF) {
        out[1] = 126;
        out[2] = static_cast<uint8_t>(size >> 8);
        out[3] = static_cast<uint8_t>(size);
        return 4;
    }
    out[1] = 127;
    for (int i = 0; i < 8; i++)
        out[2 + i] = static_cast<uint8_t>(static_cast<uint64_t>(size) >> (56 - 8 * i));
    return 10;
}
