// net_window_sdl.cpp -- a network match in the window: waiting for the opponent with the window
// open, the handshake, one frame of the shared match at the session's pace, and the end.
#include "platform/sdl/net_window_sdl.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/enet/handshake_enet.h"
#include "platform/enet/udp_enet.h"
#include "platform/sdl/startup_sdl.h"
#include "platform/sdl/window_title_sdl.h"
#include "record/record.h"
#include "render/compose.h"
#include "render/dim.h"
#include "render/pictures.h"
#include "render/screen.h"

namespace
{

constexpr int64_t answer_wait_us = 30000000; // for the host to answer one who joins
constexpr uint32_t waiting_frame_ms = 15;    // the window answers this often while it waits
constexpr uint32_t linger_ms = 1000;         // for the last packets to be heard at the end
constexpr int64_t stall_us = 100000;         // a frame this late is not caught up on

int64_t clock_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Sets the window's title when it changes: one title a frame would keep the
// X server busy for nothing.
void set_title(char *shown, size_t size, const char *title)
{
    if (strcmp(shown, title) == 0)
        return;
    snprintf(shown, size, "%s", title);
    set_window_title(shown);
}

// The match as it stands at the newest tick played, dimmed while the other
// side is silent: screen16 keeps the frame as composed.
void show_match(platform_loop *loop, net_window *w, bool dim)
{
    const game &g = w->session->g;
    if (loop->pics)
        compose_frame(loop->screen16, loop->pics, &g.sc, g.box1, g.box2, g.ball);
    if (!dim) {
        platform_present(loop);
        return;
    }
    dim_frame(loop->screen16, loop->dimmed16, screen_w * screen_h);
    uint16_t *composed = loop->screen16;
    loop->screen16 = loop->dimmed16;
    platform_present(loop);
    loop->screen16 = composed;
}

// Hands the network what the session has to say.
void send_outbox(udp_link *l, int peer, rollback_session *s)
{
    outgoing_packet out;
    while (session_take_packet(s, &out))
        udp_send(l, peer, out.reliable != 0, out.bytes, out.size);
}

// How the wait for the opponent ended.
struct meeting {
    int status;    // -1: both are in and the match begins; otherwise the exit status
    int peer;      // the transport's peer for the other machine
    uint8_t side;  // the box this machine plays
    uint32_t seed; // the shared seed
    char who[320]; // the other machine, for titles and lines
};

// One frame while waiting: the events, and the opening picture (sent again
// only when SDL asks for it).  Whether the player asked to stop.
bool waiting_frame(platform_loop *loop, net_keys *keys)
{
    if (drain_net_events(loop, keys))
        loop->show_whole = true;
    platform_present(loop);
    look_for_net_pads(loop, keys);
    return keys->quit;
}

// The host waits for one who speaks its version, as long as the player
// lets it; one who speaks another is told so, and the host says it in one
// line and waits on.
meeting host_meets(udp_link *l, const game_args &args, platform_loop *loop, net_window *w)
{
    meeting m{};
    char title[96];
    snprintf(title, sizeof title, "Softcourt: waiting for an opponent on UDP port %u",
             args.host_port);
    set_title(w->title, sizeof w->title, title);
    for (;;) {
        if (waiting_frame(loop, &w->keys)) {
            m.status = 0;
            return m;
        }
        udp_event ev;
        udp_wait(l, waiting_frame_ms, &ev);
        if (!udp_take_hello(l, ev, "softcourt"))
            continue;
        m.status = -1;
        m.peer = ev.peer;
        m.side = 2;
        m.seed = static_cast<uint32_t>(time(nullptr));
        snprintf(m.who, sizeof m.who, "%s", ev.address);
        udp_send_welcome(l, m.peer, m.seed);
        return m;
    }
}

// One who joins knocks until the host answers, says hello and waits for the
// welcome: the shared seed and its box.
meeting join_meets(udp_link *l, const game_args &args, platform_loop *loop, net_window *w)
{
    meeting m{};
    snprintf(m.who, sizeof m.who, "%s:%u", args.join_name, args.join_port);
    char title[384];
    snprintf(title, sizeof title, "Softcourt: joining %s", m.who);
    set_title(w->title, sizeof w->title, title);
    bool hello_sent = false;
    for (int64_t until = clock_us() + answer_wait_us; clock_us() < until;) {
        if (waiting_frame(loop, &w->keys)) {
            m.status = 0;
            return m;
        }
        udp_event ev;
        udp_wait(l, waiting_frame_ms, &ev);
        if (ev.kind == udp_connected && !hello_sent) {
            udp_send_hello(l);
            hello_sent = true;
            continue;
        }
        net_packet welcome;
        welcome_answer answer = udp_read_welcome(ev, "softcourt", m.who, &welcome);
        if (answer == welcome_refused) {
            m.status = 1;
            return m;
        }
        if (answer == welcome_given) {
            m.status = -1;
            m.peer = 0;
            m.side = welcome.box;
            m.seed = welcome.seed;
            return m;
        }
    }
    fprintf(stderr, "softcourt: %s did not answer within %d s\n", m.who,
            static_cast<int>(answer_wait_us / 1000000));
    m.status = 1;
    return m;
}

// The match, frame after frame, with the packets carried between the
// session and the network in between; returns the exit status.
int play_match(udp_link *l, const meeting &m, net_window *w, platform_loop *loop)
{
    rollback_session *s = w->session;
    for (;;) {
        net_step step = net_window_frame(loop, w, clock_us());
        send_outbox(l, m.peer, s);
        if (step.lost) {
            fprintf(stderr, "Connection to %s lost\n", m.who);
            return 1;
        }
        if (step.over)
            break;

        // Packets in until the next frame is due.
        int64_t wait = w->next_frame_us - clock_us();
        udp_event ev;
        udp_wait(l, wait > 0 ? static_cast<uint32_t>((wait + 999) / 1000) : 0, &ev);
        if (ev.kind == udp_received) {
            net_packet p;
            if (ev.peer == m.peer) {
                session_receive(s, ev.bytes, ev.size, clock_us());
            } else {
                // Another player knocking: told the match is taken.
                session_count_drop(s, drop_stranger);
                if (decode_packet(ev.bytes, ev.size, &p) && p.kind == packet_hello)
                    udp_refuse(l, ev.peer, refused_busy);
            }
        } else if (ev.kind == udp_gone && ev.peer == m.peer && !s->bye_received) {
            fprintf(stderr, "Connection to %s lost\n", m.who);
            return 1;
        }
        send_outbox(l, m.peer, s);
        if (session_finished(*s))
            break;
    }
    if (s->status == session_disagree) {
        fprintf(stderr, "The two games disagree at tick %d\n", s->disagree_tick);
        return 1;
    }
    return 0;
}

} // namespace

void net_window_start(net_window *w, rollback_session *s, const char *peer, int64_t now_us)
{
    w->session = s;
    w->keys = net_keys{};
    w->peer = peer;
    w->next_frame_us = now_us;
    w->ending = false;
    w->dimmed = false;
}

net_step net_window_frame(platform_loop *loop, net_window *w, int64_t now_us)
{
    net_step step{};
    if (now_us < w->next_frame_us) {
        step.wait_us = w->next_frame_us - now_us;
        return step;
    }
    rollback_session *s = w->session;
    if (drain_net_events(loop, &w->keys))
        loop->show_whole = true;
    if (w->keys.quit && !w->ending) {
        // Escape or the window closed: the match ends at the tick this
        // machine has reached, on both machines, once each has the other's
        // inputs up to it.
        w->ending = true;
        session_end_at(s, s->tick);
    }

    int64_t frame_us = session_frame_us(*s, now_us);
    step.played = session_advance(s, key_input_level(w->keys.box), now_us);
    w->next_frame_us += frame_us;
    if (w->next_frame_us < now_us - stall_us)
        w->next_frame_us = now_us; // a stalled machine does not race to catch up

    int64_t silent = session_silent_us(*s, now_us);
    w->dimmed = silent > dim_after_us && !session_finished(*s);
    show_match(loop, w, w->dimmed);
    look_for_net_pads(loop, &w->keys);
    char title[384];
    if (w->dimmed)
        snprintf(title, sizeof title, "Softcourt: waiting for %s", w->peer);
    else if (s->side == 2)
        snprintf(title, sizeof title, "Softcourt: you are box 2 (near); %s is box 1 (far)",
                 w->peer);
    else
        snprintf(title, sizeof title, "Softcourt: you are box 1 (far); %s is box 2 (near)",
                 w->peer);
    set_title(w->title, sizeof w->title, title);

    step.over = session_finished(*s);
    step.lost = !step.over && silent > lost_after_us;
    return step;
}

int play_network_match(const game_args &args, platform_loop *loop, pictures *pics)
{
    // The port or the host's address first: a start that cannot play
    // opens no window.
    char why[256];
    udp_link *l;
    if (args.host) {
        l = udp_host(args.host_port, why, sizeof why);
        if (!l) {
            fprintf(stderr, "softcourt: cannot host on UDP port %u: %s\n", args.host_port, why);
            return 1;
        }
    } else {
        l = udp_join_start(args.join_name, args.join_port, why, sizeof why);
        if (!l) {
            fprintf(stderr, "softcourt: cannot reach %s:%u: %s\n", args.join_name, args.join_port,
                    why);
            return 1;
        }
    }
    if (!start_game(loop, pics)) {
        udp_close(l, 0);
        return 1;
    }
    if (!table_ready(loop, pics)) {
        udp_close(l, 0);
        return 0;
    }

    // While waiting, the court as the match will open on it.
    static net_window w;
    static game opening;
    place_match(&opening);
    compose_frame(loop->screen16, pics, &opening.sc, opening.box1, opening.box2, opening.ball);
    snprintf(w.title, sizeof w.title, "Softcourt");
    meeting m = args.host ? host_meets(l, args, loop, &w) : join_meets(l, args, loop, &w);

    static rollback_session s;
    static record_writer rec;
    int status = m.status;
    if (status < 0) {
        int64_t now = clock_us();
        session_start(&s, m.side, m.seed, now);
        s.score_lines = loop->score_lines;
        status = -1;
        if (args.record) {
            if (record_create(&rec, args.record, record_network, m.side, m.seed, shared_start_ticks,
                              why, sizeof why)) {
                s.record = &rec;
            } else {
                fprintf(stderr, "softcourt: %s %s\n", args.record, why);
                status = 1;
            }
        }
        if (status < 0) {
            net_window_start(&w, &s, m.who, now);
            key_input_take_pads(&w.keys.box, loop->pads); // a stick held through the start
            status = play_match(l, m, &w, loop);
            send_outbox(l, m.peer, &s);
            udp_flush(l);
            if (s.record) {
                int32_t end = s.status == session_over ? s.end_tick : s.confirmed;
                if (!record_finish(&rec, session_hash_at(&s, end), why, sizeof why)) {
                    fprintf(stderr, "softcourt: %s %s\n", args.record, why);
                    status = 1;
                }
            }
        }
    }
    udp_close(l, status == 0 ? linger_ms : linger_ms / 4);
    stop_game(loop, pics);
    return status;
}
