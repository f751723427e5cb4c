// box_motion.cpp -- the crawl, the take-off, the flight and the landing of a player's box.
#include "physics/box_motion.h"

// Not built yet: boxes stand still.
void box_mov(box *, int32_t, uint32_t) {}
void box_ground_mov(box *, int32_t) {}
void box_jump(box *, int32_t, uint32_t) {}
void box_fly(box *, int32_t) {}
void box_land(box *, int32_t) {}
