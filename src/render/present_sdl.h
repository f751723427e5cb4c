// present_sdl.h -- showing the back buffer in the window, the only writer of the video surface.
#pragma once

#include <cstdint>

struct SDL_Surface;

// The last step of every frame: enlarge screen16 into screen_scaled, convert
// that into the video surface, flip.  Called by the frame loop after the
// frame has been composed.
void present(SDL_Surface *surface, const uint16_t *screen16, uint16_t *screen_scaled);
