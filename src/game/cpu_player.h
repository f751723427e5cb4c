// cpu_player.h -- the computer playing one box.
#pragma once

#include <cstdint>

#include "physics/world.h"

// Sets the box's command flags for this frame, as a player at the keys would.
// Called by the control step, box 1 first, for each box under the computer.
void cpu_player(box *b, ball bl, int32_t V, uint32_t now, uint32_t point_end_ticks);
