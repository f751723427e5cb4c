// fuzz_lobby.cpp -- any bytes as what strangers send the match server: its one decoder, and its
// rooms taking them on a clock.
//
// An input is a run of messages, each one byte saying who sends it (one of
// eight endpoints, two of them over TCP) and how far the clock moves, one
// length byte and then that many bytes (a length past the input's end takes
// what is left); every eighth goes out as a real message of the kind its
// first byte says, so that rooms open and pair, spectators take their seats
// and acknowledge, and hosts stream the rest of its bytes as runs.
// decode_lobby_message must accept exactly what it would write itself, and
// whatever it is given the server keeps its books: its counts of rooms agree
// with its tables, no room has more spectators than it takes, and no answer
// or chunk is longer than a message may be.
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
    int seats[lobby_streams] = {};
    for (const lobby_spectator_record &p : s.spectators)
        if (p.used && (p.stream < 0 || p.stream >= lobby_streams || !s.streams[p.stream].used ||
                       ++seats[p.stream] > lobby_spectators_per_room))
            abort();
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
            uint8_t pick = bytes[0] % 6;
            const lobby_room_record &room = s->rooms[bytes[0] / 6 % 4];
            r.kind = pick < 3 ? static_cast<uint8_t>(1 + pick) : uint8_t{lobby_watch};
            memcpy(r.code, room.code, lobby_code_size);
            if (r.code[0] == 0)
                memcpy(r.code, "222222", lobby_code_size);
            uint8_t runs[2 * lobby_runs_max];
            if (pick == 4 && room.used) {
                // The room's host streams the rest of the bytes as runs.
                r.kind = lobby_stream;
                r.token.room = static_cast<uint16_t>(&room - s->rooms);
                memcpy(r.token.secret, room.member[0].secret, 16);
                from = room.member[0].at;
                r.seed = 1;
                r.runs = runs;
                for (size_t i = 1; i + 1 < n && r.run_count < lobby_runs_max; i += 2) {
                    runs[2 * r.run_count] = bytes[i];
                    runs[2 * r.run_count + 1] = bytes[i + 1] ? bytes[i + 1] : 1;
                    r.run_count++;
                }
                const lobby_stream_record *st = room.stream >= 0 ? &s->streams[room.stream] : 0;
                r.first = st ? st->ticks - (n > 1 ? bytes[1] % 8 : 0) : 0;
                if (r.first < 0)
                    r.first = 0;
                if (n > 2 && bytes[2] % 4 == 0) {
                    r.end = static_cast<uint32_t>(r.first + lobby_run_ticks(r));
                    r.end_hash = 7;
                }
            } else if (pick == 5) {
                // A spectator acknowledges what the bytes say it has.
                const lobby_spectator_record &p = s->spectators[bytes[0] / 6 % 8];
                if (p.used)
                    memcpy(r.code, s->streams[p.stream].code, lobby_code_size);
                r.spectator = static_cast<uint16_t>(bytes[0] / 6 % 8);
                memcpy(r.spectator_secret, p.secret, 16);
                from = p.used ? p.at : from;
                r.have = n > 1 ? bytes[1] * 37 : 0;
                r.room_for = n > 2 ? bytes[2] * 100 : 0;
            }
            uint8_t request[lobby_message_max];
            lobby_receive(s.get(), from, request, encode_lobby_message(r, request), now, out.get());
        } else {
            lobby_receive(s.get(), from, bytes, n, now, out.get());
        }
        for (int i = 0; i < out->count; i++)
            if (out->item[i].size > lobby_message_max)
                abort();
        static lobby_send chunk;
        for (int sent = 0; lobby_watch_next(s.get(), now, &chunk); sent++) {
            lobby_message m;
            if (chunk.size > lobby_message_max || sent > lobby_spectators * lobby_watch_burst ||
                !decode_lobby_message(chunk.bytes, chunk.size, &m))
                abort(); // a chunk too long, unreadable, or no end to them
        }
        lobby_expire(s.get(), now);
        check(*s);
    }
    return 0;
}
