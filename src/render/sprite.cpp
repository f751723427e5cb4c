// sprite.cpp -- opacity merging, centred sprite drawing and mask stamping.
#include "render/sprite.h"

// Not built yet.
void add_alpha(uint32_t *, const uint8_t *, uint16_t, uint16_t, uint8_t, uint8_t) {}
void blit_center(uint16_t *, const uint32_t *, uint16_t, uint16_t, int16_t, int16_t, uint8_t) {}
void score_blit(uint16_t *, const uint8_t *, uint16_t, uint16_t, int32_t, int32_t) {}
