// handshake.cpp -- the hello, the welcome and the refusals that start a network match, the lines
// that say why one does not start, and the waits for them.
#include "net/handshake.h"

#include <cstdio>

#include "net/entropy.h"

namespace
{

void say_other_version(const char *program, const char *who, uint16_t version)
{
    fprintf(stderr, "%s: %s speaks protocol version %u; this game speaks version %u\n", program,
            who, version, protocol_version);
}

bool go_on(const net_waiting &w)
{
    return !w.go_on || w.go_on(w.context);
}

// One wait of a meeting: no longer than a step, nor past the end.
void wait_a_step(const transport &t, const net_waiting &w, int64_t until_us, net_event *ev)
{
    // Cutting the wait into steps lets the meeting loops ask go_on regularly. With 250000 µs left
    // and a step of 100000, the waits end after 100000, 200000 and 250000 µs. A step of zero or
    // less counts as 100000.
    int64_t now = t.now_us(t.context);
    int64_t step = w.step_us > 0 ? w.step_us : 100000;
    t.wait(t.context, until_us - now > step ? now + step : until_us, ev);
}

} // namespace

bool net_send_packet(const transport &t, int peer, const net_packet &p, bool reliable)
{
    // The encoded bytes live on this stack frame, so a transport that sends later has to keep its
    // own copy.
    uint8_t bytes[packet_max];
    size_t n = encode_packet(p, bytes);
    return t.send(t.context, peer, reliable, bytes, n);
}

bool net_take_hello(const transport &t, const net_event &ev, const char *program)
{
    net_packet p;
    // The order of the tests matters: p holds something to read only after decode_packet has
    // succeeded.
    if (ev.kind != net_received || !decode_packet(ev.bytes, ev.size, &p) || p.kind != packet_hello)
        return false;
    // The caller sees the same false as for a stray datagram and waits on, but this peer has been
    // told why and dropped.
    if (p.version != protocol_version) {
        say_other_version(program, ev.address, p.version);
        net_refuse(t, ev.peer, refused_version);
        return false;
    }
    return true;
}

bool net_draw_match(const char *program, bool seed_given, uint32_t *seed, uint64_t *match)
{
    // The first two words form the match's identity, low half first, and the third is the seed:
    // draws of 1, 2 and 7 give match 0x200000001 and seed 7. If the draw fails, neither *match nor
    // *seed is written.
    uint32_t drawn[3];
    if (!system_entropy(drawn, sizeof drawn)) {
        fprintf(stderr, "%s: the system gives no random bits for the match\n", program);
        return false;
    }
    *match = drawn[0] | uint64_t{drawn[1]} << 32;
    if (!seed_given)
        *seed = drawn[2];
    return true;
}

void net_send_welcome(const transport &t, int peer, uint32_t seed, uint64_t match)
{
    net_packet welcome{};
    welcome.kind = packet_welcome;
    welcome.version = protocol_version;
    welcome.seed = seed;
    welcome.match = match;
    welcome.box = 1;
    net_send_packet(t, peer, welcome, true);
    t.flush(t.context);
}

void net_send_hello(const transport &t, int peer)
{
    net_packet hello{};
    hello.kind = packet_hello;
    hello.version = protocol_version;
    // Sent reliably because net_join_meet says hello once and does not repeat it.
    net_send_packet(t, peer, hello, true);
    t.flush(t.context);
}

void net_refuse(const transport &t, int peer, refuse_reason why)
{
    net_packet p{};
    p.kind = packet_refuse;
    p.reason = why;
    // The joiner's net_read_welcome prints this version when the reason is not refused_busy, so it
    // must be filled in.
    p.version = protocol_version;
    net_send_packet(t, peer, p, true);
    // The flush has to come before the drop, so that the refusal is on its way before the peer is
    // let go.
    t.flush(t.context);
    t.drop(t.context, peer);
}

welcome_answer net_read_welcome(const net_event &ev, const char *program, const char *who,
                                net_packet *welcome)
{
    if (ev.kind == net_gone) {
        fprintf(stderr, "%s: %s closed the connection\n", program, who);
        return welcome_refused;
    }
    net_packet p;
    if (ev.kind != net_received || !decode_packet(ev.bytes, ev.size, &p))
        return welcome_none;
    // Busy is picked out first because the next test reads every remaining refusal as a version
    // mismatch.
    if (p.kind == packet_refuse && p.reason == refused_busy) {
        fprintf(stderr, "%s: %s is already playing a match\n", program, who);
        return welcome_refused;
    }
    if (p.kind == packet_refuse || (p.kind == packet_welcome && p.version != protocol_version)) {
        say_other_version(program, who, p.version);
        return welcome_refused;
    }
    // Other kinds of packet leave *welcome untouched and the joiner waiting.
    if (p.kind != packet_welcome)
        return welcome_none;
    *welcome = p;
    return welcome_given;
}

net_meeting net_host_meet(const transport &t, const char *program, int64_t until_us,
                          net_waiting waiting)
{
    net_meeting m{};
    // The clock is read before anything else, so a deadline already past gives meet_timed_out
    // without asking go_on or taking an event.
    while (t.now_us(t.context) < until_us) {
        if (!go_on(waiting)) {
            m.status = meet_stopped;
            return m;
        }
        net_event ev;
        wait_a_step(t, waiting, until_us, &ev);
        // Silence, stray datagrams and hellos in another version all end up here, and none of them
        // extends the deadline.
        if (!net_take_hello(t, ev, program))
            continue;
        m.status = meet_met;
        m.peer = ev.peer;
        // The address is copied because ev lives for one turn of the loop; one too long for who is
        // cut short.
        snprintf(m.who, sizeof m.who, "%s", ev.address);
        return m;
    }
    m.status = meet_timed_out;
    return m;
}

net_meeting net_join_meet(const transport &t, int peer, const char *program, const char *who,
                          bool connected, int64_t until_us, net_waiting waiting)
{
    net_meeting m{};
    m.peer = peer;
    snprintf(m.who, sizeof m.who, "%s", who);
    if (connected)
        net_send_hello(t, peer);
    // Remembers that the hello is out, so a later net_connected does not send a second one. Such
    // an event falls through to net_read_welcome, which finds no answer in it.
    bool hello_sent = connected;
    while (t.now_us(t.context) < until_us) {
        if (!go_on(waiting)) {
            m.status = meet_stopped;
            return m;
        }
        net_event ev;
        wait_a_step(t, waiting, until_us, &ev);
        if (ev.kind == net_connected && !hello_sent) {
            net_send_hello(t, peer);
            hello_sent = true;
            continue;
        }
        net_packet welcome;
        welcome_answer answer = net_read_welcome(ev, program, who, &welcome);
        if (answer == welcome_refused) {
            m.status = meet_refused;
            return m;
        }
        // Side, seed and match are filled in only here; with any other status they stay zero.
        if (answer == welcome_given) {
            m.status = meet_met;
            m.side = welcome.box;
            m.seed = welcome.seed;
            m.match = welcome.match;
            return m;
        }
    }
    m.status = meet_timed_out;
    return m;
}
