// screen.h -- the back buffer and its presentation in the window.
#pragma once

#include <cstdint>

// Everything is drawn into screen16: 150 by 120 RGB565 pixels (red in bits
// 15..11, green 10..5, blue 4..0), pixel (x, y) at y * 150 + x.  It is shown
// enlarged four times, 600 by 480: whole, through screen_scaled, or only
// where it changed, straight from screen16 into the window.  A window the
// player made larger or smaller, or the whole screen, shows it enlarged by
// another whole factor (screen_place).
constexpr int screen_w = 150;
constexpr int screen_h = 120;
constexpr int screen_scale = 4;
constexpr int window_w = screen_w * screen_scale;
constexpr int window_h = screen_h * screen_scale;

constexpr uint16_t white = 0xffff;
constexpr uint16_t black = 0x0000;

// Enlarges rows x cols source pixels (rows 150 apart) into factor x factor
// blocks of dst (rows 150 * factor apart).
void scale(const uint16_t *src, uint16_t *dst, uint16_t rows, uint16_t cols, int factor);

// Where presentation writes: the window's 32-bit pixels, rows pitch bytes
// apart from row 0 at pixels (the video surface's memory, as the platform
// hands it over).
struct surface_view {
    uint8_t *pixels;
    int32_t pitch;
};

// Converts height rows of width RGB565 pixels into the 32-bit surface: blue,
// green and red into bytes 0, 1 and 2 of each pixel; byte 3 is left alone.
void surf_array_o(surface_view surface, const uint16_t *src, uint16_t width, uint16_t height);

// A rectangle of screen16: columns x to x + w - 1 of rows y to y + h - 1.
// In the window it is the rectangle factor times as large in each direction
// (four times, in the window a plain start opens), moved with the picture.
struct screen_rect {
    int16_t x, y, w, h;
};

// Where screen16 lies in a surface of any size: each of its pixels a block of
// factor by factor window pixels, the picture's top left corner at (x, y),
// and the rest of the surface, the margins, black.
struct screen_place {
    int factor; // window pixels to a back-buffer pixel, across and down; 0: nothing fits
    int x, y;   // window pixels: the picture's top left corner in the surface
    int w, h;   // window pixels: the whole surface, margins included
};

// The largest factor at which the picture fits a surface, so large that its
// rows and columns stay within 16 bits wherever SDL counts them.
constexpr int max_screen_factor = 32767 / screen_w;

// The picture in a w by h surface: enlarged by the largest whole factor that
// fits (up to max_screen_factor), centred, the margins shared out evenly
// (an odd pixel goes after the picture).  A surface smaller than 150 by 120
// gets factor 0, the picture nowhere: the game never opens one so small.
// Called by the presentation, which places each frame in the surface it has.
screen_place place_screen(int w, int h);

// The place of the window a plain start opens: 600 by 480, factor 4, no margins.
constexpr screen_place window_place = {screen_scale, 0, 0, window_w, window_h};

// At most this many rectangles are sent to the display in a frame: it
// handles a few large ones better than many small ones.
constexpr int max_changed_rects = 8;

// Where a frame differs from the one the window shows.
struct screen_changes {
    int count; // 0: nothing changed
    screen_rect rects[max_changed_rects];
};

// Finds the rectangles of screen16 that differ from shown16 (the frame the
// window shows): every pixel that differs lies in one of them, and they lie
// within the screen; they may overlap.  Nearby changes share a rectangle,
// and the fewer the better, as long as they do not cover much that is
// unchanged.
screen_changes find_changes(const uint16_t *screen16, const uint16_t *shown16);

// Enlarges rectangle r of screen16 by place.factor and converts it straight
// into the surface where place puts it: the bytes scale and surf_array_o
// write there at that factor (into the surface from the picture's corner
// on), and nothing outside it (byte 3 of each pixel is left alone).
void scale_rect_o(surface_view surface, screen_place place, const uint16_t *screen16,
                  screen_rect r);

// Paints the surface's margins around the picture black (byte 3 of each
// pixel is left alone); the picture's own pixels are not touched.
void black_margins(surface_view surface, screen_place place);

// The window's share of a partial presentation, all but telling the
// display: what differs from shown16 (everything when whole is set, and the
// margins black then too) is enlarged and converted into the surface where
// place puts it, and shown16 becomes a copy of screen16.  A surface that held
// shown16, presented at the same place, then holds screen16 byte for byte as
// a whole presentation writes it.  Returns the rectangles of screen16 that
// were written; none when nothing changed.  Called by the frame loop's
// presentation after each frame is composed.
screen_changes present_changes(surface_view surface, screen_place place, const uint16_t *screen16,
                               uint16_t *shown16, bool whole);
