// ballistics.cpp -- generation, loading and saving of the stroke-speed table.
#include "physics/ballistics.h"

lut_entry ***lut = nullptr;
int16_t **min_angle = nullptr;

// Not built yet.
ballistic_result ballistic_test(int32_t, int32_t, int32_t) { return {0, 0}; }
void ballistics_lut() {}
