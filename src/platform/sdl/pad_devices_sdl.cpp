// pad_devices_sdl.cpp -- the desktop's joysticks: SDL's subsystem, started when the game looks for
// pads.
#include <SDL.h>

#include "assets/quiet_stderr.h"
#include "platform/sdl/pads_sdl.h"

// Started after the first frame, not with video and audio: it searches the
// system's devices, which the first picture need not wait for.  Joystick
// events are on from the start; asking for them (SDL_JoystickEventState)
// would throw away every event waiting in SDL 1.2's queue.
bool start_pad_devices()
{
    held_stderr held = silence_stderr();
    int started = SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    restore_stderr(held);
    if (started < 0)
        return false;
    return true;
}

// SDL 1.2 numbers a pad's buttons as the system does; nothing says which is
// which (pad_layout_for guesses Start from their count).
bool standard_pad_layout(int)
{
    return false;
}
