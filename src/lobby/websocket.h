// websocket.h -- a WebSocket's frames (RFC 6455) as the match server reads and writes them: a
// browser's masked frames in, each binary message one lobby message; the server's frames out.
// No sockets: the platform hands in the bytes and sends what comes out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lobby/message.h"

// The longest frame head: two bytes, eight of length, four of mask.
constexpr size_t websocket_head_max = 14;
// The longest control frame's payload.
constexpr size_t websocket_control_max = 125;

enum websocket_opcode : uint8_t {
    websocket_continuation = 0x0,
    websocket_text = 0x1,
    websocket_binary = 0x2,
    websocket_close = 0x8,
    websocket_ping = 0x9,
    websocket_pong = 0xA,
};

// Close codes the server sends.
constexpr uint16_t websocket_normal = 1000;
constexpr uint16_t websocket_protocol_error = 1002;
constexpr uint16_t websocket_unsupported = 1003; // a text message
constexpr uint16_t websocket_no_code = 1005;     // a close without a code
constexpr uint16_t websocket_too_big = 1009;

enum websocket_event_kind : uint8_t {
    websocket_more = 0,     // the next frame is not yet whole
    websocket_fragment = 1, // a piece of a message, kept
    websocket_message = 2,  // a whole binary message
    websocket_pinged = 3,   // a ping: answer with a pong of its payload
    websocket_ponged = 4,   // a pong: nothing to do
    websocket_closed = 5,   // the peer's close: answer with one, then close
    websocket_failed = 6,   // the peer broke the rules: close with code
};

struct websocket_event {
    uint8_t kind = websocket_more;
    const uint8_t *payload = nullptr; // message: the reader's; pinged: in the bytes read
    size_t payload_size = 0;
    uint16_t code = 0; // closed: the peer's (websocket_no_code for none); failed: the one to send
};

// A message being put together from its fragments: never longer than the
// longest lobby message.
struct websocket_reader {
    bool in_message = false;
    size_t size = 0;
    uint8_t message[lobby_message_max];
};

// Reads the frame at the start of bytes (unmasking its payload in place),
// trusting nothing: a client's frames must be masked, with no reserved bit,
// a known opcode, the length in its shortest form, control frames whole and
// at most websocket_control_max bytes, continuations only within a message,
// no text, and no message longer than lobby_message_max (a head that says
// so fails at once, before its payload comes).  Returns the bytes the frame
// took (0 while it is not whole, or when it failed), with what it was in e.
size_t websocket_read(websocket_reader *r, uint8_t *bytes, size_t size, websocket_event *e);

// Writes the head of a server's frame (whole, unmasked) for a payload of
// size bytes into out (websocket_head_max bytes); returns its length.
size_t websocket_frame_head(uint8_t opcode, size_t size, uint8_t *out);
