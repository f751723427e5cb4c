// headless.h -- the game's own frames without a window, on a simulated clock: what the headless
// programs are asked to play, and the match they play with the books they keep.
#pragma once

#include <cstdint>
#include <random>

#include "game/game.h"

// What to play.  The match stops after `points` points or `minutes` of
// simulated time, whichever comes first (0: that limit is off), or as soon as
// one rally lasts longer than `rally_limit_s`.
struct headless_options {
    uint32_t seed = 1;           // for srand (and the soak's keys): the same seed plays the same
    int32_t V = step_min;        // every frame's step, a multiple of step_units_per_ms; 0: random
    int32_t points = 0;          // points to play
    int32_t minutes = 0;         // simulated minutes to play
    bool keys = true;            // the soak: random presses of the game's keys for both sides
    int32_t rally_limit_s = 600; // simulated seconds after which a rally counts as stuck
    bool seed_given = false;     // --seed was given (a host shares it; otherwise it draws one)

    // The match's words for playing across the network and for records.
    int32_t ticks = 0;            // stop after this many (confirmed) ticks or frames; 0: no limit
    const char *record = nullptr; // --record FILE
    const char *replay = nullptr; // --replay FILE
    uint16_t host_port = 0;       // --host PORT: wait for one opponent there
    const char *join_host = nullptr; // --join HOST:PORT: the host's name or address
    char join_name[256] = {};        // its copy, without the port
    uint16_t join_port = 0;
    bool join_lan = false; // --join lan: the host that waits longest on this network
    // Through a match server (--server HOST[:PORT]): --host without a port,
    // --join CODE or --join any.
    const char *server = nullptr; // the server's name or address
    char server_name[256] = {};
    uint16_t server_port = 0;
    bool host_server = false; // --host --server: a room of the server's
    char join_code[8] = {};   // --join CODE, in upper case; "any" for the quick match
    char watch_code[8] = {};  // --watch CODE, in upper case: a spectator of that room's match
    bool random_keys = false; // --keys random:SEED: this machine's box at random keys
    uint32_t keys_seed = 0;   //   (otherwise the computer plays it)
    int32_t delay_ms = 0;     // a bad link on this machine's outgoing packets: one-way delay,
    int32_t jitter_ms = 0;    // a further random delay of up to this,
    double loss = 0;          // and this share lost
    bool stats = false;       // --stats: the session's books on standard error at the end
    int32_t sync_test = 0;    // --sync-test N: every tick played again after a rewind of N
};

// A program's command line.  Every program takes --seed N, --step V (the
// game's own steps: whole milliseconds, 15 to 50 of them), --minutes N and
// --rally-limit S; the soak also --step random, --hours N and --no-keys, the
// match --points N, --ticks N, --record FILE, --replay FILE, --host PORT,
// --join HOST:PORT (or --join lan), --keys random:SEED, --delay-ms N, --loss P, --jitter-ms N
// and --stats, and --sync-test N with --ticks N, --seed N and --keys
// random:SEED (both boxes' random players from SEED).  One of the limits must be given (a replay
// needs none).
struct headless_program {
    const char *name;
    const char *usage;
    bool soak;
};
extern const headless_program match_program;
extern const headless_program soak_program;

// Reads the command line; on a bad argument prints one line on standard
// error and returns false.
bool parse_headless_args(int argc, char **argv, const headless_program &program,
                         headless_options *opt);

// Where the simulated clock starts; any value but 0 (0 would read as "no
// point has ended" in point_end_ticks).
constexpr uint32_t headless_start_ticks = 1000;

// A match from its start, both boxes under the computer, and what has been
// counted of it.  A rally runs from a serve (or the opening ball) to the
// point; its strokes are the players' strikes, the serve not counted, and
// the dead ball's after the point neither.
struct headless_match {
    game g;
    frame_target to;       // what each frame draws into and prints to
    std::mt19937 step_rng; // the steps, when they are random
    int64_t frames;
    int64_t simulated_ms;
    int32_t points_won[2];    // index 0 box 1, 1 box 2
    int64_t strokes;          // in all decided rallies
    int32_t longest_rally;    // strokes of the longest decided rally
    int32_t longest_rally_ms; // simulated length of the longest rally, the one in play included
    uint32_t rally_start;     // clock of the serve that began the rally in play
    int32_t rally_strokes;    // strokes so far in the rally in play
    bool stuck;               // a rally passed the rally limit
};

// Sets up the match (srand with the seed, the game's own set-up, box 2 to
// the computer too).  The ballistics table must be loaded.
void headless_start(headless_match *m, const headless_options &opt, frame_target to);

// The step of the next frame: the one asked for, or a random one of the
// game's steps.
int32_t headless_step(headless_match *m, const headless_options &opt);

// The clock reading of the next frame of step V: V / step_units_per_ms ms on.
uint32_t headless_clock(const headless_match &m, int32_t V);

// Plays one frame of step V through the game's frame with both boxes'
// commands, the clock advanced by V / step_units_per_ms ms, and counts what
// it did; report (if given) says what that was.
void headless_frame(headless_match *m, const headless_options &opt, int32_t V,
                    frame_commands commands, frame_report *report);

// Whether the match has come to one of its limits, or stuck.
bool headless_over(const headless_match &m, const headless_options &opt);
