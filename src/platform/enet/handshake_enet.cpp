// handshake_enet.cpp -- the hello, the welcome and the refusals that start a network match, and
// the lines that say why one does not start.
#include "platform/enet/handshake_enet.h"

#include <cstdio>

namespace
{

void say_other_version(const char *program, const char *who, uint16_t version)
{
    fprintf(stderr, "%s: %s speaks protocol version %u; this game speaks version %u\n", program,
            who, version, protocol_version);
}

} // namespace

bool udp_take_hello(udp_link *l, const udp_event &ev, const char *program)
{
    net_packet p;
    // The tests run in order: p holds nothing worth reading until decode_packet has succeeded, and
    // only a received event is decoded at all.
    if (ev.kind != udp_received || !decode_packet(ev.bytes, ev.size, &p) || p.kind != packet_hello)
        return false;
    // The joiner learns the reason from the refusal, while the caller gets the same false as for a
    // stray packet.
    if (p.version != protocol_version) {
        say_other_version(program, ev.address, p.version);
        udp_refuse(l, ev.peer, refused_version);
        return false;
    }
    return true;
}

void udp_send_welcome(udp_link *l, int peer, uint32_t seed)
{
    net_packet welcome{};
    welcome.kind = packet_welcome;
    welcome.version = protocol_version;
    welcome.seed = seed;
    welcome.box = 1;
    udp_send_packet(l, peer, welcome, true);
    udp_flush(l);
}

void udp_send_hello(udp_link *l)
{
    net_packet hello{};
    hello.kind = packet_hello;
    hello.version = protocol_version;
    // The joiner addresses the host as peer 0.
    udp_send_packet(l, 0, hello, true);
    udp_flush(l);
}

welcome_answer udp_read_welcome(const udp_event &ev, const char *program, const char *who,
                                net_packet *welcome)
{
    if (ev.kind == udp_gone) {
        fprintf(stderr, "%s: %s closed the connection\n", program, who);
        return welcome_refused;
    }
    net_packet p;
    if (ev.kind != udp_received || !decode_packet(ev.bytes, ev.size, &p))
        return welcome_none;
    // Busy is tested before the general refusal below, which would otherwise catch it and print a
    // line about versions instead.
    if (p.kind == packet_refuse && p.reason == refused_busy) {
        fprintf(stderr, "%s: %s is already playing a match\n", program, who);
        return welcome_refused;
    }
    // The version printed is the one the packet carries, in a refusal as in a welcome.
    if (p.kind == packet_refuse || (p.kind == packet_welcome && p.version != protocol_version)) {
        say_other_version(program, who, p.version);
        return welcome_refused;
    }
    if (p.kind != packet_welcome)
        return welcome_none;
    *welcome = p;
    // Only this path writes *welcome; with any other answer the caller's packet stays as it was.
    return welcome_given;
}
