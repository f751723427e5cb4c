// compose.h -- painting one whole frame into the back buffer.
#pragma once

#include <cstdint>

#include "physics/world.h"
#include "render/pictures.h"

// The score board: top left corners of the stamps, index 0 for box 1 and 1
// for box 2.  Each column sits right of and above the one before it; box 2's
// row is 7 below box 1's.
struct board_place {
    int32_t x, y;
};
constexpr board_place board_points[2] = {{23, 18}, {23, 25}};
constexpr board_place board_games[2] = {{33, 16}, {33, 23}};
constexpr board_place board_sets[2] = {{38, 13}, {38, 20}};

// The room a stamp has before it runs into its neighbours: a point name up
// to the games column, a digit up to the sets column, and every stamp up to
// the other player's row.
constexpr int32_t board_point_w = board_games[0].x - board_points[0].x; // 10
constexpr int32_t board_digit_w = board_sets[0].x - board_games[0].x;   // 5
constexpr int32_t board_row_h = board_points[1].y - board_points[0].y;  // 7

// Copies the background picture centred on the screen: its middle pixel
// (width / 2, height / 2) lands on (75, 60); a larger picture is cropped
// evenly, and screen pixels a smaller one does not reach keep what they had.
void draw_background(uint16_t *screen, const image *background);

// Background, score board, shadows, then the two players and the ball in the
// order that where the ball is decides.  The ball is drawn with the
// pictures' ball (none when its pixels are null), whatever bl's own sprite
// fields say.  Called by the frame once the world has moved, before the
// platform presents it; allocates nothing.
void compose_frame(uint16_t *screen, const pictures *pics, const score *sc, box b1, box b2,
                   ball bl);
