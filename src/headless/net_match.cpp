// net_match.cpp -- one side of a network match over UDP without a window: handshake, frames at the
// session's pace, a bad link on the way out if asked, and the end; and replays of records.
#include "headless/net_match.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "game/box_input.h"
#include "net/sim_link.h"
#include "platform/enet/handshake_enet.h"
#include "platform/enet/udp_enet.h"
#include "record/record.h"
#include "record/replay.h"
#include "rollback/session.h"

namespace
{

constexpr uint32_t join_wait_ms = 5000;        // for the host to answer a join
constexpr int64_t welcome_wait_us = 10000000;  // for the host's welcome after the hello
constexpr int64_t opponent_wait_us = 60000000; // for a host: someone must join within this
constexpr int64_t lost_after_us = 10000000;    // silence that ends the match
constexpr uint32_t linger_ms = 1000;           // for the last packets to be heard at the end

int64_t clock_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The host waits for one who speaks its version; returns the peer, or -1.
int wait_for_opponent(udp_link *l, char *who, size_t who_size)
{
    int64_t until = clock_us() + opponent_wait_us;
    while (clock_us() < until) {
        udp_event ev;
        udp_wait(l, 100, &ev);
        if (!udp_take_hello(l, ev, "softcourt_match"))
            continue;
        snprintf(who, who_size, "%s", ev.address);
        return ev.peer;
    }
    return -1;
}

// The one who joins: hello, then the host's welcome.  Returns false after
// one line on standard error.
bool be_welcomed(udp_link *l, const char *who, net_packet *welcome)
{
    udp_send_hello(l);
    int64_t until = clock_us() + welcome_wait_us;
    while (clock_us() < until) {
        udp_event ev;
        udp_wait(l, 100, &ev);
        welcome_answer answer = udp_read_welcome(ev, "softcourt_match", who, welcome);
        if (answer != welcome_none)
            return answer == welcome_given;
    }
    fprintf(stderr, "softcourt_match: %s did not answer\n", who);
    return false;
}

void print_stats(const rollback_session &s, udp_totals wire, double seconds)
{
    const session_stats &st = s.stats;
    double ticks = st.ticks > 0 ? double(st.ticks) : 1.0;
    fprintf(stderr,
            "stats: %" PRId64 " ticks, %" PRId64 " on a prediction (%.1f%%), %" PRId64
            " rewinds, %" PRId64 " ticks played again (%.1f%%), longest rewind %d, %" PRId64
            " frames waited, %" PRId64 " slowed\n",
            st.ticks, st.predicted, 100 * st.predicted / ticks, st.rewinds, st.resimulated,
            100 * st.resimulated / ticks, st.longest_rewind, st.waits, st.slowed_frames);
    fprintf(stderr,
            "stats: dropped %" PRId64 " malformed, %" PRId64 " too old, %" PRId64
            " too far ahead, %" PRId64 " contradicting, %" PRId64 " unexpected, %" PRId64
            " from strangers; %" PRId64 " fingerprints compared\n",
            st.dropped[drop_malformed], st.dropped[drop_too_old], st.dropped[drop_too_far_ahead],
            st.dropped[drop_contradicts], st.dropped[drop_unexpected], st.dropped[drop_stranger],
            st.checksums_compared);
    uint64_t on_wire = wire.bytes_sent + 28 * wire.packets_sent;
    fprintf(stderr,
            "stats: sent %" PRIu64 " datagrams, %" PRIu64
            " bytes with IP and UDP headers: %.1f kbit/s over %.1f s\n",
            wire.packets_sent, on_wire, seconds > 0 ? on_wire * 8 / seconds / 1000 : 0.0, seconds);
}

} // namespace

void print_state_line(uint64_t hash, int32_t n)
{
    printf("state %016" PRIx64 " at tick %d\n", hash, n);
    fflush(stdout);
}

int run_net_match(const headless_options &opt)
{
    char why[256], who[320];
    udp_link *l;
    int peer;
    uint8_t side;
    uint32_t seed;
    if (opt.host_port != 0) {
        l = udp_host(opt.host_port, why, sizeof why);
        if (!l) {
            fprintf(stderr, "softcourt_match: cannot host on UDP port %u: %s\n", opt.host_port,
                    why);
            return 1;
        }
        peer = wait_for_opponent(l, who, sizeof who);
        if (peer < 0) {
            fprintf(stderr, "softcourt_match: no one joined on UDP port %u within %d s\n",
                    opt.host_port, static_cast<int>(opponent_wait_us / 1000000));
            udp_close(l, 0);
            return 1;
        }
        side = 2;
        seed = opt.seed_given ? opt.seed : static_cast<uint32_t>(time(nullptr));
        udp_send_welcome(l, peer, seed);
    } else {
        snprintf(who, sizeof who, "%s:%u", opt.join_host, opt.join_port);
        l = udp_join(opt.join_host, opt.join_port, join_wait_ms, why, sizeof why);
        if (!l) {
            fprintf(stderr, "softcourt_match: cannot reach %s: %s\n", who, why);
            return 1;
        }
        net_packet welcome;
        if (!be_welcomed(l, who, &welcome)) {
            udp_close(l, 0);
            return 1;
        }
        peer = 0;
        side = welcome.box;
        seed = welcome.seed;
    }

    static rollback_session s;
    int64_t start = clock_us();
    session_start(&s, side, seed, start);
    s.score_lines = stdout;
    session_end_at(&s, opt.ticks);
    static record_writer rec;
    if (opt.record) {
        if (!record_create(&rec, opt.record, record_network, side, seed, shared_start_ticks, why,
                           sizeof why)) {
            fprintf(stderr, "softcourt_match: %s %s\n", opt.record, why);
            udp_close(l, 0);
            return 1;
        }
        s.record = &rec;
    }
    random_keys keys;
    random_keys_start(&keys, opt.keys_seed);
    sim_link bad;
    link_start(&bad, {opt.delay_ms, opt.jitter_ms, opt.loss, 0.0}, opt.keys_seed ^ seed);

    int status = 0;
    int64_t next_frame = start;
    while (!session_finished(s)) {
        int64_t now = clock_us();
        if (session_silent_us(s, now) > lost_after_us) {
            fprintf(stderr, "Connection to %s lost\n", who);
            status = 1;
            break;
        }
        // Packets in, until the next frame is due or something must go out.
        int64_t wake = next_frame;
        for (int32_t i = 0; i < bad.count; i++)
            if (bad.flight[i].due_us < wake)
                wake = bad.flight[i].due_us;
        udp_event ev;
        udp_wait(l, wake > now ? static_cast<uint32_t>((wake - now + 999) / 1000) : 0, &ev);
        now = clock_us();
        if (ev.kind == udp_received) {
            net_packet p;
            if (ev.peer == peer) {
                session_receive(&s, ev.bytes, ev.size, now);
            } else {
                // Another player knocking: told the match is taken.
                session_count_drop(&s, drop_stranger);
                if (decode_packet(ev.bytes, ev.size, &p) && p.kind == packet_hello)
                    udp_refuse(l, ev.peer, refused_busy);
            }
        } else if (ev.kind == udp_gone && ev.peer == peer && !s.bye_received) {
            fprintf(stderr, "Connection to %s lost\n", who);
            status = 1;
            break;
        }

        if (now >= next_frame && !session_finished(s)) {
            uint8_t input =
                opt.random_keys ? random_keys_next(&keys, s.tick) : uint8_t{command_cpu};
            int64_t frame = session_frame_us(s, now);
            session_advance(&s, input, now);
            next_frame += frame;
            if (next_frame < now - 100000)
                next_frame = now; // a stalled machine does not race to catch up
            outgoing_packet out;
            while (session_take_packet(&s, &out))
                link_send(&bad, out, now);
        }
        outgoing_packet out;
        while (link_receive(&bad, now, &out))
            udp_send(l, peer, out.reliable != 0, out.bytes, out.size);
    }

    if (status == 0 && s.status == session_disagree) {
        fprintf(stderr, "The two games disagree at tick %d\n", s.disagree_tick);
        status = 1;
    }
    // What is still on the bad link goes out before the goodbye.
    outgoing_packet out;
    while (session_take_packet(&s, &out))
        link_send(&bad, out, clock_us());
    while (link_receive(&bad, INT64_MAX, &out))
        udp_send(l, peer, out.reliable != 0, out.bytes, out.size);
    udp_flush(l);

    int32_t end = s.status == session_over ? s.end_tick : s.confirmed;
    uint64_t hash = session_hash_at(&s, end);
    if (opt.record && !record_finish(&rec, hash, why, sizeof why)) {
        fprintf(stderr, "softcourt_match: %s %s\n", opt.record, why);
        status = 1;
    }
    if (status == 0)
        print_state_line(hash, end);
    udp_totals wire = udp_traffic(l);
    udp_close(l, status == 0 ? linger_ms : linger_ms / 4);
    if (opt.stats)
        print_stats(s, wire, (clock_us() - start) / 1e6);
    return status;
}

int run_replay(const headless_options &opt)
{
    static record_file f;
    char why[256];
    if (!record_read(opt.replay, &f, why, sizeof why)) {
        fprintf(stderr, "softcourt_match: %s %s\n", opt.replay, why);
        return 1;
    }
    static record_replay r;
    replay_start(&r, f);
    while (replay_step(&r, {nullptr, nullptr, stdout}, nullptr)) {
    }
    uint64_t hash = match_hash(r.g);
    int status = 0;
    if (hash != f.final_hash) {
        fprintf(stderr,
                "softcourt_match: %s plays again to another state than it was recorded in\n",
                opt.replay);
        status = 1;
    } else {
        print_state_line(hash, r.played);
    }
    record_free(&f);
    return status;
}
