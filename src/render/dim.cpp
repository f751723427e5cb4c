// dim.cpp -- halving every colour of a picture.
#include "render/dim.h"

// Shifted right by one, each channel is halved, but red's lowest bit falls
// into green's highest and green's into blue's: the mask clears them, and
// the bit shifted in at the top.
void dim_frame(const uint16_t *frame, uint16_t *dimmed, int pixels)
{
    for (int i = 0; i < pixels; i++)
        dimmed[i] = static_cast<uint16_t>((frame[i] >> 1) & 0x7bef);
}
