// datagram_link.cpp -- the session's packets over plain datagrams: frames written and read, the
// reliable ones numbered, acknowledged, sent again and delivered in order, and the goodbye.
#include "net/datagram_link.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "assets/little_endian.h"

size_t encode_datagram_frame(const datagram_frame &f, uint8_t *out)
{
    out[0] = f.kind;
    put_le16(out + 1, f.seq);
    put_le16(out + 3, f.ack);
    bool data = f.kind == frame_reliable || f.kind == frame_unreliable;
    if (!data)
        return datagram_header_size;
    memcpy(out + datagram_header_size, f.payload, f.payload_size);
    return datagram_header_size + f.payload_size;
}

bool decode_datagram_frame(const uint8_t *bytes, size_t size, datagram_frame *out)
{
    if (size < datagram_header_size || size > datagram_frame_max)
        return false;
    *out = datagram_frame{};
    out->kind = bytes[0];
    out->seq = get_le16(bytes + 1);
    out->ack = get_le16(bytes + 3);
    switch (out->kind) {
    case frame_reliable:
    case frame_unreliable:
        out->payload = bytes + datagram_header_size;
        out->payload_size = size - datagram_header_size;
        return out->payload_size >= 1;
    case frame_ack:
        return size == datagram_header_size && out->seq == 0;
    case frame_bye:
        return size == datagram_header_size;
    default:
        return false;
    }
}

namespace
{

// A number sent as its low 16 bits, widened against one near it.
uint32_t widen(uint16_t low, uint32_t near)
{
    return near + static_cast<uint32_t>(static_cast<int16_t>(low - static_cast<uint16_t>(near)));
}

int64_t now_of(const datagram_link *l)
{
    return l->c.now_us(l->c.context);
}

void put_frame(datagram_link *l, uint8_t kind, uint32_t seq, const uint8_t *payload, size_t size)
{
    datagram_frame f{kind, static_cast<uint16_t>(seq), static_cast<uint16_t>(l->in_next), payload,
                     size};
    uint8_t bytes[datagram_frame_max];
    size_t n = encode_datagram_frame(f, bytes);
    if (l->c.send(l->c.context, bytes, n)) {
        l->counts.frames_sent++;
        l->counts.bytes_sent += n;
    }
}

void send_ack(datagram_link *l)
{
    put_frame(l, frame_ack, 0, nullptr, 0);
}

void say_bye(datagram_link *l)
{
    for (int i = 0; i < datagram_bye_times; i++)
        put_frame(l, frame_bye, l->out_next, nullptr, 0);
}

// Reliable packets unacknowledged for datagram_resend_us, sent again; when
// the next is due (INT64_MAX: none is waiting).
int64_t resend_due(datagram_link *l, int64_t now)
{
    int64_t next = INT64_MAX;
    for (uint32_t n = l->out_base; n != l->out_next; n++) {
        datagram_slot &s = l->out[n % datagram_window];
        if (now - s.sent_us >= datagram_resend_us) {
            put_frame(l, frame_reliable, n, s.bytes, s.size);
            s.sent_us = now;
            l->counts.resent++;
        }
        if (s.sent_us + datagram_resend_us < next)
            next = s.sent_us + datagram_resend_us;
    }
    return next;
}

// The peer's acknowledgement: what it has taken frees our window.  False
// for one older than what it acknowledged before, or of packets never sent.
bool take_ack(datagram_link *l, uint16_t ack)
{
    uint32_t upto = widen(ack, l->out_base);
    if (upto - l->out_base > l->out_next - l->out_base)
        return false;
    for (uint32_t n = l->out_base; n != upto; n++)
        l->out[n % datagram_window].used = false;
    l->out_base = upto;
    return true;
}

void received(net_event *ev, const uint8_t *bytes, size_t size)
{
    ev->kind = net_received;
    ev->peer = 0;
    ev->size = size;
    memcpy(ev->bytes, bytes, size);
    snprintf(ev->address, sizeof ev->address, "peer");
}

// The next reliable packet in order, if it has come: delivered into ev.
bool deliver_next(datagram_link *l, net_event *ev)
{
    datagram_slot &s = l->in[l->in_next % datagram_window];
    if (!s.used)
        return false;
    received(ev, s.bytes, s.size);
    s.used = false;
    l->in_next++;
    send_ack(l);
    return true;
}

// Whether the peer's goodbye is to be reported now: everything it sent
// before it has been delivered, or it has lingered long enough.
bool bye_due(const datagram_link &l, int64_t now)
{
    return l.bye &&
           (l.in_next - l.bye_count <= INT32_MAX || now - l.bye_us >= datagram_bye_linger_us);
}

// One frame from the carrier: taken, and what it brings for the caller in
// ev (net_nothing if nothing yet).
void take_frame(datagram_link *l, const uint8_t *bytes, size_t size, int64_t now, net_event *ev)
{
    datagram_frame f;
    if (!decode_datagram_frame(bytes, size, &f)) {
        l->counts.malformed++;
        return;
    }
    if (!l->connected) {
        // A host's peer speaks for the first time: that is said first, and
        // the frame taken at the next wait.
        l->connected = true;
        memcpy(l->held, bytes, size);
        l->held_size = size;
        return;
    }
    l->counts.frames_received++;
    l->counts.bytes_received += size;
    if (!take_ack(l, f.ack) && f.kind == frame_ack) {
        l->counts.dropped++;
        return;
    }
    switch (f.kind) {
    case frame_reliable: {
        uint32_t n = widen(f.seq, l->in_next);
        if (n - l->in_next >= static_cast<uint32_t>(datagram_window)) {
            // Already delivered (its acknowledgement lost: said again), or
            // further ahead than any window.
            l->counts.dropped++;
            if (n - l->in_next > INT32_MAX)
                send_ack(l);
            return;
        }
        datagram_slot &s = l->in[n % datagram_window];
        if (s.used) {
            l->counts.dropped++;
            return;
        }
        s.used = true;
        s.size = static_cast<uint8_t>(f.payload_size);
        memcpy(s.bytes, f.payload, f.payload_size);
        deliver_next(l, ev);
        return;
    }
    case frame_unreliable: {
        uint32_t n = widen(f.seq, l->unreliable_in);
        if (n - l->unreliable_in > INT32_MAX) {
            l->counts.dropped++; // a duplicate, or older than one delivered
            return;
        }
        l->unreliable_in = n + 1;
        received(ev, f.payload, f.payload_size);
        return;
    }
    case frame_bye:
        if (!l->bye) {
            l->bye = true;
            l->bye_count = widen(f.seq, l->in_next);
            l->bye_us = now;
        }
        return;
    default:
        return;
    }
}

bool link_send(void *context, int peer, bool reliable, const uint8_t *bytes, size_t size)
{
    datagram_link *l = static_cast<datagram_link *>(context);
    if (peer != 0 || l->closed || size == 0 || size > packet_max)
        return false;
    if (!reliable) {
        put_frame(l, frame_unreliable, l->unreliable_next++, bytes, size);
        return true;
    }
    if (l->out_next - l->out_base >= static_cast<uint32_t>(datagram_window))
        return false;
    datagram_slot &s = l->out[l->out_next % datagram_window];
    s.used = true;
    s.size = static_cast<uint8_t>(size);
    memcpy(s.bytes, bytes, size);
    s.sent_us = now_of(l);
    put_frame(l, frame_reliable, l->out_next++, bytes, size);
    return true;
}

// The peer, connected or gone, into ev.
void tell(net_event *ev, net_event_kind kind)
{
    ev->kind = kind;
    ev->peer = 0;
    ev->size = 0;
    snprintf(ev->address, sizeof ev->address, "peer");
}

void link_wait(void *context, int64_t until_us, net_event *ev)
{
    datagram_link *l = static_cast<datagram_link *>(context);
    ev->kind = net_nothing;
    ev->size = 0;
    if (l->closed) {
        // Nothing more is heard: what comes is taken and let go.
        uint8_t bytes[datagram_frame_max];
        for (int taken = 0; taken < datagram_frames_per_wait; taken++)
            if (l->c.receive(l->c.context, until_us, bytes, sizeof bytes) == 0 &&
                now_of(l) >= until_us)
                return;
        return;
    }
    if (l->connected && !l->told) {
        l->told = true;
        return tell(ev, net_connected);
    }
    int64_t now = now_of(l);
    if (l->held_size > 0) {
        size_t n = l->held_size;
        l->held_size = 0;
        take_frame(l, l->held, n, now, ev);
        if (ev->kind != net_nothing)
            return;
    }
    if (deliver_next(l, ev))
        return;
    for (int taken = 0; taken < datagram_frames_per_wait; taken++) {
        now = now_of(l);
        if (bye_due(*l, now)) {
            l->closed = true;
            return tell(ev, net_gone);
        }
        int64_t until = resend_due(l, now);
        if (l->bye && l->bye_us + datagram_bye_linger_us < until)
            until = l->bye_us + datagram_bye_linger_us;
        if (until_us < until)
            until = until_us;
        uint8_t bytes[datagram_frame_max];
        size_t n = l->c.receive(l->c.context, until, bytes, sizeof bytes);
        if (n > 0) {
            take_frame(l, bytes, n, now_of(l), ev);
            if (l->connected && !l->told) {
                l->told = true;
                return tell(ev, net_connected);
            }
            if (ev->kind != net_nothing)
                return;
            continue;
        }
        if (now_of(l) >= until_us)
            return;
    }
}

int64_t link_now(void *context)
{
    return now_of(static_cast<datagram_link *>(context));
}

void link_flush(void *) {}

// The one peer let go: it hears the goodbye once it has what was sent
// before it, which is still sent again until acknowledged.
void link_drop(void *context, int peer)
{
    datagram_link *l = static_cast<datagram_link *>(context);
    if (peer == 0 && !l->closed)
        say_bye(l);
}

} // namespace

void datagram_link_start(datagram_link *l, datagram_carrier c, bool hosting)
{
    *l = datagram_link{};
    l->c = c;
    l->hosting = hosting;
    l->connected = !hosting;
}

transport datagram_transport(datagram_link *l)
{
    return {l, link_send, link_wait, link_now, link_flush, link_drop};
}

void datagram_link_close(datagram_link *l)
{
    if (l->closed)
        return;
    say_bye(l);
    l->closed = true;
}

bool datagram_link_settled(const datagram_link &l)
{
    return l.out_base == l.out_next;
}
