// pads_sdl.h -- SDL's joysticks: finding the gamepads, and their events for the pads' mapping.
#pragma once

#include <cstdint>

#include "game/pads.h"

union SDL_Event;

// Where the looking for pads stands.
struct pad_search {
    bool started;       // SDL's joysticks are started (or could not be: none are looked for)
    bool failed;        // they could not be
    uint32_t next_ms;   // SDL's clock reading (ms) of the next look
    uint32_t looked_at; // the devices (SDL's numbers 0 to 31) opened or passed over for good
};

// How often the game looks for pads that arrived since the last look (ms).
constexpr uint32_t pad_look_ms = 1000;

// Looks for gamepads once its time has come, at SDL's clock reading now:
// the first look starts SDL's joysticks, which finds the pads connected
// before the game started; later looks, once a second, open the pads the
// runtime reports since (SDL 1.2 reports none, SDL 2's library for SDL 1.2
// programs and a browser do).  Each device is opened once and given a
// place (add_pad); a device with no buttons is passed over.  What a pad
// holds as it is found (but Start) is in its place at once, as if just
// pressed.  Returns whether a pad was given a place: the caller then hands
// what the pads hold to the boxes (hold_pads).  Called by platform_frame
// after a frame, and while paused, and by a network match's frames: never
// before the first frame is shown, which starting the joysticks would hold
// up.
bool look_for_pads(pad_search *search, pad_set *pads, uint32_t now);

// The pad event an SDL event holds: true, with in filled, for a joystick's
// axis or hat motion or a button pressed or released.
bool pad_input_of(const SDL_Event &event, pad_input *in);

// Starts SDL's joysticks, each platform its own way (the desktop's
// subsystem; a browser's gamepads, which emscripten's SDL reads from
// navigator.getGamepads).  Returns false if it cannot.  Called by
// look_for_pads the first time.
bool start_pad_devices();

// Whether the pad SDL numbers device has a browser's standard layout (see
// pad_layout_for); never on the desktop.
bool standard_pad_layout(int device);
