// watch_match.cpp -- a match under way followed as a spectator, without a window.
#include "headless/watch_match.h"

#include <cstdio>

#include "game/shared_match.h"
#include "headless/net_match.h"
#include "platform/enet/server_watch.h"

namespace
{

// Ticks played between two looks at the server while catching up, so that
// what arrives is acknowledged as it comes.
constexpr int ticks_per_look = 2000;

// The longest wait for the server between two looks (µs).
constexpr int64_t look_every_us = 5000;

} // namespace

int run_watch(const headless_options &opt)
{
    char why[256];
    static watch_side side;
    if (!watch_open(&side, opt.server, opt.server_port, opt.watch_code, why, sizeof why)) {
        fprintf(stderr, "softcourt_match: cannot reach the match server %s:%u: %s\n", opt.server,
                opt.server_port, why);
        return 1;
    }
    static game g;
    bool set_up = false;
    const lobby_watcher &w = side.w;
    for (;;) {
        bool on = watch_upkeep(&side);
        if (w.seeded && !set_up) {
            shared_match_setup(&g, w.seed);
            set_up = true;
        }
        uint8_t in1, in2;
        for (int n = 0; set_up && n < ticks_per_look &&
                        lobby_watcher_next(&side.w, watch_clock_us(), &in1, &in2);
             n++) {
            frame_report r;
            shared_tick(&g, in1, in2, &r);
            if (r.score_line[0])
                fputs(r.score_line, stdout);
        }
        if (lobby_watcher_finished(w) || !on)
            break;
        watch_wait(&side, look_every_us);
    }
    fflush(stdout);
    int status = 1;
    if (w.status != watch_ended || !set_up) {
        say_watch_end("softcourt_match", opt.server, opt.server_port, w);
    } else if (match_hash(g) != w.end_hash) {
        fprintf(stderr, "softcourt_match: the match as watched ends in another state than the "
                        "players'\n");
    } else {
        print_state_line(match_hash(g), w.end);
        status = 0;
    }
    watch_close(&side);
    return status;
}
