// whole_present.h -- the whole presentation, scale and surf_array_o, at any factor and place, to
// check the game's presentation against, and what a screen read back from an X server must show.
#pragma once

#include <cstring>
#include <string>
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

// What a whole presentation of screen16 shows in a w by h window with the
// picture at that factor, centred, as the X server's screen gives it back
// (read_screen): red, green and blue bytes, row by row.
inline std::string expected_picture(const uint16_t *screen16, int w, int h, int factor)
{
    std::vector<uint8_t> surface(static_cast<size_t>(w) * h * 4);
    screen_place place = {factor, (w - screen_w * factor) / 2, (h - screen_h * factor) / 2, w, h};
    present_whole_at({surface.data(), w * 4}, place, screen16);
    std::string rgb(static_cast<size_t>(w) * h * 3, '\0');
    for (size_t i = 0; i < static_cast<size_t>(w) * h; i++) {
        rgb[3 * i + 0] = static_cast<char>(surface[4 * i + 2]);
        rgb[3 * i + 1] = static_cast<char>(surface[4 * i + 1]);
        rgb[3 * i + 2] = static_cast<char>(surface[4 * i + 0]);
    }
    return rgb;
}

// Where a picture read back from a screen, w pixels wide, first differs
// from the one wanted, or "" if it does not.
inline std::string first_difference(const std::string &shown, const std::string &want, int w)
{
    if (shown.size() != want.size())
        return "it holds " + std::to_string(shown.size()) + " bytes of RGB";
    for (size_t i = 0; i < want.size(); i++)
        if (shown[i] != want[i]) {
            size_t pixel = i / 3;
            return "pixel " + std::to_string(pixel % w) + "," + std::to_string(pixel / w) +
                   " differs";
        }
    return "";
}
