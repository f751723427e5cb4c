// net_window_web_sdl.cpp -- a match against a friend in a web page: the match server's room over
// the page's WebSocket, the handshake and the match over the server's relay or, between two pages,
// a data channel straight to the friend (web/rtc.js), at the browser's frames and never waiting.
#include "platform/web/net_window_web_sdl.h"

#include <emscripten.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "command_line/args.h"
#include "lobby/client.h"
#include "lobby/watch.h"
#include "net/datagram_link.h"
#include "net/handshake.h"
#include "platform/sdl/net_window_sdl.h"

namespace
{

// The page's side of the carrier (page.js): what goes to the server the
// page came from, and what came from it, one message at a time.  The page
// keeps what came in a bounded queue; a message longer than the server's
// longest is taken and dropped (-1).
EM_JS(int, page_send, (const uint8_t *bytes, int size),
      { return Module.netSend(HEAPU8.slice(bytes, bytes + size)) ? 1 : 0; });
// One message taken from one of the page's queues into into: 0 the
// server's (page.js), 1 this page's signals for the friend's, 2 the frames
// the data channel brought (rtc.js).
EM_JS(int, page_take_from, (int queue, uint8_t *into, int capacity), {
    const m = [ Module.netTake, Module.rtcSignalOut, Module.rtcTake ][queue]();
    if (!m)
        return 0;
    if (m.length > capacity)
        return -1;
    HEAPU8.set(m, into);
    return m.length;
});
int page_take(uint8_t *into, int capacity)
{
    return page_take_from(0, into, capacity);
}
// Tells the page how the match stands: 0 a room's code (text), 1 the two
// are introduced, 2 the match plays, 3 it has ended.
EM_JS(void, page_hears, (int what, const char *text),
      { Module.onFriend(what, UTF8ToString(text)); });
EM_JS(void, page_closes_socket, (), { Module.netClose(); });

// The page's data channel to a friend's page (rtc.js): started with the
// ICE servers the match server gave, the signals for the friend's page
// handed in and out as they come, the frames sent and taken while it is
// open, and what path it found: 0 not yet, 1 lan, 2 direct, 3 punched, 4 turn,
// -1 none in time.  The host's page finds it and tells the friend's, so that
// both name the same; the host's gives the channel up and says so.
EM_JS(void, page_rtc_start,
      (int offering, const char *stun, const char *turn, const char *username,
       const char *credential),
      {
          Module.rtcStart(!!offering, UTF8ToString(stun), UTF8ToString(turn),
                          UTF8ToString(username), UTF8ToString(credential));
      });
EM_JS(void, page_rtc_signal_in, (const uint8_t *bytes, int size),
      { Module.rtcSignalIn(HEAPU8.slice(bytes, bytes + size)); });
int page_rtc_signal_out(uint8_t *into, int capacity)
{
    return page_take_from(1, into, capacity);
}
EM_JS(int, page_rtc_send, (const uint8_t *bytes, int size),
      { return Module.rtcSend(HEAPU8.slice(bytes, bytes + size)) ? 1 : 0; });
int page_rtc_take(uint8_t *into, int capacity)
{
    return page_take_from(2, into, capacity);
}
EM_JS(int, page_rtc_path, (), { return Module.rtcPath(); });
EM_JS(void, page_rtc_give_up, (), { Module.rtcGiveUp(); });
EM_JS(void, page_rtc_stop, (), { Module.rtcStop(); });

constexpr int64_t answer_wait_us = 30000000; // for the handshake through the relay
constexpr int64_t linger_us = 1000000;       // for the last packets to be heard at the end
constexpr int messages_per_step = 64;        // a flood cannot hold a frame up
constexpr int frames_per_step = 8;           // a frame of the browser's late catches up this far
const char who[] = "the opponent through the match server";
// Two pages try a data channel straight to each other for this long after
// they are introduced; the relay carries the match meanwhile, and after it
// if none opened.  The ICE servers are asked for again this often until
// the server answers.
constexpr int64_t rtc_wait_ms = 3000;
// One who joins waits this much longer for the host's word on the path
// before it gives the channel up by itself (the host gone quiet).
constexpr int64_t rtc_word_wait_ms = 3000;
constexpr int64_t rtc_ask_every_ms = 500;

// How far the data channel to a friend's page has come.
enum rtc_stage {
    rtc_off,     // not begun: not yet introduced
    rtc_asking,  // the ICE servers asked for
    rtc_trying,  // the page negotiates the channel through the server's signals
    rtc_found,   // the channel opened: both send over it while it stays open
    rtc_relayed, // the relay alone: a desktop friend, or no channel in time
};

enum friend_stage {
    friend_off,
    friend_asking,    // the room asked for, kept until the two are introduced
    friend_meeting,   // the handshake through the relay
    friend_playing,   // the match, frame after frame
    friend_lingering, // the match over: the last packets heard, then the goodbyes
    friend_done,
};

struct web_friend {
    friend_stage stage;
    web_friend_request request;
    platform_loop *loop;
    lobby_client c;
    bool code_told;
    datagram_link link;
    transport t;
    bool hello_sent;
    int64_t meet_until_us;
    int64_t linger_until_us;
    int status;    // to end with, once lingered
    bool reported; // the status handed to the page's frame
    rtc_stage rtc;
    int64_t rtc_until_ms; // no channel by then, and the relay alone carries the match
    int64_t rtc_asked_ms;
    bool path_told;
    random_keys keys;
    net_window w;
    // A host's: the match's confirmed commands, for its spectators.
    lobby_streamer stream;
};
web_friend wf;
rollback_session session;

int64_t clock_us()
{
    return static_cast<int64_t>(emscripten_get_now() * 1000.0);
}

int64_t clock_ms()
{
    return clock_us() / 1000;
}

void send_to_server(const uint8_t *bytes, size_t size)
{
    if (size > 0)
        page_send(bytes, static_cast<int>(size));
}

// The path's line, as softcourt_match's --stats says it, once it is known.
void tell_path(web_friend *f, const char *words)
{
    if (f->path_told)
        return;
    printf("path: %s\n", words);
    fflush(stdout);
    f->path_told = true;
}

// A message of the server's for the data channel: the ICE servers it gave
// (the channel started with them) or the friend's page's signal (handed to
// this page's).  False for any other message.
bool rtc_hears(web_friend *f, const uint8_t *bytes, size_t size)
{
    lobby_message m;
    if (!decode_lobby_message(bytes, size, &m))
        return false;
    if (m.kind == lobby_ice) {
        if (f->rtc == rtc_asking) {
            page_rtc_start(f->request.hosting, m.ice.stun, m.ice.turn, m.ice.username,
                           m.ice.credential);
            f->rtc = rtc_trying;
        }
        return true;
    }
    if (m.kind == lobby_signalled) {
        if (f->rtc == rtc_asking || f->rtc == rtc_trying || f->rtc == rtc_found)
            page_rtc_signal_in(m.payload, static_cast<int>(m.payload_size));
        return true;
    }
    return false;
}

// The data channel's upkeep at every step once introduced: begun when both
// are pages (a desktop friend speaks ENet through the relay), the ICE
// servers asked for until given, this page's signals sent to the friend's,
// the path told once the channel opens, and the relay alone once none has
// opened in time.
void rtc_step(web_friend *f)
{
    int64_t now = clock_ms();
    uint8_t out[lobby_message_max];
    lobby_message m;
    m.token = f->c.token;
    if (f->rtc == rtc_off) {
        if (f->c.status != lobby_introduced)
            return;
        if (f->c.peer_speaks != lobby_speaks_datagrams) {
            f->rtc = rtc_relayed;
            tell_path(f, "relayed");
            return;
        }
        f->rtc = rtc_asking;
        f->rtc_until_ms = now + rtc_wait_ms;
        f->rtc_asked_ms = now - rtc_ask_every_ms;
    }
    if (f->rtc == rtc_asking && now - f->rtc_asked_ms >= rtc_ask_every_ms) {
        m.kind = lobby_ask_ice;
        send_to_server(out, encode_lobby_message(m, out));
        f->rtc_asked_ms = now;
    }
    static const char *const paths[] = {"lan", "direct", "punched", "turn"};
    int path = page_rtc_path();
    bool hosting = f->request.hosting;
    if (f->rtc == rtc_trying && path >= 1 && path <= 4) {
        f->rtc = rtc_found;
        tell_path(f, paths[path - 1]);
    } else if (f->rtc == rtc_trying && path < 0) {
        page_rtc_stop();
        f->rtc = rtc_relayed;
        tell_path(f, "relayed");
    } else if ((f->rtc == rtc_asking || f->rtc == rtc_trying) &&
               now >= f->rtc_until_ms + (hosting ? 0 : rtc_word_wait_ms)) {
        // The host's page tells the friend's it gave up, in the signals
        // sent below; then the relay alone carries the match.
        if (hosting && f->rtc == rtc_trying)
            page_rtc_give_up();
        else
            page_rtc_stop();
        f->rtc = rtc_relayed;
        tell_path(f, "relayed");
    }
    if (f->rtc == rtc_trying || f->rtc == rtc_found || f->rtc == rtc_relayed) {
        m.kind = lobby_signal;
        uint8_t signal[lobby_payload_max];
        for (int i = 0; i < messages_per_step; i++) {
            int n = page_rtc_signal_out(signal, sizeof signal);
            if (n == 0)
                break;
            if (n < 0)
                continue;
            m.payload = signal;
            m.payload_size = static_cast<size_t>(n);
            send_to_server(out, encode_lobby_message(m, out));
        }
    }
}

// The carrier of the match's datagrams: each wrapped for the relay on its
// way out; on its way in, the relay's unwrapped, and the server's own
// messages between them read by the room's client.  The page cannot wait:
// a receive gives what has come already.
bool carrier_send(void *context, const uint8_t *bytes, size_t size)
{
    web_friend *f = static_cast<web_friend *>(context);
    if (f->rtc == rtc_found && page_rtc_send(bytes, static_cast<int>(size)) != 0)
        return true;
    uint8_t out[lobby_message_max];
    size_t n = lobby_client_wrap(f->c, bytes, size, out);
    return n > 0 && page_send(out, static_cast<int>(n)) != 0;
}

size_t carrier_receive(void *context, int64_t, uint8_t *bytes, size_t capacity)
{
    web_friend *f = static_cast<web_friend *>(context);
    if (f->rtc == rtc_found || f->rtc == rtc_trying) {
        int n = page_rtc_take(bytes, static_cast<int>(capacity));
        if (n > 0)
            return static_cast<size_t>(n);
    }
    uint8_t in[lobby_message_max];
    for (int i = 0; i < messages_per_step; i++) {
        int n = page_take(in, sizeof in);
        if (n == 0)
            return 0;
        if (n < 0)
            continue;
        lobby_message m;
        if (decode_lobby_message(in, static_cast<size_t>(n), &m) && m.kind == lobby_relayed) {
            if (m.payload_size > capacity)
                return 0;
            memcpy(bytes, m.payload, m.payload_size);
            return m.payload_size;
        }
        if (!rtc_hears(f, in, static_cast<size_t>(n)))
            lobby_client_read(&f->c, in, static_cast<size_t>(n), clock_ms());
        lobby_streamer_read(&f->stream, f->c.token.room, in, static_cast<size_t>(n));
    }
    return 0;
}

int64_t carrier_now_us(void *)
{
    return clock_us();
}

// The server's messages before the link is started: the room's, and once
// introduced the signals, while the table may still be built.  The relay's
// datagrams that come meanwhile are dropped: the friend's link sends again
// what matters.
void read_server(web_friend *f)
{
    uint8_t in[lobby_message_max];
    for (int i = 0; i < messages_per_step; i++) {
        int n = page_take(in, sizeof in);
        if (n == 0)
            return;
        if (n > 0 && !rtc_hears(f, in, static_cast<size_t>(n)))
            lobby_client_read(&f->c, in, static_cast<size_t>(n), clock_ms());
    }
}

bool server_on(const lobby_client &c)
{
    return c.status == lobby_asking || c.status == lobby_waiting || c.status == lobby_introduced;
}

// The request asked again or the room kept, when due; false once the
// server's side has ended.
bool keep_room(web_friend *f)
{
    uint8_t out[lobby_message_max];
    send_to_server(out, lobby_client_due(&f->c, clock_ms(), out));
    return server_on(f->c);
}

// A host's newly confirmed ticks into its stream, the end once the match is
// over, and the stream's message if one is due, as the desktop's host
// streams them; started once the match plays.
void keep_stream(web_friend *f)
{
    if (!f->request.hosting || f->stage < friend_playing)
        return;
    lobby_streamer_follow(&f->stream, &session);
    uint8_t out[lobby_message_max];
    send_to_server(out, lobby_streamer_due(&f->stream, f->c.token, clock_ms(), out));
}

// Why the server's side ended, in the desktop's words.
void say_server_end(const web_friend &f)
{
    const lobby_client &c = f.c;
    if (c.status == lobby_no_answer)
        fprintf(stderr, "softcourt: the match server %s did not answer\n", f.request.server);
    else if (c.status == lobby_refused_us)
        fprintf(stderr, "softcourt: the match server refused: %s\n", lobby_refusal_words(c.reason));
    else if (c.status == lobby_gone && c.reason == lobby_room_gone)
        fprintf(stderr, "softcourt: the match server's relay is gone: the room was let go\n");
    else
        fprintf(stderr, "softcourt: the match server's relay is gone: it fell silent\n");
}

// The link told goodbye (when it was started), the room let go and the
// page's socket closed.
void say_goodbyes(web_friend *f)
{
    if (f->stage >= friend_meeting)
        datagram_link_close(&f->link);
    if (f->rtc == rtc_asking || f->rtc == rtc_trying || f->rtc == rtc_found)
        page_rtc_stop();
    uint8_t out[lobby_message_max];
    send_to_server(out, lobby_client_leave(f->c, out));
    page_closes_socket();
}

// The match ends with status: lingered first when the match was played,
// at once otherwise.
void finish(web_friend *f, int status)
{
    f->status = status;
    if (f->stage == friend_playing) {
        f->stage = friend_lingering;
        f->linger_until_us = clock_us() + linger_us;
        return;
    }
    say_goodbyes(f);
    f->stage = friend_done;
}

// Both are in: the match begins, this machine's box played by its keys,
// its pads and its touch buttons, or by the random player.
void start_match(web_friend *f, uint8_t side, uint32_t seed, uint64_t match)
{
    int64_t now = clock_us();
    session_start(&session, side, seed, match, now);
    session.score_lines = stdout;
    session.record = nullptr;
    if (f->request.ticks > 0)
        session_end_at(&session, f->request.ticks);
    net_window_start(&f->w, &session, who, now);
    f->w.loop = f->loop;
    f->w.driver.link = f->t;
    f->w.driver.peer = 0;
    if (f->request.random) {
        random_keys_start(&f->keys, f->request.seed);
        f->w.random = &f->keys;
    }
    key_input_take_pads(&f->w.keys.box, f->loop->pads); // a stick held through the start
    f->stage = friend_playing;
    page_hears(2, "");
}

// While the room waits or the handshake goes on: the page's keys drained,
// Escape stopping the wait.
bool waiting_goes_on(web_friend *f)
{
    if (drain_net_events(f->loop, &f->w.keys))
        f->loop->show_whole = true;
    return !f->w.keys.quit;
}

void step_asking(web_friend *f, bool table_ready)
{
    read_server(f);
    rtc_step(f);
    if (!keep_room(f)) {
        say_server_end(*f);
        finish(f, 1);
        return;
    }
    if (f->c.status != lobby_asking && f->request.hosting && !f->code_told) {
        char code[lobby_code_size + 1] = {};
        memcpy(code, f->c.code, lobby_code_size);
        printf("code %s\n", code);
        fflush(stdout);
        page_hears(0, code);
        f->code_told = true;
    }
    if (!waiting_goes_on(f)) {
        finish(f, 0);
        return;
    }
    if (f->c.status != lobby_introduced || !table_ready)
        return;
    // The relay's datagrams, through the room kept, carry the match.
    datagram_link_start(&f->link, {f, carrier_send, carrier_receive, carrier_now_us},
                        f->request.hosting);
    f->t = datagram_transport(&f->link);
    f->hello_sent = false;
    f->meet_until_us = clock_us() + answer_wait_us;
    f->stage = friend_meeting;
    page_hears(1, "");
}

// The handshake, as net_host_meet and net_join_meet have it, one look at a
// time: a host takes the hello and sends its welcome, one who joins says
// hello once its link is up and takes the welcome.
void step_meeting(web_friend *f)
{
    rtc_step(f);
    if (!keep_room(f)) {
        say_server_end(*f);
        finish(f, 1);
        return;
    }
    if (!waiting_goes_on(f)) {
        finish(f, 0);
        return;
    }
    const transport &t = f->t;
    for (int i = 0; i < messages_per_step && f->stage == friend_meeting; i++) {
        net_event ev;
        t.wait(t.context, t.now_us(t.context), &ev);
        if (ev.kind == net_nothing)
            break;
        if (f->request.hosting) {
            if (!net_take_hello(t, ev, "softcourt"))
                continue;
            uint32_t seed = 0;
            uint64_t match = 0;
            if (!net_draw_match("softcourt", false, &seed, &match)) {
                finish(f, 1);
                return;
            }
            net_send_welcome(t, ev.peer, seed, match);
            start_match(f, 2, seed, match);
            return;
        }
        if (ev.kind == net_connected && !f->hello_sent) {
            net_send_hello(t, 0);
            f->hello_sent = true;
            continue;
        }
        net_packet welcome;
        welcome_answer answer = net_read_welcome(ev, "softcourt", who, &welcome);
        if (answer == welcome_refused) {
            finish(f, 1);
            return;
        }
        if (answer == welcome_given) {
            start_match(f, welcome.box, welcome.seed, welcome.match);
            return;
        }
    }
    if (f->stage == friend_meeting && clock_us() >= f->meet_until_us) {
        fprintf(stderr, "softcourt: %s did not answer within %d s\n", who,
                static_cast<int>(answer_wait_us / 1000000));
        finish(f, 1);
    }
}

// The match's frames that are due, each one step of the driver (what came
// in, the frame, what the session says sent); the room kept between.
void step_playing(web_friend *f)
{
    rtc_step(f);
    if (!keep_room(f)) {
        say_server_end(*f);
        finish(f, 1);
        return;
    }
    keep_stream(f);
    net_driver *d = &f->w.driver;
    for (int i = 0; i < frames_per_step; i++) {
        net_step step = net_driver_step(d);
        if (step.lost || d->gone) {
            fprintf(stderr, "Connection to %s lost\n", who);
            finish(f, 1);
            return;
        }
        if (session_finished(session)) {
            if (session.status == session_disagree) {
                fprintf(stderr, "The two games disagree at tick %d\n", session.disagree_tick);
                finish(f, 1);
                return;
            }
            int32_t end = session.status == session_over ? session.end_tick : session.confirmed;
            // The last line, softcourt_match's own.
            printf("state %016" PRIx64 " at tick %d\n", session_hash_at(&session, end), end);
            fflush(stdout);
            finish(f, 0);
            return;
        }
        if (step.wait_us > 0)
            return;
    }
}

// After the match: what the other side still says is taken and answered
// until everything sent is acknowledged and the server holds the whole
// stream, or a second has passed.
void step_lingering(web_friend *f)
{
    keep_room(f);
    net_driver_pump(&f->w.driver);
    net_driver_send(&f->w.driver);
    keep_stream(f);
    bool settled =
        datagram_link_settled(f->link) && (!f->request.hosting || lobby_streamer_done(f->stream));
    if (!settled && clock_us() < f->linger_until_us)
        return;
    say_goodbyes(f);
    f->stage = friend_done;
}

} // namespace

bool page_socket_send(const uint8_t *bytes, size_t size)
{
    return page_send(bytes, static_cast<int>(size)) != 0;
}

int page_socket_take(uint8_t *into, size_t capacity)
{
    return page_take(into, static_cast<int>(capacity));
}

void web_friend_start(const web_friend_request &r, platform_loop *loop)
{
    web_friend *f = &wf;
    f->request = r;
    f->loop = loop;
    f->code_told = false;
    f->reported = false;
    f->rtc = rtc_off;
    f->path_told = false;
    f->stream = lobby_streamer{};
    f->w.keys = net_keys{};
    f->stage = friend_asking;
    if (!r.hosting && !read_room_code(r.code, f->request.code)) {
        fprintf(stderr, "softcourt: %s is not a room's code\n", r.code);
        finish(f, 1);
        return;
    }
    const char *code = f->request.code;
    uint8_t ask = r.hosting ? lobby_host : strcmp(code, "any") == 0 ? lobby_join_any : lobby_join;
    // A page has no address of its own on a network (the server sees it),
    // and speaks plain datagrams, through the relay.
    lobby_client_start(&f->c, ask, ask == lobby_join ? code : nullptr, lobby_address{}, clock_ms(),
                       lobby_speaks_datagrams);
}

bool web_friend_on()
{
    return wf.stage != friend_off;
}

int web_friend_step(bool table_ready)
{
    web_friend *f = &wf;
    switch (f->stage) {
    case friend_off:
        return -1;
    case friend_done:
        break;
    case friend_asking:
        step_asking(f, table_ready);
        break;
    case friend_meeting:
        step_meeting(f);
        break;
    case friend_playing:
        step_playing(f);
        break;
    case friend_lingering:
        step_lingering(f);
        break;
    }
    if (f->stage != friend_done || f->reported)
        return -1;
    f->reported = true;
    page_hears(3, "");
    return f->status;
}

void web_friend_leave()
{
    web_friend *f = &wf;
    if (f->stage == friend_off || f->stage == friend_done)
        return;
    say_goodbyes(f);
    f->stage = friend_done;
}
