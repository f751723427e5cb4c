// fuzz_datagram.cpp -- any bytes as frames from the other end of a datagram link: the one decoder,
// and a host's link taking them while it sends packets of its own.
//
// An input is a run of frames, each one byte saying how far the clock moves
// and whether the link sends a reliable packet first, one length byte, then
// that many bytes (a length past the input's end takes what is left).
// decode_datagram_frame must accept exactly what it would write itself;
// whatever comes, the link keeps its books: no more packets on their way
// than its window, nothing delivered longer than a packet, reliable packets
// delivered one an event, and no frame it sends
// longer than the longest.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/datagram_link.h"

namespace
{

struct fuzz_carrier {
    int64_t now_us;
    const uint8_t *next;
    size_t next_size;
};

bool fuzz_send(void *, const uint8_t *, size_t size)
{
    if (size > datagram_frame_max)
        abort();
    return true;
}

size_t fuzz_receive(void *context, int64_t, uint8_t *bytes, size_t capacity)
{
    fuzz_carrier *c = static_cast<fuzz_carrier *>(context);
    size_t n = c->next_size;
    c->next_size = 0;
    if (n == 0 || n > capacity)
        return 0;
    memcpy(bytes, c->next, n);
    return n;
}

int64_t fuzz_now(void *context)
{
    return static_cast<fuzz_carrier *>(context)->now_us;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static datagram_link l;
    fuzz_carrier c{0, nullptr, 0};
    datagram_link_start(&l, {&c, fuzz_send, fuzz_receive, fuzz_now}, true);
    transport t = datagram_transport(&l);
    size_t at = 0;
    uint32_t delivered = 0;
    uint8_t mine[3] = {1, 2, 3};
    while (at + 2 <= size) {
        uint8_t how = data[at++];
        size_t n = data[at++];
        if (n > size - at)
            n = size - at;
        const uint8_t *bytes = data + at;
        at += n;
        c.now_us += (how >> 1) * 1000;
        if (how & 1)
            t.send(t.context, 0, true, mine, sizeof mine);

        datagram_frame f;
        if (decode_datagram_frame(bytes, n, &f)) {
            uint8_t again[datagram_frame_max];
            if (encode_datagram_frame(f, again) != n || memcmp(again, bytes, n) != 0)
                abort(); // accepted, but not as the link writes it
        }
        c.next = bytes;
        c.next_size = n;
        for (int i = 0; i < 4; i++) {
            net_event ev;
            t.wait(t.context, c.now_us, &ev);
            if (ev.kind == net_received && (ev.size == 0 || ev.size > packet_max))
                abort();
            // One event delivers one reliable packet at most, the next in order.
            if (l.in_next - delivered > (ev.kind == net_received ? 1u : 0u))
                abort();
            delivered = l.in_next;
        }
        if (l.out_next - l.out_base > static_cast<uint32_t>(datagram_window))
            abort();
    }
    datagram_link_close(&l);
    return 0;
}
