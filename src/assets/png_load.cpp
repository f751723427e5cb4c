// png_load.cpp -- the one place that talks to libpng.
#include "assets/png_load.h"

// Not built yet.
void *load_png_file(const char *, uint16_t *, uint16_t *, uint8_t *, int)
{
    return nullptr;
}
