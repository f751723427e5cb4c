// present_sdl.cpp -- the back buffer into the video surface, and the flip.
#include "render/present_sdl.h"

#include <SDL.h>

#include "render/screen.h"

// The game's surfaces keep blue, green and red in bytes 0, 1 and 2 of a
// 32-bit pixel, as presentation writes them; a web page's canvas keeps red
// first.  There the two are swapped once the frame is in.
static void red_first(surface_view surface)
{
    for (int r = 0; r < window_h; r++) {
        uint8_t *p = surface.pixels + r * surface.pitch;
        for (int c = 0; c < window_w; c++, p += 4) {
            uint8_t blue = p[0];
            p[0] = p[2];
            p[2] = blue;
        }
    }
}

// The window surfaces of the X11 and dummy drivers need no lock; a web
// page's has its pixels only while locked, and shows them when unlocked.
void present(SDL_Surface *surface, const uint16_t *screen16, uint16_t *screen_scaled)
{
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) < 0)
        return;
    scale(screen16, screen_scaled, screen_h, screen_w, screen_scale);
    surface_view view = {static_cast<uint8_t *>(surface->pixels), surface->pitch};
    surf_array_o(view, screen_scaled, window_w, window_h);
    if (surface->format->Rmask == 0x000000ff && surface->format->Bmask == 0x00ff0000)
        red_first(view);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    SDL_Flip(surface);
}
