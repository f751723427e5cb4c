// present_sdl.cpp -- the back buffer into the video surface, and the flip.
#include "render/present_sdl.h"

#include <SDL.h>

#include "render/screen.h"

// The surface is written without locking it and whatever pixel format it
// reports: the window surfaces of the X11 and dummy drivers need no lock and
// keep blue, green and red in bytes 0, 1 and 2 of a 32-bit pixel.
void present(SDL_Surface *surface, const uint16_t *screen16, uint16_t *screen_scaled)
{
    scale(screen16, screen_scaled, screen_h, screen_w, screen_scale);
    surf_array_o({static_cast<uint8_t *>(surface->pixels), surface->pitch}, screen_scaled,
                 window_w, window_h);
    SDL_Flip(surface);
}
