// record_window_sdl.h -- records in the window: a local match written down as it is played, and any
// record watched again, with its pictures and sounds.
#pragma once

#include <cstdint>

#include "game/game.h"
#include "platform/sdl/frame_sdl.h"
#include "platform/sdl/net_keys_sdl.h"
#include "record/record.h"
#include "record/replay.h"

struct pictures;

// Seeds the C library's generator, which the match draws from, with a seed
// the record keeps, and returns it.  Called by SDL_main for --record, right
// before set_up_match.
uint32_t seed_recorded_match();

// Starts the record of the local match just set up in g with that seed:
// the header, and the loop's frames write each frame's clock and the keys
// before it from now on.  False after one line on standard error naming the
// file and why.  Called by SDL_main for --record, before the first frame.
bool start_local_record(record_writer *w, const char *path, uint32_t seed, const game &g,
                        platform_loop *loop);

// Writes the end of the record, with the fingerprint of the match g after
// its last frame.  False after one line on standard error.  Called by
// SDL_main after the last frame of a recorded match.
bool finish_local_record(record_writer *w, const char *path, const game &g);

// A replay's pace: how much faster the record's clock runs than the wall's
// while D is not held, in quarters.  Held, D shows the record at a quarter
// of its speed.
constexpr uint32_t replay_full_speed = 4;

// What the window keeps of a record watched again.
struct replay_window {
    record_replay replay;
    net_keys keys;      // D and Escape; the other keys do nothing in a replay
    uint32_t shown_at;  // the record's clock (ms) at the frame shown last, or at the first
    uint64_t clock_q;   // how far the record's clock has run since, in quarters of a ms
    uint32_t last_wall; // the wall clock (ms) at the previous call
};

// What one call of replay_window_frame did.
struct replay_step_result {
    bool shown;        // a frame of the record was played and shown
    bool ended;        // the record has no more frames, or the player stopped it
    uint32_t sleep_ms; // how long the caller may sleep before it calls again
};

// Starts watching a record read and found sound: the match it starts from,
// the record's clock standing at its first frame, which is shown at once;
// wall_ms is the wall clock.  Called by play_replay, and by tests with a
// clock of their own.
void replay_window_start(replay_window *w, const record_file &f, uint32_t wall_ms);

// One look at a record watched in the window, at wall clock reading
// wall_ms: the events drained (Escape or a close request ends the replay,
// D held slows it to a quarter of its speed); the record's clock moved on
// by the time since the previous call; and when it has come to the next
// frame's time (a local match's frames at the clocks they were played at,
// a network match's ticks every 15 ms), that frame played through the
// game's own frame, its sounds and score lines as when it was played, and
// presented.  A record's clock that falls far behind (a stalled machine)
// is not caught up frame after frame: it goes on from the frame shown.
replay_step_result replay_window_frame(platform_loop *loop, replay_window *w, uint32_t wall_ms);

// Plays a record again in the window (--replay): the record read and checked
// first, then the window and the table, and its frames until its end or
// until the player stops it.  Returns the exit status: 0, or 1 after one
// line on standard error naming the file and why when the record is refused
// or plays again to another state than it was recorded in, or start-up
// fails.  Called by SDL_main.
int play_replay(const char *path, platform_loop *loop, pictures *pics);
