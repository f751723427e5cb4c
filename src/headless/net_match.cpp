// net_match.cpp -- one side of a network match over UDP without a window: handshake, frames at the
// session's pace, a bad link on the way out if asked, and the end; and replays of records.
#include "headless/net_match.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "game/box_input.h"
#include "lobby/client.h"
#include "net/driver.h"
#include "net/handshake.h"
#include "net/sim_link.h"
#include "physics/lut_file.h"
#include "platform/enet/lan_sockets.h"
#include "platform/enet/server_meeting.h"
#include "platform/enet/udp_enet.h"
#include "record/record.h"
#include "record/replay.h"
#include "rollback/session.h"

namespace
{

constexpr uint32_t join_wait_ms = 5000;        // for the host to answer a join
constexpr int64_t welcome_wait_us = 10000000;  // for the host's welcome after the hello
constexpr int64_t opponent_wait_us = 60000000; // for a host: someone must join within this
constexpr int64_t wait_step_us = 100000;       // the longest single wait of the handshake
// A match that failed lingers for a quarter of this, 250 ms.
constexpr uint32_t linger_ms = 1000;           // for the last packets to be heard at the end

constexpr int64_t lan_step_us = 20000; // how soon a host waiting answers a query

// The steady clock, for how long a meeting took.
int64_t steady_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Between a host's waits for its opponent: the queries of its network answered.
bool answer_queries(void *context)
{
    lan_answer_queries(static_cast<lan_answerer *>(context));
    return true;
}

// This machine's box: a random player's keys, or the computer.
struct headless_player {
    bool random;
    random_keys keys;
};

uint8_t next_input(void *context, rollback_session *s)
{
    headless_player *p = static_cast<headless_player *>(context);
    return p->random ? random_keys_next(&p->keys, s->tick) : uint8_t{command_cpu};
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
            st.dropped[drop_contradicts], st.dropped[drop_unexpected],
            st.dropped[drop_stranger] + static_cast<int64_t>(wire.strangers),
            st.checksums_compared);
    uint64_t on_wire = wire.bytes_sent + 28 * wire.packets_sent;
    fprintf(stderr,
            "stats: sent %" PRIu64 " datagrams, %" PRIu64
            " bytes with IP and UDP headers: %.1f kbit/s over %.1f s\n",
            wire.packets_sent, on_wire, seconds > 0 ? on_wire * 8 / seconds / 1000 : 0.0, seconds);
}

// A host through the match server says its code once it has its room
// (perhaps joined at once), then loads the table.
struct code_said {
    server_side *srv;
    bool hosting;
    bool said;
};

bool say_code(void *context)
{
    code_said *c = static_cast<code_said *>(context);
    if (c->hosting && !c->said && c->srv->c.status != lobby_asking) {
        printf("code %.*s\n", lobby_code_size, c->srv->c.code);
        fflush(stdout);
        c->said = true;
        ballistics_lut();
        lobby_client_resume(&c->srv->c, server_clock_ms(*c->srv));
    }
    return true;
}

} // namespace

void print_state_line(uint64_t hash, int32_t n)
{
    // All 16 hexadecimal digits are printed, leading zeros included, so the lines of two sides can
    // be compared as text. The flush below lets a reader on a pipe see the line at once.
    printf("state %016" PRIx64 " at tick %d\n", hash, n);
    fflush(stdout);
}

// The match, once both are in: the session, the record, this machine's
// box, the bad link asked for, the driver to the end, the last line.  A
// match met through the server says in its books, as it begins, how long
// after started_us (the steady clock's, at the program's start) and by
// which path.
static int play_match(const headless_options &opt, udp_link *l, transport t, int peer, uint8_t side,
                      uint32_t seed, uint64_t match, const char *who, server_side *srv,
                      int64_t started_us = 0)
{
    char why[256];
    if (opt.stats && srv)
        fprintf(stderr, "stats: met in %" PRId64 " ms, path: %s\n",
                (steady_us() - started_us) / 1000, server_path_words(srv->path));
    static rollback_session s;
    int64_t start = t.now_us(t.context);
    session_start(&s, side, seed, match, start);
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
    headless_player player{opt.random_keys, {}};
    random_keys_start(&player.keys, opt.keys_seed);
    // The bad link asked for, on the way out.
    static delayed_transport bad;
    delayed_start(&bad, t, {opt.delay_ms, opt.jitter_ms, opt.loss, 0.0}, opt.keys_seed ^ seed);

    static net_driver d;
    net_driver_start(&d, &s, delayed(&bad), peer, who, {next_input, &player}, {}, start);
    int status = srv ? server_run_relayed(&d, srv, "softcourt_match") : net_driver_run(&d);
    // What is still on the bad link goes out before the goodbye.
    delayed_release(&bad);
    udp_flush(l);

    int32_t end = s.status == session_over ? s.end_tick : s.confirmed;
    uint64_t hash = session_hash_at(&s, end);
    if (opt.record && !record_finish(&rec, hash, why, sizeof why)) {
        fprintf(stderr, "softcourt_match: %s %s\n", opt.record, why);
        status = 1;
    }
    if (status == 0)
        print_state_line(hash, end);
    udp_totals wire = srv ? server_traffic(*srv) : udp_traffic(l);
    if (srv)
        server_close(srv, status == 0 ? linger_ms : linger_ms / 4);
    else
        udp_close(l, status == 0 ? linger_ms : linger_ms / 4);
    if (opt.stats)
        print_stats(s, wire, (t.now_us(t.context) - start) / 1e6);
    if (opt.stats && srv)
        fprintf(stderr, "stats: path: %s\n", server_path_words(srv->path));
    return status;
}

// A match through the match server: a room asked for (a host, which says
// its code) or joined, kept while the host waits, and once the two are
// introduced the match played through the server's relay.
static int run_server_match(const headless_options &opt)
{
    int64_t started_us = steady_us();
    char why[256];
    bool hosting = opt.host_server || opt.host_port != 0;
    if (!hosting)
        ballistics_lut();
    static server_side srv;
    if (!server_open(&srv, hosting, opt.host_port, opt.server, opt.server_port, why, sizeof why)) {
        fprintf(stderr, "softcourt_match: cannot reach the match server %s:%u: %s\n", opt.server,
                opt.server_port, why);
        return 1;
    }
    server_ask(&srv, hosting ? nullptr : opt.join_code);
    // Nothing but the server speaks before the introduction.
    code_said code{&srv, hosting, false};
    server_wait_status w = server_wait_introduced(
        &srv, server_clock_ms(srv) + opponent_wait_us / 1000, net_waiting{say_code, &code, 20000});
    if (w != wait_introduced) {
        if (w == wait_timed_out && srv.c.status == lobby_waiting)
            fprintf(stderr, "softcourt_match: no one joined room %.*s within %d s\n",
                    lobby_code_size, srv.c.code, static_cast<int>(opponent_wait_us / 1000000));
        else
            say_server_end("softcourt_match", opt.server, opt.server_port, srv.c);
        server_close(&srv, 0);
        return 1;
    }
    const char *who = "the opponent through the match server";
    net_meeting m = server_meet(&srv, hosting, "softcourt_match", who, opt.seed_given, opt.seed,
                                srv.t.now_us(srv.t.context) + welcome_wait_us,
                                net_waiting{nullptr, nullptr, wait_step_us});
    if (m.status != meet_met) {
        if (m.status == meet_stopped)
            say_server_end("softcourt_match", opt.server, opt.server_port, srv.c);
        else if (m.status == meet_timed_out)
            fprintf(stderr, "softcourt_match: %s did not answer\n", who);
        server_close(&srv, 0);
        return 1;
    }
    return play_match(opt, srv.l, srv.t, m.peer, m.side, m.seed, m.match, who, &srv, started_us);
}

int run_net_match(const headless_options &opt)
{
    if (opt.server)
        return run_server_match(opt);
    char why[256], who[320];
    udp_link *l;
    transport t;
    net_meeting m;
    uint32_t seed;
    uint64_t match;
    uint8_t side;
    net_waiting waiting{nullptr, nullptr, wait_step_us};
    if (opt.host_port != 0) {
        l = udp_host(opt.host_port, why, sizeof why);
        if (!l) {
            fprintf(stderr, "softcourt_match: cannot host on UDP port %u: %s\n", opt.host_port,
                    why);
            return 1;
        }
        t = enet_transport(l);
        // Heard on the network while it waits, if the port can be had.
        lan_answerer *lan =
            lan_answer_open(opt.host_port, lan_port, lan_clock_us(), why, sizeof why);
        m = net_host_meet(t, "softcourt_match", t.now_us(t.context) + opponent_wait_us,
                          lan ? net_waiting{answer_queries, lan, lan_step_us} : waiting);
        lan_answer_close(lan);
        if (m.status != meet_met) {
            fprintf(stderr, "softcourt_match: no one joined on UDP port %u within %d s\n",
                    opt.host_port, static_cast<int>(opponent_wait_us / 1000000));
            udp_close(l, 0);
            return 1;
        }
        snprintf(who, sizeof who, "%s", m.who);
        side = 2;
        seed = opt.seed;
        if (!net_draw_match("softcourt_match", opt.seed_given, &seed, &match)) {
            udp_close(l, 0);
            return 1;
        }
        net_send_welcome(t, m.peer, seed, match);
    } else {
        const char *host = opt.join_host;
        uint16_t port = opt.join_port;
        lan_search_result found{};
        if (opt.join_lan) {
            int64_t looked = lan_clock_us();
            found = lan_search({}, waiting);
            looked = lan_clock_us() - looked;
            if (found.status != lan_search_found) {
                if (found.status == lan_search_failed)
                    fprintf(stderr, "softcourt_match: cannot look for a game on this network: %s\n",
                            found.why);
                else
                    fprintf(stderr,
                            "softcourt_match: no game waits for an opponent on this network\n");
                return 1;
            }
            host = found.address;
            port = found.host.port;
            fprintf(stderr, "softcourt_match: found %s:%u on this network in %.2f s\n", host, port,
                    looked / 1e6);
        }
        snprintf(who, sizeof who, "%s:%u", host, port);
        l = udp_join(host, port, join_wait_ms, why, sizeof why);
        if (!l) {
            fprintf(stderr, "softcourt_match: cannot reach %s: %s\n", who, why);
            return 1;
        }
        t = enet_transport(l);
        m = net_join_meet(t, 0, "softcourt_match", who, true, t.now_us(t.context) + welcome_wait_us,
                          waiting);
        if (m.status != meet_met) {
            if (m.status == meet_timed_out)
                fprintf(stderr, "softcourt_match: %s did not answer\n", who);
            udp_close(l, 0);
            return 1;
        }
        side = m.side;
        seed = m.seed;
        match = m.match;
    }

    return play_match(opt, l, t, m.peer, side, seed, match, who, nullptr);
}

// Plays the record to its end without drawing and compares the hash of the state reached with the
// one stored in it. A difference returns status 1 and prints no state line.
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
    // Freed last, as final_hash is read from it above and the replay was started from it.
    record_free(&f);
    return status;
}
