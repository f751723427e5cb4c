// game.h -- the state of a match, and one frame of it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "game/dice.h"
#include "physics/world.h"

struct pictures;

// One box's command for one frame, a byte.  The low three bits are what the
// box is commanded (its flags' values), the next the computer as a level,
// and the high four which of its flags the command writes: the local game
// writes a flag only when a key or pad changes it, so a box handed back
// from the computer keeps what the computer last wrote until then.  The
// first four bits alone are a network match's input for a box.
constexpr uint8_t command_plus = 1;        // mov_plus: towards +x, the lower left
constexpr uint8_t command_minus = 2;       // mov_minus: towards -x, the upper right
constexpr uint8_t command_jump = 4;        // jump_cmd, and jump_key for the shared jump
constexpr uint8_t command_cpu = 8;         // the computer plays the box from this frame on
constexpr uint8_t command_wrote_plus = 16; // mov_plus is written from command_plus
constexpr uint8_t command_wrote_minus = 32;
constexpr uint8_t command_wrote_jump = 64; // jump_cmd is written from command_jump
constexpr uint8_t command_wrote_key = 128; // jump_key is written from command_jump
constexpr int command_wrote_shift = 4;     // plus, minus and jump's written bits over their own

// What the local game's keys and gamepads hold and did since the last
// frame, the loop's and not the match's: the keys' side of the commands.
struct key_hands {
    uint8_t keys[2];      // what box 1's and box 2's keys hold (command_plus, _minus, _jump)
    uint8_t pads[2];      // the same for their gamepads
    uint8_t written[2];   // the commands a key or pad wrote since the last frame
    uint8_t hand_over[2]; // U, I or Start asked to hand the box over since the last frame
};

extern const char *const score_names[5]; // "0", "15", "30", "40", "A"

// The rally as the match keeps it between frames: the globals of
// physics/world.h (service, tgt_x, hitting_box, prev_hb, ball_jump), which
// the physics reads and writes while a frame runs.  game_frame loads them
// from here at its start and stores them back at its end.
struct rally_state {
    int32_t service;
    int32_t tgt_x;
    uint8_t hitting_box;
    uint8_t prev_hb;
    uint8_t ball_jump;
    uint8_t spare[5] = {}; // no padding (see match_state): the dice after it start on 8 bytes
};

// Everything the match is, and nothing else: what a rollback puts back and
// what the two machines of a network match compare.  A snapshot is a copy by
// assignment; the fingerprint (match_hash) is taken over its bytes, so the
// record has no padding (the spare bytes of its records are always 0) and
// its ball no picture.
struct match_state {
    box box1; // negative z, the computer's at start-up
    box box2; // positive z, the keyboard's at start-up
    struct ball ball;
    score sc;
    uint32_t point_end_ticks; // now of the frame that decided the last point; 0 in a rally
    uint32_t prev_ticks;      // now of the previous frame
    rally_state rally;        // the rally globals between frames
    match_dice dice;          // the match's random draws: rand() unless a network match's own
};

// Everything the frame loop keeps from one frame to the next, apart from the
// pictures and the pixel buffers: the match, and the loop's own flags.
struct game : match_state {
    uint8_t quit;        // Escape or a close request: leave after this frame
    uint8_t slow_motion; // D is held
    key_hands hands;     // what the local keys and pads told the boxes (game/keyboard.h)
};

// Both boxes' commands for one frame: box[0] is box 1's.  Filled by the
// local keys and pads (keys_commands), a network match's inputs
// (network_command, game/shared_match.h) and a record alike.
struct frame_commands {
    uint8_t box[2];
};

// Smallest and largest time step of a frame (15 and 50 ms).
constexpr int32_t step_min = 990;
constexpr int32_t step_max = 3300;

// The time step of a frame whose clock reads now, from the previous frame's:
// step_units_per_ms a millisecond, before the cap.  Below step_min the frame must wait.
inline int32_t time_step(uint32_t now, uint32_t prev_ticks)
{
    uint32_t ms = now - prev_ticks;
    if (ms > 1000) // a long stall is capped anyway; keep the product in range
        ms = 1000;
    return static_cast<int32_t>(ms) * step_units_per_ms;
}

// Sets up a new match: score, the two boxes (two draws of dice: rand() unless
// told otherwise), the ball and its opening stroke from box 2, with the clock
// at ticks, so that a frame may run at once.  The ballistics table must be
// loaded.
void game_setup(game *g, uint32_t ticks, match_dice dice = {});

// All of game_setup but the opening stroke, which alone needs the table: the
// match as its first picture shows it (a web page shows it before the table
// is in).
void game_place(game *g, uint32_t ticks, match_dice dice = {});

// Where a frame draws, and where the line after a point goes.
struct frame_target {
    uint16_t *screen16;   // the 150 by 120 back buffer; null: nothing is drawn
    const pictures *pics; // what the frame is drawn with; needed with screen16
    FILE *score_lines;    // the score line after each point; null: not printed
};

// What one frame did.
struct frame_report {
    int32_t V;           // the time step it advanced the game by; 0: too early, it did nothing
    frame_events events; // serve, bounce, stroke, point
    char score_line[32]; // the line for the point it decided ("15 - 0\t0 - 0\t0 - 0\n"), or ""
};

// Whole milliseconds to wait before a frame can run at clock reading now: 0
// once 15 ms have passed since the previous frame.  Called by a frame loop
// that waits by sleeping.
uint32_t frame_wait_ms(const game &g, uint32_t now);

// Milliseconds to rest after a frame has been shown: 5, and 100 more while
// D is held (slow motion).
uint32_t frame_rest_ms(const game &g);

// Milliseconds to sleep after a frame has been shown, at clock reading now:
// the rest, or as long as the next frame must wait, whichever is longer.
// One sleep a frame instead of the rest and then the wait: the processor is
// woken once.  Called by the window's frame loop.
uint32_t frame_sleep_ms(const game &g, uint32_t now);

// One frame of the game at clock reading now (milliseconds, as the previous
// frame's), with both boxes' commands for it: the time step from the
// previous frame, capped at 50 ms; the commands given to the boxes; the
// serve, the ball's flight, the control step and the computer players, box
// motion, collisions, the court limits and the point, in that order; then the
// picture into the back buffer.  The score line after a point is printed to
// to.score_lines and kept in the report.  A frame less than 15 ms after the
// previous one does nothing, commands and all (report->V is 0).  report may
// be null.
//
// Called by every frame loop: the game's window (after draining the events,
// before presenting), the headless match and the soak, and the tests.
void game_frame(game *g, uint32_t now, frame_commands commands, frame_target to,
                frame_report *report);

// Gives the boxes their commands: the flags each writes, and the hand-over
// where its computer level differs from the box's.  Called by game_frame
// first in a frame that runs.
void apply_commands(game *g, frame_commands commands);
