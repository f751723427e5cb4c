// pad_devices_web_sdl.cpp -- a browser's gamepads, as emscripten's SDL reads them from
// navigator.getGamepads.
#include <SDL.h>
#include <emscripten.h>

#include "platform/sdl/pads_sdl.h"

// Emscripten's SDL reads the gamepads only if SDL was started with its
// joysticks, and starting a subsystem later does nothing there: the flag is
// set in its own record.  A browser shows a page a gamepad only after one
// of its buttons has been pressed while the page was shown: the looks once a
// second find it then.
bool start_pad_devices()
{
    EM_ASM({ SDL.initFlags |= 0x200; }); // SDL_INIT_JOYSTICK
    return true;
}

// A browser that knows a pad gives it its standard layout (its buttons in a
// fixed order, the d-pad among them) and says so; an unknown pad keeps the
// system's numbers.
bool standard_pad_layout(int device)
{
    return EM_ASM_INT(
               {
                   var pads = navigator.getGamepads ? navigator.getGamepads() : [];
                   var pad = pads[$0];
                   return pad && pad.mapping == 'standard' ? 1 : 0;
               },
               device) != 0;
}
