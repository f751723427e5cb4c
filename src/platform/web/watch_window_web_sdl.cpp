// watch_window_web_sdl.cpp -- a spectator in a web page: the match server's stream over the
// page's WebSocket, the match played from it at the browser's frames, drawn and heard as the
// window's spectator draws and hears it.
#include "platform/web/watch_window_web_sdl.h"

#include <emscripten.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "audio/mixer.h"
#include "command_line/args.h"
#include "game/shared_match.h"
#include "lobby/watch.h"
#include "platform/sdl/net_keys_sdl.h"
#include "platform/sdl/startup_sdl.h"
#include "platform/sdl/window_title_sdl.h"
#include "platform/web/net_window_web_sdl.h"
#include "render/compose.h"

namespace
{

// Tells the page how watching stands: 2 the match is followed, 3 it has
// ended, 4 the player stopped watching (Escape).
EM_JS(void, spectator_hears, (int what), { Module.onFriend(what, ""); });
EM_JS(void, spectator_closes_socket, (), { Module.netClose(); });

constexpr int messages_per_step = 64; // a flood cannot hold a frame up
// While catching up, at most this many ticks a frame, as in the window, so
// that the page answers meanwhile.
constexpr int ticks_per_frame = 400;

enum spectator_stage {
    spectator_off,
    spectator_waiting,   // for the table
    spectator_following, // the server asked, the stream followed and played
    spectator_done,
};

struct web_watch {
    spectator_stage stage;
    char code[8];
    char server[256]; // HOST:PORT, for the line of a server that does not answer
    platform_loop *loop;
    pictures *pics;
    lobby_watcher w;
    bool set_up; // the match set up from the stream's seed
    bool told;   // the page told that the match is followed
    net_keys keys;
    bool stopped;  // by Escape, before the match's end
    int status;    // to end with
    bool reported; // the status handed to the page's frame
};
web_watch ww;
game watched;

int64_t clock_us()
{
    return static_cast<int64_t>(emscripten_get_now() * 1000.0);
}

void send_to_server(const uint8_t *bytes, size_t size)
{
    if (size > 0)
        page_socket_send(bytes, size);
}

// The seat given back, the page's socket closed, and the end's status kept.
void finish(web_watch *s, int status)
{
    uint8_t out[lobby_message_max];
    if (s->stage == spectator_following)
        send_to_server(out, lobby_watcher_leave(s->w, out));
    spectator_closes_socket();
    s->status = status;
    s->stage = spectator_done;
}

void show(web_watch *s)
{
    compose_frame(s->loop->screen16, s->pics, &watched.sc, watched.box1, watched.box2,
                  watched.ball);
    platform_present(s->loop);
}

// The server asked from here, once the table is in: it may have taken a
// while.  The court shows the match as it opens until the stream begins.
void begin(web_watch *s)
{
    lobby_watcher_start(&s->w, s->code, clock_us() / 1000);
    place_match(&watched);
    s->loop->show_whole = true;
    show(s);
    s->stage = spectator_following;
}

// The end: the match's own, its last line the players' (and its state
// theirs), or the one line that says why it ended otherwise.
void end_watch(web_watch *s)
{
    const lobby_watcher &w = s->w;
    if (w.status != watch_ended || !s->set_up) {
        char words[400];
        lobby_watch_end_words(w, s->server, words, sizeof words);
        fprintf(stderr, "softcourt: %s\n", words);
        finish(s, 1);
    } else if (match_hash(watched) != w.end_hash) {
        fprintf(stderr, "softcourt: the match as watched ends in another state than the "
                        "players'\n");
        finish(s, 1);
    } else {
        printf("state %016" PRIx64 " at tick %d\n", match_hash(watched), w.end);
        fflush(stdout);
        finish(s, 0);
    }
}

void step_following(web_watch *s)
{
    if (drain_net_events(s->loop, &s->keys))
        s->loop->show_whole = true;
    if (s->keys.quit) {
        s->stopped = true; // Escape stops watching; no other key does anything
        finish(s, 0);
        return;
    }
    lobby_watcher *w = &s->w;
    int64_t now_ms = clock_us() / 1000;
    uint8_t b[lobby_message_max];
    for (int i = 0; i < messages_per_step; i++) {
        int n = page_socket_take(b, sizeof b);
        if (n == 0)
            break;
        if (n > 0)
            lobby_watcher_read(w, b, static_cast<size_t>(n), now_ms);
    }
    send_to_server(b, lobby_watcher_due(w, now_ms, b));
    if (!s->told && w->number != lobby_no_spectator) {
        s->told = true;
        spectator_hears(2);
        char title[64];
        snprintf(title, sizeof title, "Softcourt: watching %s", s->code);
        set_window_title(title);
    }
    if (w->seeded && !s->set_up) {
        shared_match_setup(&watched, w->seed);
        s->set_up = true;
    }
    // The ticks due; those of a backlog played at once are not heard, so
    // that catching up is not a din.
    int played = 0;
    uint8_t in1, in2;
    while (s->set_up && played < ticks_per_frame && lobby_watcher_next(w, clock_us(), &in1, &in2)) {
        held_starts held{};
        hold_sound_starts(&held);
        frame_report r;
        shared_tick(&watched, in1, in2, &r);
        hold_sound_starts(nullptr);
        bool paced = w->status == watch_following && w->have - w->played <= watch_behind_ticks;
        if (paced && held.started)
            start_held(held, held.started);
        if (r.score_line[0]) {
            fputs(r.score_line, stdout);
            fflush(stdout);
        }
        played++;
    }
    if (played > 0 || s->loop->show_whole)
        show(s);
    if (lobby_watcher_finished(*w) || !lobby_watcher_on(*w))
        end_watch(s);
}

} // namespace

void web_watch_start(const char *code, const char *server, platform_loop *loop, pictures *pics)
{
    web_watch *s = &ww;
    s->loop = loop;
    s->pics = pics;
    s->set_up = false;
    s->told = false;
    s->stopped = false;
    s->reported = false;
    s->keys = net_keys{};
    snprintf(s->server, sizeof s->server, "%s", server);
    s->stage = spectator_waiting;
    if (!read_room_code(code, s->code) || strcmp(s->code, "any") == 0) {
        fprintf(stderr, "softcourt: %s is not a room's code\n", code);
        finish(s, 1);
    }
}

bool web_watch_on()
{
    return ww.stage != spectator_off;
}

int web_watch_step(bool table_ready)
{
    web_watch *s = &ww;
    switch (s->stage) {
    case spectator_off:
        return -1;
    case spectator_waiting:
        if (table_ready)
            begin(s);
        break;
    case spectator_following:
        step_following(s);
        break;
    case spectator_done:
        break;
    }
    if (s->stage != spectator_done || s->reported)
        return -1;
    s->reported = true;
    spectator_hears(s->stopped ? 4 : 3);
    return s->status;
}

void web_watch_leave()
{
    web_watch *s = &ww;
    if (s->stage == spectator_off || s->stage == spectator_done)
        return;
    finish(s, 0);
}
