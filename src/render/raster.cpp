// raster.cpp -- projection, the line walk, spans and polygon fills.
#include "render/raster.h"

int32_t fa[fa_size];

void coord_conv(int32_t x, int32_t y, int32_t z, int32_t *sx, int32_t *sy)
{
    *sx = coord_convX(x, y, z);
    *sy = coord_convY(x, y, z);
}

int32_t coord_convX(int32_t x, int32_t, int32_t z) { return (z - x + center_x) >> 6; }

int32_t coord_convY(int32_t x, int32_t y, int32_t z)
{
    return ((x >> 1) - y + (z >> 1) + center_y) >> 6;
}

// Not built yet.
void draw_line(uint16_t *, int32_t, int32_t, int32_t, int32_t, uint16_t) {}
void draw_line_array(int32_t, int32_t, int32_t, int32_t) {}
void fill_polygon(uint16_t *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                  int32_t, uint16_t)
{
}
