// fuzz_websocket.cpp -- any bytes as what a stranger's WebSocket sends the match server after
// its upgrade: the frame reader over them, in the pieces the first bytes say, and the rooms
// taking every message it puts together.
//
// The input's first byte sets how many bytes each read adds (as the network
// would cut them); the reader must take no more than it was given, never put
// together a message longer than a lobby message, and stop at the first
// failure as the server closes there.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lobby/lobby.h"
#include "lobby/websocket.h"

namespace
{

void counter_random(void *context, uint8_t *bytes, size_t size)
{
    uint64_t *state = static_cast<uint64_t *>(context);
    for (size_t i = 0; i < size; i++)
        bytes[i] = static_cast<uint8_t>((*state = *state * 6364136223846793005ull + 1) >> 56);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::unique_ptr<lobby_state> s(new lobby_state);
    static std::unique_ptr<lobby_sends> out(new lobby_sends);
    static std::unique_ptr<websocket_reader> r(new websocket_reader);
    if (size == 0)
        return 0;
    uint64_t seed = 1;
    lobby_start(s.get(), counter_random, &seed);
    *r = websocket_reader{};
    size_t piece = 1 + data[0] % 64;
    data++;
    size--;
    // What the server's connection holds: what came and is not yet a frame.
    static uint8_t held[8192];
    size_t held_size = 0, at = 0;
    int64_t now = 0;
    while (at < size || held_size > 0) {
        size_t n = size - at < piece ? size - at : piece;
        if (held_size + n > sizeof held)
            abort(); // the reader let more wait than a frame can be
        memcpy(held + held_size, data + at, n);
        held_size += n;
        at += n;
        for (;;) {
            websocket_event e;
            size_t took = websocket_read(r.get(), held, held_size, &e);
            if (took > held_size)
                abort();
            if (e.kind == websocket_failed || e.kind == websocket_closed)
                return 0;
            if (took == 0)
                break;
            if (e.kind == websocket_message) {
                if (e.payload_size > lobby_message_max)
                    abort();
                lobby_receive(s.get(), {{0x0A000001, 5}, 1}, e.payload, e.payload_size, now += 7,
                              out.get());
            } else if (e.kind == websocket_pinged && e.payload_size > websocket_control_max) {
                abort();
            }
            memmove(held, held + took, held_size - took);
            held_size -= took;
        }
        if (at >= size)
            break;
    }
    return 0;
}
