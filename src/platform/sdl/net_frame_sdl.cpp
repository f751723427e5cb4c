// net_frame_sdl.cpp -- a network match's frame in the window, on the desktop and in a web page
// alike: this machine's input, the match drawn, dimmed while the other side is silent, and the
// title that says who is who.
#include <cstdio>
#include <cstring>

#include "platform/sdl/net_window_sdl.h"
#include "platform/sdl/window_title_sdl.h"
#include "render/compose.h"
#include "render/dim.h"
#include "render/screen.h"

namespace
{

// The match as it stands at the newest tick played, dimmed while the other
// side is silent: screen16 keeps the frame as composed.
void show_match(platform_loop *loop, const game &g, bool dim)
{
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

// This machine's box's input for the frame: the events drained into its
// keys, or the random player's keys where one plays it; Escape or the window closed ends the match
// at the tick this machine has reached, on both machines, once each has the other's inputs up to
// it.
uint8_t window_input(void *context, rollback_session *s)
{
    net_window *w = static_cast<net_window *>(context);
    if (drain_net_events(w->loop, &w->keys))
        w->loop->show_whole = true;
    if (w->keys.quit && !w->ending) {
        w->ending = true;
        session_end_at(s, s->tick);
    }
    return w->random ? random_keys_next(w->random, s->tick) : key_input_level(w->keys.box);
}

// The frame played: the match presented, dimmed while the other side is
// silent, a look for gamepads, and the title.
void window_show(void *context, const rollback_session &s, const net_step &, int64_t now_us)
{
    net_window *w = static_cast<net_window *>(context);
    w->dimmed = session_silent_us(s, now_us) > dim_after_us && !session_finished(s);
    show_match(w->loop, s.g, w->dimmed);
    look_for_net_pads(w->loop, &w->keys);
    char title[384];
    if (w->dimmed)
        snprintf(title, sizeof title, "Softcourt: waiting for %s", w->peer);
    else if (s.side == 2)
        snprintf(title, sizeof title, "Softcourt: you are box 2 (near); %s is box 1 (far)",
                 w->peer);
    else
        snprintf(title, sizeof title, "Softcourt: you are box 1 (far); %s is box 2 (near)",
                 w->peer);
    set_net_title(w, title);
}

} // namespace

void set_net_title(net_window *w, const char *title)
{
    if (strcmp(w->title, title) == 0)
        return;
    snprintf(w->title, sizeof w->title, "%s", title);
    set_window_title(w->title);
}

void net_window_start(net_window *w, rollback_session *s, const char *peer, int64_t now_us)
{
    net_driver_start(&w->driver, s, transport{}, -1, peer, {window_input, w}, {window_show, w},
                     now_us);
    w->keys = net_keys{};
    w->peer = peer;
    w->ending = false;
    w->dimmed = false;
    w->random = nullptr;
}

net_step net_window_frame(platform_loop *loop, net_window *w, int64_t now_us)
{
    w->loop = loop;
    return net_driver_frame(&w->driver, now_us);
}
