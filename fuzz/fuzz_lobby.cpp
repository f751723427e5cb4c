// fuzz_lobby.cpp -- any bytes as what strangers send the match server: its one decoder, and its
// rooms taking them on a clock.
//
// An input is a run of messages, each one byte saying who sends it (one of
// eight endpoints, two of them over TCP) and how far the clock moves, one
// length byte and then that many bytes (a length past the input's end takes
// what is left); every eighth goes out as a real request of the kind its
// first byte says, so that rooms open and pair.  decode_lobby_message must
// accept exactly what it would write itself, and whatever it is given the
// server keeps its books: its counts of rooms agree with its tables, and no
// answer is longer than a message may be.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lobby/lobby.h"

namespace
{

void counter_random(void *context, uint8_t *bytes, size_t size)
{
    uint64_t *state = static_cast<uint64_t *>(context);
    for (size_t i = 0; i < size; i++)
        bytes[i] = static_cast<uint8_t>((*state = *state * 6364136223846793005ull + 1) >> 56);
}

void check(const lobby_state &s)
{
    int members = 0;
    for (const lobby_room_record &r : s.rooms)
        members += r.used ? (r.paired ? 2 : 1) : 0;
    int counted = 0;
    for (const lobby_address_record &a : s.addresses)
        counted += a.used ? a.rooms : 0;
    if (counted != members ||
        s.counts.rooms_opened - s.counts.rooms_closed != static_cast<uint64_t>(lobby_rooms_used(s)))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::unique_ptr<lobby_state> s(new lobby_state);
    static std::unique_ptr<lobby_sends> out(new lobby_sends);
    uint64_t seed = 1;
    lobby_start(s.get(), counter_random, &seed);
    int64_t now = 0;
    size_t at = 0;
    int count = 0;
    while (at + 2 <= size) {
        uint8_t who = data[at++];
        size_t n = data[at++];
        if (n > size - at)
            n = size - at;
        const uint8_t *bytes = data + at;
        at += n;
        now += (who >> 3) * 97;
        lobby_endpoint from = {{0x0A000000u + (who & 3), static_cast<uint16_t>(who & 4)},
                               static_cast<uint16_t>((who & 7) >= 6 ? who & 7 : 0)};

        lobby_message m;
        if (decode_lobby_message(bytes, n, &m)) {
            uint8_t again[lobby_message_max];
            if (encode_lobby_message(m, again) != n || memcmp(again, bytes, n) != 0)
                abort(); // accepted, but not as the server writes it
        }
        if (++count % 8 == 0 && n > 0) {
            lobby_message r;
            r.kind = static_cast<uint8_t>(1 + bytes[0] % 3);
            memcpy(r.code, s->rooms[bytes[0] % 4].code, lobby_code_size);
            if (r.code[0] == 0)
                memcpy(r.code, "222222", lobby_code_size);
            uint8_t request[lobby_message_max];
            lobby_receive(s.get(), from, request, encode_lobby_message(r, request), now, out.get());
        } else {
            lobby_receive(s.get(), from, bytes, n, now, out.get());
        }
        for (int i = 0; i < out->count; i++)
            if (out->item[i].size > lobby_message_max)
                abort();
        lobby_expire(s.get(), now);
        check(*s);
    }
    return 0;
}
