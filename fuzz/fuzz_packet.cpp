// fuzz_packet.cpp -- any bytes as packets from the other side of a network match: the decoder, and
// a session taking them between its frames.
//
// An input is a run of packets, each one length byte and then that many
// bytes (a length past the input's end takes what is left).  Each goes to
// decode_packet, which must accept exactly what it would write itself, and
// then, as the peer's, to the driver of a session in the middle of a match,
// which plays a frame after every packet; whatever it is given, the session
// keeps its own books: it confirms only ticks it played, rewinds no further
// than its limit and knows no input beyond what the other side could have
// played; and a packet of another match changes nothing but the count of
// strangers'.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/driver.h"
#include "physics/lut_file.h"
#include "rollback/session.h"

namespace
{

// The seeds' match.
constexpr uint64_t match = 0x0123456789abcdef;

rollback_session session;
net_driver driver;

// A transport that carries nothing: what the driver says is left unsaid.
bool send_nothing(void *, int, bool, const uint8_t *, size_t)
{
    return true;
}
void wait_nothing(void *, int64_t, net_event *ev)
{
    ev->kind = net_nothing;
}
// The harness's own clock, in context.
int64_t harness_clock(void *context)
{
    return *static_cast<int64_t *>(context);
}
void nothing(void *) {}
void drop_nobody(void *, int) {}

uint8_t computer_plays(void *, rollback_session *)
{
    return command_cpu;
}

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

    session_start(&session, 2, 42, match, 0);
    int64_t now = 0;
    net_driver_start(&driver, &session,
                     {&now, send_nothing, wait_nothing, harness_clock, nothing, drop_nobody}, 1,
                     "fuzz", {computer_plays, nullptr}, {}, 0);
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
        bool read = decode_packet(bytes, n, &p);
        if (read) {
            uint8_t again[packet_max];
            if (encode_packet(p, again) != n || memcmp(again, bytes, n) != 0)
                abort(); // accepted, but not as the game writes it
        }
        net_event ev{};
        ev.kind = net_received;
        ev.peer = 1;
        ev.size = n;
        memcpy(ev.bytes, bytes, n < packet_max ? n : packet_max);
        int64_t strangers = session.stats.dropped[drop_stranger];
        int32_t known = session.remote_known, acked = session.acked;
        int64_t used = session.stats.packets_received, heard = session.last_heard_us;
        net_driver_take(&driver, ev);
        if (read && packet_of_another_match(p, match) &&
            (session.stats.dropped[drop_stranger] != strangers + 1 ||
             session.remote_known != known || session.acked != acked ||
             session.stats.packets_received != used || session.last_heard_us != heard))
            abort(); // another match's packet reached the match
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
