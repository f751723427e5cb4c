// whole_present.h -- the whole presentation, scale and surf_array_o, at any factor and place, to
// check the game's presentation against.
#pragma once

#include <cstring>
#include <vector>

#include "render/screen.h"

// scale and surf_array_o at the place's factor, into the surface from the
// picture's corner on, and the margins black (each pixel's fourth byte
// kept): what the window must hold after a whole presentation.
inline void present_whole_at(surface_view s, screen_place place, const uint16_t *screen16)
{
    int f = place.factor, pw = screen_w * f, ph = screen_h * f;
    for (int y = 0; y < place.h; y++)
        for (int x = 0; x < place.w; x++)
            if (x < place.x || x >= place.x + pw || y < place.y || y >= place.y + ph)
                memset(s.pixels + static_cast<size_t>(y) * s.pitch + 4 * x, 0, 3);
    if (f <= 0)
        return;
    std::vector<uint16_t> scaled(static_cast<size_t>(pw) * ph);
    scale(screen16, scaled.data(), screen_h, screen_w, f);
    surf_array_o({s.pixels + static_cast<size_t>(place.y) * s.pitch + 4 * place.x, s.pitch},
                 scaled.data(), static_cast<uint16_t>(pw), static_cast<uint16_t>(ph));
}
