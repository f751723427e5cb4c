// pads.h -- gamepads to the boxes' commands: which pad plays which box, its stick, hat and buttons.
#pragma once

#include <cstdint>

#include "game/game.h"

// Two pads play: the first one found plays box 2 (the near box, the one a
// player has at the start), the second box 1.  Any more are left alone.
constexpr int pad_count = 2;
constexpr int pad_box(int place)
{
    return place == 0 ? 2 : 1;
}

// The left stick's sideways axis runs from -32768 (left) to 32767 (right).
// A stick at rest seldom reads 0: within this much of the centre it holds
// nothing.
constexpr int pad_dead_zone = 8000;

// Buttons 0 to 3 are the four face buttons on the usual pads, whatever
// their letters or symbols; any of them jumps.
constexpr int pad_face_buttons = 4;

// The hat's (the d-pad's, on most pads) bits for left and right, as SDL
// reports them; up and down do nothing.
constexpr uint8_t pad_hat_right = 0x02;
constexpr uint8_t pad_hat_left = 0x08;

// What a pad's buttons beyond the face buttons do.
struct pad_layout {
    int8_t start;      // the Start button: hands the box between the pad and the computer; -1: none
    int8_t dpad_left;  // the d-pad's left and right where they are buttons (a browser's
    int8_t dpad_right; // standard layout); -1: the d-pad is a hat
};

// The layout of a pad with this many buttons.  SDL 1.2 does not say which
// button is Start, so it goes by the count: on the desktop, button 7 on
// pads of 11 buttons (the Xbox layout: A B X Y, the shoulders, Back, Start,
// the Guide button and the stick presses), button 9 on other pads of 10 or
// more (PlayStation pads and most others), and the last one on smaller pads
// that have more than the face buttons.  A browser (standard) gives every
// pad it knows one layout: Start is button 9 and the d-pad buttons 12 to
// 15, left 14 and right 15.
pad_layout pad_layout_for(int buttons, bool standard);

// Which of a pad's controls hold left or right.
constexpr uint8_t pad_by_stick = 1;
constexpr uint8_t pad_by_hat = 2;
constexpr uint8_t pad_by_dpad = 4;

// A place for a pad, and what it holds now.
struct pad {
    bool plays;        // a pad was found for this place
    int device;        // SDL's number for it, which its events carry
    pad_layout layout; // what its buttons do
    uint8_t left;      // the controls that hold it left (pad_by_* bits): box's mov_plus
    uint8_t right;     // and right: mov_minus
    uint8_t faces;     // the face buttons held, bit n for button n: the jump
};

// The places of the pads that play, the first for box 2.
struct pad_set {
    pad places[pad_count];
};

// Gives a pad found by the platform (SDL's number device, with this many
// buttons) the first free place.  Returns the place, or -1 when both are
// taken or the device has no buttons (a laptop's motion sensor shows up as
// a joystick with axes only).  Called by the platform when it finds a pad,
// at the start of play and later when pads arrive.
int add_pad(pad_set *set, int device, int buttons, bool standard);

// One event of a pad, as the platform reads it.
enum pad_input_kind : uint8_t { pad_axis, pad_hat, pad_button_down, pad_button_up };
struct pad_input {
    pad_input_kind kind;
    int device; // SDL's number for the pad
    int index;  // the axis, hat or button
    int value;  // an axis's position, -32768..32767; a hat's bits
};

// What one event of a pad came to: the pad's place (-1 for a pad without
// one, or an event that means nothing to the game: another axis or hat, a
// button without a use), and whether it was a press of Start.
struct pad_change {
    int place;
    bool start;
};

// Follows one event of a pad into what its place holds: left and right (the
// stick beyond its dead zone, the hat, the d-pad's buttons) and the face
// buttons.  Called by pad_event and, in a network match, by the window's
// event drain, for every pad event in the order they came.
pad_change pad_follow(pad_set *set, pad_input in);

// What a pad holds now, as the box's commands: left is command_plus, as
// keypad 1 or X; right command_minus; any face button command_jump.
uint8_t pad_holds(const pad &p);

// Handles one event of a pad: left and right crawl the pad's box as keypad
// 1 and 3 or X and V do, any face button jumps (held longer, higher), each
// beside the box's keys: a command lasts while either the keys or the pad
// hold it.  Start hands the box between the pad and the computer, as I and
// U do; while paused it hands nothing over and the call returns true: the
// caller resumes the game.  While paused the pad's commands are followed as
// the keys' are, so that what is let go meanwhile is not held when play
// goes on.  Events of pads without a place do nothing.  Called by the
// platform's event drain for every pad event, in the order they came.
bool pad_event(game *g, pad_set *set, pad_input in, bool paused);

// Gives each box with a pad what its pad holds now (hold_pad): after pads
// were found holding something.  Called by the window's frame after
// look_for_pads found a pad.
void hold_pads(game *g, const pad_set &set);
