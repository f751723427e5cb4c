// fuzz_packet.cpp -- any bytes as packets from the other side of a network match: the decoder, and
// a session taking them between its frames.
//
// An input is a run of packets, each one length byte and then that many
// bytes (a length past the input's end takes what is left).  Each goes to
// decode_packet, which must accept exactly what it would write itself, and
// then to a session in the middle of a match, which plays a frame after
// every packet; whatever it is given, the session keeps its own books: it
// confirms only ticks it played, rewinds no further than its limit and
// knows no input beyond what the other side could have played.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "physics/lut_file.h"
#include "rollback/session.h"

namespace
{

rollback_session session;

void check(const rollback_session &s)
{
    if (s.confirmed > s.tick || s.remote_known > s.tick + 3 * rollback_max || s.acked > s.tick ||
        s.stats.longest_rewind > rollback_max)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool table = (lut_allocate(), lut_generate(), true);
    (void)table;

    session_start(&session, 2, 42, 0);
    int64_t now = 0;
    for (int t = 0; t < 4; t++)
        session_advance(&session, command_cpu, now += tick_us);

    size_t at = 0;
    while (at < size) {
        size_t n = data[at++];
        if (n > size - at)
            n = size - at;
        const uint8_t *bytes = data + at;
        at += n;

        net_packet p;
        if (decode_packet(bytes, n, &p)) {
            uint8_t again[packet_max];
            if (encode_packet(p, again) != n || memcmp(again, bytes, n) != 0)
                abort(); // accepted, but not as the game writes it
        }
        session_receive(&session, bytes, n, now);
        check(session);
        session_advance(&session, static_cast<uint8_t>(n & input_mask), now += tick_us);
        check(session);
        outgoing_packet out;
        while (session_take_packet(&session, &out)) {
            net_packet mine;
            if (!decode_packet(out.bytes, out.size, &mine))
                abort(); // what the session sends must read back
        }
    }
    return 0;
}
