// sprite.h -- the ball picture with its opacity, and the score board's stamps.
#pragma once

#include <cstdint>

// Merges an opacity picture (one byte a pixel, rows width apart) into bits
// 8..15 of a colour picture's words, which must be zero before.  Mode 1:
// colour rows width words apart (the game's way, once at start-up); mode 0:
// colour rows 2^shift words apart; any other mode does nothing.
void add_alpha(uint32_t *pixels, const uint8_t *alpha, uint16_t width, uint16_t height,
               uint8_t shift, uint8_t mode);

// Draws a colour picture (rows width words apart) with its centre on screen
// pixel (x, y): column width / 2 and row height / 2 land there.  Clipped to
// the screen.  Mode 1 uses the opacity in bits 8..15 (the ball, drawn by
// compose_frame); mode 0 copies every colour; other modes draw nothing.
void blit_center(uint16_t *screen, const uint32_t *pixels, uint16_t width, uint16_t height,
                 int16_t x, int16_t y, uint8_t mode);

// Stamps a mask in white with its top left corner on (x, y): every screen
// pixel under a non-zero byte becomes white.  No clipping: the whole mask
// must lie on the screen (load_pictures refuses score-board pictures that
// would not).
void score_blit(uint16_t *screen, const uint8_t *mask, uint16_t width, uint16_t height, int32_t x,
                int32_t y);
