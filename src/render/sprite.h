// sprite.h -- the ball picture with its opacity, and the score board's stamps.
#pragma once

#include <cstdint>

void add_alpha(uint32_t *pixels, const uint8_t *alpha, uint16_t width, uint16_t height,
               uint8_t shift, uint8_t mode);
void blit_center(uint16_t *screen, const uint32_t *pixels, uint16_t width, uint16_t height,
                 int16_t x, int16_t y, uint8_t mode);
void score_blit(uint16_t *screen, const uint8_t *mask, uint16_t width, uint16_t height,
                int32_t x, int32_t y);
