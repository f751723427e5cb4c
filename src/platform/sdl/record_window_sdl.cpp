// record_window_sdl.cpp -- a local match recorded as it is played in the window, and records
// watched again there at the pace they were played at.
#include "platform/sdl/record_window_sdl.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "game/shared_match.h"
#include "platform/sdl/startup_sdl.h"
#include "platform/sdl/window_title_sdl.h"

uint32_t seed_recorded_match()
{
    uint32_t seed = static_cast<uint32_t>(time(nullptr));
    srand(seed);
    return seed;
}

bool start_local_record(record_writer *w, const char *path, uint32_t seed, const game &g,
                        platform_loop *loop)
{
    // The set-up's clock: game_setup leaves the previous frame 15 ms before it.
    char why[256];
    if (!record_create(w, path, record_local, 0, seed, g.prev_ticks + 15, why, sizeof why)) {
        fprintf(stderr, "softcourt: %s %s\n", path, why);
        return false;
    }
    loop->record = w;
    return true;
}

bool finish_local_record(record_writer *w, const char *path, const game &g)
{
    char why[256];
    if (!record_finish(w, match_hash(g), why, sizeof why)) {
        fprintf(stderr, "softcourt: %s %s\n", path, why);
        return false;
    }
    return true;
}

namespace
{

// A look at the record's next frame without playing it: the clock (ms) it
// was played at.  False at the record's end.
bool next_frame_clock(const record_replay &r, uint32_t *at)
{
    record_cursor peek = r.cursor;
    frame_commands commands;
    return record_next(&peek, at, &commands);
}

// A record's clock that has run this far past its next frame is not caught
// up on: a stalled machine shows the frames as before, late.
constexpr uint32_t catch_up_ms = 100;

// The window answers at least this often while the record's next frame is
// far away.
constexpr uint32_t look_every_ms = 15;

} // namespace

void replay_window_start(replay_window *w, const record_file &f, uint32_t wall_ms)
{
    replay_start(&w->replay, f);
    w->keys = net_keys{};
    w->clock_q = 0;
    w->last_wall = wall_ms;
    uint32_t first = 0;
    if (next_frame_clock(w->replay, &first))
        w->shown_at = first;
}

replay_step_result replay_window_frame(platform_loop *loop, replay_window *w, uint32_t wall_ms)
{
    replay_step_result step{};
    if (drain_net_events(loop, &w->keys))
        loop->show_whole = true;
    uint32_t elapsed = wall_ms - w->last_wall;
    w->last_wall = wall_ms;
    uint32_t speed = w->keys.slow ? 1 : replay_full_speed;
    w->clock_q += uint64_t{elapsed} * speed;

    uint32_t next = 0;
    if (w->keys.quit || !next_frame_clock(w->replay, &next)) {
        step.ended = true;
        return step;
    }
    uint64_t due_q = uint64_t{next - w->shown_at} * replay_full_speed;
    if (w->clock_q > due_q + uint64_t{catch_up_ms} * replay_full_speed)
        w->clock_q = due_q;
    if (w->clock_q >= due_q) {
        replay_step(&w->replay,
                    {loop->pics ? loop->screen16 : nullptr, loop->pics, loop->score_lines},
                    nullptr);
        platform_present(loop);
        step.shown = true;
        w->clock_q -= due_q;
        w->shown_at = next;
        if (!next_frame_clock(w->replay, &next))
            return step; // the next look says the record has ended
        due_q = uint64_t{next - w->shown_at} * replay_full_speed;
    } else if (loop->show_whole) {
        platform_present(loop);
    }
    uint64_t left_q = w->clock_q >= due_q ? 0 : due_q - w->clock_q;
    uint64_t left_ms = (left_q + speed - 1) / speed;
    step.sleep_ms = static_cast<uint32_t>(left_ms < look_every_ms ? left_ms : look_every_ms);
    return step;
}

int play_replay(const char *path, platform_loop *loop, pictures *pics)
{
    static record_file f;
    char why[256];
    if (!record_read(path, &f, why, sizeof why)) {
        fprintf(stderr, "softcourt: %s %s\n", path, why);
        return 1;
    }
    if (!start_game(loop, pics)) {
        record_free(&f);
        return 1;
    }
    if (!table_ready(loop, pics)) {
        record_free(&f);
        return 0;
    }
    char title[320];
    snprintf(title, sizeof title, "Softcourt: replay of %s", path);
    set_window_title(title);

    static replay_window w;
    replay_window_start(&w, f, SDL_GetTicks());
    for (;;) {
        replay_step_result step = replay_window_frame(loop, &w, SDL_GetTicks());
        if (step.ended)
            break;
        SDL_Delay(step.sleep_ms);
    }
    int status = 0;
    if (!w.keys.quit && match_hash(w.replay.g) != f.final_hash) {
        fprintf(stderr, "softcourt: %s plays again to another state than it was recorded in\n",
                path);
        status = 1;
    }
    record_free(&f);
    stop_game(loop, pics);
    return status;
}
