// present_sdl.h -- showing the back buffer in the window, the only writer of the video surface.
#pragma once

#include <cstdint>

struct SDL_Surface;

// Whether the surface is a real double-buffered one in video memory: a flip
// swaps its buffers, so what is drawn into it lands on the frame before
// last, and every frame must be presented whole.
bool flips_buffers(const SDL_Surface *surface);

// Whether the surface keeps red in a pixel's first byte (a web page's
// canvas): only present writes such a surface, swapping red and blue.
bool keeps_red_first(const SDL_Surface *surface);

// The last step of every frame on a surface that flips_buffers or
// keeps_red_first: enlarge screen16 into screen_scaled, convert that into the
// video surface, flip.  A surface of another size than 600 by 480 gets the
// picture at the largest whole factor that fits, centred, the margins black
// (place_screen), enlarged and converted straight into it.
// Called by the frame loop after the frame has been composed.
void present(SDL_Surface *surface, const uint16_t *screen16, uint16_t *screen_scaled);

// The last step of every frame on any other surface: only what differs from
// shown16, the frame the window shows, is enlarged and converted into the
// surface and sent to the display; all of it, the black margins too, when
// whole is set (the first frame, after the window was exposed, and after it
// changed size).  The picture lies where place_screen puts it in a surface
// of that size.  shown16 then holds screen16.
// Called by the frame loop after the frame has been composed.
void present_partial(SDL_Surface *surface, const uint16_t *screen16, uint16_t *shown16, bool whole);
