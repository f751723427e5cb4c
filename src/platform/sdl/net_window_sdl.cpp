// net_window_sdl.cpp -- a network match in the window: waiting for the opponent with the window
// open, the handshake, one frame of the shared match at the session's pace, and the end.
#include "platform/sdl/net_window_sdl.h"

#include <SDL.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "net/handshake.h"
#include "platform/enet/lan_sockets.h"
#include "platform/enet/server_meeting.h"
#include "platform/enet/udp_enet.h"
#include "platform/sdl/startup_sdl.h"
#include "platform/sdl/window_title_sdl.h"
#include "record/record.h"
#include "render/compose.h"
#include "render/pictures.h"
#include "render/screen.h"

namespace
{

constexpr int64_t answer_wait_us = 30000000; // for the host to answer one who joins
constexpr int64_t waiting_frame_us = 15000;  // the window answers this often while it waits
constexpr uint32_t linger_ms = 1000;         // for the last packets to be heard at the end

// While waiting for the opponent: the window and its keys, and a host's ear
// for the queries of its network (null for one who joins).
struct waiting_window {
    platform_loop *loop;
    net_keys *keys;
    lan_answerer *lan;
    const server_side *room; // a host's room at the match server, its code once had
    net_window *w;           // whose title says the code
};

// One frame while waiting: the events, and the opening picture (sent again
// only when SDL asks for it).  Whether to wait on: false once the player
// asked to stop.
bool waiting_frame(void *context)
{
    waiting_window *ww = static_cast<waiting_window *>(context);
    if (drain_net_events(ww->loop, ww->keys))
        ww->loop->show_whole = true;
    platform_present(ww->loop);
    look_for_net_pads(ww->loop, ww->keys);
    lan_answer_queries(ww->lan);
    if (ww->room && ww->room->c.status != lobby_asking) {
        char title[96];
        snprintf(title, sizeof title, "Softcourt: waiting for an opponent, code %.*s",
                 lobby_code_size, ww->room->c.code);
        set_net_title(ww->w, title);
    }
    return !ww->keys->quit;
}

// The host waits for one who speaks its version, as long as the player
// lets it; one who speaks another is told so, and the host says it in one
// line and waits on.  Then its welcome, with a seed of its own.
net_meeting host_meets(const transport &t, const game_args &args, net_waiting waiting,
                       net_window *w)
{
    char title[96];
    snprintf(title, sizeof title, "Softcourt: waiting for an opponent on UDP port %u",
             args.host_port);
    set_net_title(w, title);
    net_meeting m = net_host_meet(t, "softcourt", INT64_MAX, waiting);
    if (m.status == meet_met) {
        m.side = 2;
        if (!net_draw_match("softcourt", false, &m.seed, &m.match)) {
            m.status = meet_refused;
            return m;
        }
        net_send_welcome(t, m.peer, m.seed, m.match);
    }
    return m;
}

// One who joins knocks until the host answers, says hello and waits for the
// welcome: the shared seed and its box.
net_meeting join_meets(const transport &t, const game_args &args, net_waiting waiting,
                       net_window *w)
{
    char who[320];
    snprintf(who, sizeof who, "%s:%u", args.join_name, args.join_port);
    char title[384];
    snprintf(title, sizeof title, "Softcourt: joining %s", who);
    set_net_title(w, title);
    net_meeting m =
        net_join_meet(t, 0, "softcourt", who, false, t.now_us(t.context) + answer_wait_us, waiting);
    if (m.status == meet_timed_out)
        fprintf(stderr, "softcourt: %s did not answer within %d s\n", who,
                static_cast<int>(answer_wait_us / 1000000));
    return m;
}

// One who joins without a host's name looks for one on this network, the
// window answering its player meanwhile, and starts joining the one found
// (its address and port into args).  The status to end with when there is
// none (a line said so) or the player stopped; -1 with the link in *l.
int find_on_network(game_args *args, net_waiting waiting, net_window *w, udp_link **l)
{
    set_net_title(w, "Softcourt: looking for a game on this network");
    lan_search_result found = lan_search({}, waiting);
    if (found.status == lan_search_stopped)
        return 0;
    if (found.status == lan_search_failed) {
        fprintf(stderr, "softcourt: cannot look for a game on this network: %s\n", found.why);
        return 1;
    }
    if (found.status != lan_search_found) {
        fprintf(stderr, "softcourt: no game waits for an opponent on this network\n");
        return 1;
    }
    snprintf(args->join_name, sizeof args->join_name, "%s", found.address);
    args->join_port = found.host.port;
    char why[256];
    *l = udp_join_start(args->join_name, args->join_port, why, sizeof why);
    if (!*l) {
        fprintf(stderr, "softcourt: cannot reach %s:%u: %s\n", args->join_name, args->join_port,
                why);
        return 1;
    }
    return -1;
}

// The match once both are in, to its end, in the window: the session, the
// record, the driver (the room kept meanwhile if it goes through the match
// server).  The exit status.
int play_met(const game_args &args, platform_loop *loop, net_window *w, transport t,
             const net_meeting &m, server_side *srv)
{
    char why[256];
    static rollback_session s;
    static record_writer rec;
    int64_t now = t.now_us(t.context);
    session_start(&s, m.side, m.seed, m.match, now);
    s.score_lines = loop->score_lines;
    if (args.record) {
        if (!record_create(&rec, args.record, record_network, m.side, m.seed, shared_start_ticks,
                           why, sizeof why)) {
            fprintf(stderr, "softcourt: %s %s\n", args.record, why);
            return 1;
        }
        s.record = &rec;
    } else {
        s.record = nullptr;
    }
    net_window_start(w, &s, m.who, now);
    w->loop = loop;
    w->driver.link = t;
    w->driver.peer = m.peer;
    key_input_take_pads(&w->keys.box, loop->pads); // a stick held through the start
    int status =
        srv ? server_run_relayed(&w->driver, srv, "softcourt") : net_driver_run(&w->driver);
    if (s.record) {
        int32_t end = s.status == session_over ? s.end_tick : s.confirmed;
        if (!record_finish(&rec, session_hash_at(&s, end), why, sizeof why)) {
            fprintf(stderr, "softcourt: %s %s\n", args.record, why);
            status = 1;
        }
    }
    return status;
}

// A match through the match server in the window: the server's address
// first (a start that cannot play opens no window), then the window and
// the table, the room asked for or joined and kept with the window
// answering, its code in a host's title, and once the two are introduced
// the match through the server's relay.
int play_server_match(const game_args &args, platform_loop *loop, pictures *pics)
{
    char why[256];
    static server_side srv;
    if (!server_open(&srv, args.host, 0, args.server, args.server_port, why, sizeof why)) {
        fprintf(stderr, "softcourt: cannot reach the match server %s:%u: %s\n", args.server,
                args.server_port, why);
        return 1;
    }
    bool started = start_game(loop, pics);
    if (!started || !table_ready(loop, pics)) {
        udp_close(srv.l, 0);
        return started ? 0 : 1;
    }
    static net_window w;
    static game opening;
    place_match(&opening);
    compose_frame(loop->screen16, pics, &opening.sc, opening.box1, opening.box2, opening.ball);
    snprintf(w.title, sizeof w.title, "Softcourt");
    char title[96];
    if (args.host)
        snprintf(title, sizeof title, "Softcourt: asking the match server for a room");
    else if (strcmp(args.join_code, "any") == 0)
        snprintf(title, sizeof title, "Softcourt: joining the quick match");
    else
        snprintf(title, sizeof title, "Softcourt: joining by code %s", args.join_code);
    set_net_title(&w, title);
    waiting_window ww{loop, &w.keys, nullptr, args.host ? &srv : nullptr, &w};
    net_waiting waiting{waiting_frame, &ww, waiting_frame_us};

    server_ask(&srv, args.host ? nullptr : args.join_code);
    server_wait_status waited = server_wait_introduced(&srv, INT64_MAX, waiting);
    int status = waited == wait_stopped ? 0 : 1;
    if (waited == wait_introduced) {
        const char *who = "the opponent through the match server";
        net_meeting m = server_meet(&srv, args.host, "softcourt", who, false, 0,
                                    srv.t.now_us(srv.t.context) + answer_wait_us, waiting);
        if (m.status == meet_met)
            status = play_met(args, loop, &w, srv.t, m, &srv);
        else if (m.status == meet_stopped && server_on(srv))
            status = 0; // the player asked to stop
        else if (m.status == meet_stopped)
            waited = wait_ended;
        else if (m.status == meet_timed_out)
            fprintf(stderr, "softcourt: %s did not answer within %d s\n", who,
                    static_cast<int>(answer_wait_us / 1000000));
    }
    if (waited == wait_ended)
        say_server_end("softcourt", args.server, args.server_port, srv.c);
    server_close(&srv, status == 0 ? linger_ms : linger_ms / 4);
    stop_game(loop, pics);
    return status;
}

} // namespace

int play_network_match(const game_args &args, platform_loop *loop, pictures *pics)
{
    if (args.server)
        return play_server_match(args, loop, pics);
    // The port or the host's address first: a start that cannot play
    // opens no window.
    char why[256];
    udp_link *l = nullptr;
    lan_answerer *lan = nullptr;
    if (args.host) {
        l = udp_host(args.host_port, why, sizeof why);
        if (!l) {
            fprintf(stderr, "softcourt: cannot host on UDP port %u: %s\n", args.host_port, why);
            return 1;
        }
        // Heard on the network while it waits, if the port can be had.
        lan = lan_answer_open(args.host_port, lan_port, lan_clock_us(), why, sizeof why);
    } else if (!args.join_lan) {
        l = udp_join_start(args.join_name, args.join_port, why, sizeof why);
        if (!l) {
            fprintf(stderr, "softcourt: cannot reach %s:%u: %s\n", args.join_name, args.join_port,
                    why);
            return 1;
        }
    }
    bool started = start_game(loop, pics);
    if (!started || !table_ready(loop, pics)) {
        lan_answer_close(lan);
        if (l)
            udp_close(l, 0);
        return started ? 0 : 1;
    }

    // While waiting, the court as the match will open on it.
    static net_window w;
    static game opening;
    place_match(&opening);
    compose_frame(loop->screen16, pics, &opening.sc, opening.box1, opening.box2, opening.ball);
    snprintf(w.title, sizeof w.title, "Softcourt");
    waiting_window ww{loop, &w.keys, lan, nullptr, &w};
    net_waiting waiting{waiting_frame, &ww, waiting_frame_us};
    game_args joining = args; // the host found on the network, if looked for
    if (args.join_lan) {
        int status = find_on_network(&joining, waiting, &w, &l);
        if (status >= 0) {
            stop_game(loop, pics);
            return status;
        }
    }
    transport t = enet_transport(l);
    net_meeting m =
        args.host ? host_meets(t, args, waiting, &w) : join_meets(t, joining, waiting, &w);
    // A host already in a match answers no more.
    lan_answer_close(lan);
    ww.lan = nullptr;

    int status = m.status == meet_met       ? play_met(args, loop, &w, t, m, nullptr)
                 : m.status == meet_stopped ? 0
                                            : 1;
    udp_close(l, status == 0 ? linger_ms : linger_ms / 4);
    stop_game(loop, pics);
    return status;
}
