// watch_window_sdl.cpp -- a spectator's window: the match followed from the server's stream,
// drawn and heard as it plays.
#include "platform/sdl/watch_window_sdl.h"

#include <SDL.h>

#include <cstdio>

#include "audio/mixer.h"
#include "game/shared_match.h"
#include "platform/enet/server_watch.h"
#include "platform/sdl/net_keys_sdl.h"
#include "platform/sdl/startup_sdl.h"
#include "platform/sdl/window_title_sdl.h"
#include "render/compose.h"

namespace
{

// A frame of the window every 15 ms at most; while catching up, at most
// this many ticks a frame, so that the window answers meanwhile.
constexpr int64_t frame_us = 15000;
constexpr int ticks_per_frame = 400;

} // namespace

int play_watch(const game_args &args, platform_loop *loop, pictures *pics)
{
    char why[256];
    static watch_side side;
    if (!watch_open(&side, args.server, args.server_port, args.watch_code, why, sizeof why)) {
        fprintf(stderr, "softcourt: cannot reach the match server %s:%u: %s\n", args.server,
                args.server_port, why);
        return 1;
    }
    bool started = start_game(loop, pics);
    if (!started || !table_ready(loop, pics)) {
        watch_close(&side);
        return started ? 0 : 1;
    }
    // Asked from here: the table may have taken a while.
    lobby_watcher_start(&side.w, args.watch_code, watch_clock_us() / 1000);
    char title[64];
    snprintf(title, sizeof title, "Softcourt: watching %s", args.watch_code);
    set_window_title(title);
    static game g;
    place_match(&g);
    compose_frame(loop->screen16, pics, &g.sc, g.box1, g.box2, g.ball);
    platform_present(loop);

    const lobby_watcher &w = side.w;
    bool set_up = false, stopped = false;
    net_keys keys{};
    for (;;) {
        int64_t frame_start = watch_clock_us();
        if (drain_net_events(loop, &keys))
            loop->show_whole = true;
        if (keys.quit) {
            stopped = true;
            break;
        }
        bool on = watch_upkeep(&side);
        if (w.seeded && !set_up) {
            shared_match_setup(&g, w.seed);
            set_up = true;
        }
        // The ticks due; those of a backlog played at once are not heard,
        // so that catching up is not a din.
        int played = 0;
        uint8_t in1, in2;
        while (set_up && played < ticks_per_frame &&
               lobby_watcher_next(&side.w, watch_clock_us(), &in1, &in2)) {
            held_starts held{};
            hold_sound_starts(&held);
            frame_report r;
            shared_tick(&g, in1, in2, &r);
            hold_sound_starts(nullptr);
            bool paced = w.status == watch_following && w.have - w.played <= watch_behind_ticks;
            if (paced && held.started)
                start_held(held, held.started);
            if (r.score_line[0] && loop->score_lines) {
                fputs(r.score_line, loop->score_lines);
                fflush(loop->score_lines);
            }
            played++;
        }
        if (played > 0 || loop->show_whole) {
            compose_frame(loop->screen16, pics, &g.sc, g.box1, g.box2, g.ball);
            platform_present(loop);
        }
        if (lobby_watcher_finished(w) || !on)
            break;
        int64_t left = frame_us - (watch_clock_us() - frame_start);
        if (left > 0)
            watch_wait(&side, left);
    }
    int status = 0;
    if (!stopped && w.status != watch_ended) {
        say_watch_end("softcourt", args.server, args.server_port, w);
        status = 1;
    } else if (!stopped && match_hash(g) != w.end_hash) {
        fprintf(stderr, "softcourt: the match as watched ends in another state than the "
                        "players'\n");
        status = 1;
    }
    watch_close(&side);
    stop_game(loop, pics);
    return status;
}
