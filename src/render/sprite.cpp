// sprite.cpp -- opacity merging, centred sprite drawing and mask stamping.
#include "render/sprite.h"

#include "render/screen.h"

void add_alpha(uint32_t *pixels, const uint8_t *alpha, uint16_t width, uint16_t height,
               uint8_t shift, uint8_t mode)
{
    if (mode != 0 && mode != 1)
        return;
    for (uint32_t r = 0; r < height; r++) {
        uint32_t *row = pixels + (mode == 0 ? r << shift : r * width);
        const uint8_t *a = alpha + r * width;
        for (uint32_t c = 0; c < width; c++)
            row[c] |= static_cast<uint32_t>(a[c]) << 8;
    }
}

// A partly transparent pixel.  Each field is weighted in place and divided
// by 512, not 256, so the mix comes out at about half the brightness of a
// true blend: the ball's soft rim reads as a dark outline.
static inline uint16_t mix(uint32_t d, uint32_t s, uint32_t a)
{
    uint32_t red = (((d & 0xf800) * (255 - a)) >> 9) + (((s & 0xf800) * a) >> 9);
    uint32_t green = (((d & 0x07e0) * (255 - a)) >> 9) + (((s & 0x07e0) * a) >> 9);
    uint32_t blue = (((d & 0x001f) * (255 - a)) >> 9) + (((s & 0x001f) * a) >> 9);
    return static_cast<uint16_t>((red & 0xf800) | (green & 0x07e0) | blue);
}

void blit_center(uint16_t *screen, const uint32_t *pixels, uint16_t width, uint16_t height,
                 int16_t x, int16_t y, uint8_t mode)
{
    if (mode != 0 && mode != 1)
        return;
    // Worked out in 32 bits so that no position or size can wrap round
    // onto the screen.
    int32_t left = x - (width >> 1), top = y - (height >> 1);
    int32_t c0 = left < 0 ? -left : 0;
    int32_t c1 = left + width > screen_w - 1 ? screen_w - left : width;
    int32_t r0 = top < 0 ? -top : 0;
    int32_t r1 = top + height > screen_h - 1 ? screen_h - top : height;
    if (r0 >= r1 || c0 >= c1)
        return;
    int32_t n = c1 - c0;
    for (int32_t r = r0; r < r1; r++) {
        const uint32_t *src = pixels + r * width + c0;
        uint16_t *dst = screen + (top + r) * screen_w + left + c0;
        if (mode == 0) {
            for (int32_t i = 0; i < n; i++)
                dst[i] = static_cast<uint16_t>(src[i] >> 16);
            continue;
        }
        for (int32_t i = 0; i < n; i++) {
            uint32_t a = (src[i] >> 8) & 0xff;
            if (a == 255)
                dst[i] = static_cast<uint16_t>(src[i] >> 16);
            else if (a != 0)
                dst[i] = mix(dst[i], src[i] >> 16, a);
        }
    }
}

void score_blit(uint16_t *screen, const uint8_t *mask, uint16_t width, uint16_t height, int32_t x,
                int32_t y)
{
    for (int32_t r = 0; r < height; r++) {
        const uint8_t *m = mask + r * width;
        uint16_t *dst = screen + (y + r) * screen_w + x;
        for (int32_t c = 0; c < width; c++)
            if (m[c])
                dst[c] = white;
    }
}
