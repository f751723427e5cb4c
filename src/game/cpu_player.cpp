// cpu_player.cpp -- chase, reaction, jumps and the walk back of a computer player.
#include "game/cpu_player.h"

// Not built yet: the computer stands still.
void cpu_player(box *, ball, int32_t, uint32_t, uint32_t) {}
