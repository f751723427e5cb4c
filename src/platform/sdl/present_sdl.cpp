// present_sdl.cpp -- the back buffer into the video surface, and to the display.
#include "platform/sdl/present_sdl.h"

#include <SDL.h>

#include "render/screen.h"

// The window surfaces of the X11 and dummy drivers keep blue, green and red
// in bytes 0, 1 and 2 of a 32-bit pixel, as presentation writes them, and
// need no lock.  Neither driver, in SDL 1.2 or in SDL 2's library for SDL
// 1.2 programs, gives the window a double-buffered surface in video memory:
// their surfaces are in the program's memory, and the display is sent what
// it is told.  A web page's canvas keeps red first, has its pixels only
// while locked, and shows them all when unlocked.

bool flips_buffers(const SDL_Surface *surface)
{
    return (surface->flags & SDL_HWSURFACE) && (surface->flags & SDL_DOUBLEBUF);
}

bool keeps_red_first(const SDL_Surface *surface)
{
    return surface->format->Rmask == 0x000000ff && surface->format->Bmask == 0x00ff0000;
}

// Where the picture lies in the surface the window has now.
static screen_place surface_place(const SDL_Surface *surface)
{
    return place_screen(surface->w, surface->h);
}

// Red and blue swapped in every pixel of the surface, once the frame is in.
static void red_first(surface_view surface, screen_place place)
{
    for (int r = 0; r < place.h; r++) {
        uint8_t *p = surface.pixels + r * surface.pitch;
        for (int c = 0; c < place.w; c++, p += 4) {
            uint8_t blue = p[0];
            p[0] = p[2];
            p[2] = blue;
        }
    }
}

// In the window a plain start opens, the picture is enlarged into
// screen_scaled and converted from there.  At any other size there is no
// room for that in screen_scaled: the picture goes straight into the surface
// (the same bytes), the margins black around it.
void present(SDL_Surface *surface, const uint16_t *screen16, uint16_t *screen_scaled)
{
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) < 0)
        return;
    screen_place place = surface_place(surface);
    surface_view view = {static_cast<uint8_t *>(surface->pixels), surface->pitch};
    if (place.factor == screen_scale && place.w == window_w && place.h == window_h) {
        scale(screen16, screen_scaled, screen_h, screen_w, screen_scale);
        surf_array_o(view, screen_scaled, window_w, window_h);
    } else {
        black_margins(view, place);
        scale_rect_o(view, place, screen16, {0, 0, screen_w, screen_h});
    }
    if (keeps_red_first(surface))
        red_first(view, place);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    SDL_Flip(surface);
}

// A surface in video memory that is not double-buffered (a frame buffer
// device's, say) is written as it is shown, and locked meanwhile where SDL
// says it must be.  A frame in which nothing moved costs the display
// nothing: it is not told anything.  A whole frame sends the whole surface,
// margins and all.
void present_partial(SDL_Surface *surface, const uint16_t *screen16, uint16_t *shown16, bool whole)
{
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) < 0)
        return; // shown16 stays as it was: the next frame sends these changes too
    screen_place place = surface_place(surface);
    screen_changes changes = present_changes(
        {static_cast<uint8_t *>(surface->pixels), surface->pitch}, place, screen16, shown16, whole);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    if (changes.count == 0)
        return;
    if (whole) {
        SDL_UpdateRect(surface, 0, 0, static_cast<Uint32>(place.w), static_cast<Uint32>(place.h));
        return;
    }
    SDL_Rect rects[max_changed_rects];
    int f = place.factor;
    for (int i = 0; i < changes.count; i++) {
        screen_rect r = changes.rects[i];
        rects[i].x = static_cast<Sint16>(place.x + r.x * f);
        rects[i].y = static_cast<Sint16>(place.y + r.y * f);
        rects[i].w = static_cast<Uint16>(r.w * f);
        rects[i].h = static_cast<Uint16>(r.h * f);
    }
    SDL_UpdateRects(surface, changes.count, rects);
}
