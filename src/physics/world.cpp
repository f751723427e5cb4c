// world.cpp -- start values of the records, the match globals and the integer helpers.
#include "physics/world.h"

int32_t service = 0;
uint8_t hitting_box = 0;
uint8_t prev_hb = 0;
int32_t tgt_x = 0;
uint8_t ball_jump = 0;

box box_start(uint8_t id, int32_t ai_frac)
{
    box b{};
    b.id = id;
    b.x_min = -416;
    b.x_max = 416;
    b.y_min = 0;
    b.y_max = 320;
    b.z_min = id == 1 ? -3136 : 2816;
    b.z_max = id == 1 ? -2816 : 3136;
    b.colours[0] = 0x8460;
    b.colours[1] = 0xb5e1;
    b.colours[2] = 0xefa2;
    b.cpu = id == 1;
    b.ai_frac = ai_frac;
    b.ai_reach = 40;
    b.ai_react = 22;
    return b;
}

ball ball_start()
{
    ball b{};
    b.x = -1920;
    b.y = 640;
    b.z = 2688;
    return b;
}

// Digit-by-digit square root, two bits of the operand per iteration.  The 16
// bit pairs of |a| are followed by three pairs of zeros, which scale the root
// by 8 (the operand by 64).
int32_t sqrtq(int32_t a)
{
    uint32_t op = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
    uint32_t rem = 0;
    uint32_t root = 0;
    for (int i = 0; i < 19; i++) {
        rem = (rem << 2) | (op >> 30);
        op <<= 2;
        uint32_t trial = (root << 2) | 1;
        if (rem >= trial) {
            rem -= trial;
            root = (root << 1) | 1;
        } else {
            root <<= 1;
        }
    }
    return static_cast<int32_t>(root);
}

// floor(sqrt(n)), digit by digit over the 32 bit pairs of n.
static uint64_t root64(uint64_t n)
{
    uint64_t rem = 0;
    uint64_t root = 0;
    for (int i = 0; i < 32; i++) {
        rem = (rem << 2) | (n >> 62);
        n <<= 2;
        uint64_t trial = (root << 2) | 1;
        if (rem >= trial) {
            rem -= trial;
            root = (root << 1) | 1;
        } else {
            root <<= 1;
        }
    }
    return root;
}

// A player can walk far off the court, and a ball struck or served there is
// aimed back across tens of thousands of units: the squares then pass 2^31.
// They are worked out in 64 bits, which gives the 32-bit result wherever
// that did not overflow, and the true one beyond, up to INT32_MAX.
int32_t distance(int32_t ax, int32_t ay, int32_t bx, int32_t by)
{
    uint64_t dx = static_cast<uint64_t>(bx < ax ? int64_t{ax} - bx : int64_t{bx} - ax);
    uint64_t dy = static_cast<uint64_t>(by < ay ? int64_t{ay} - by : int64_t{by} - ay);
    uint64_t sum = ((dx * dx) >> 6) + ((dy * dy) >> 6);
    if (sum <= INT32_MAX)
        return sqrtq(static_cast<int32_t>(sum));
    if (sum >= uint64_t{1} << 56) // the root would be 2^31 or more
        return INT32_MAX;
    uint64_t root = root64(sum * 64);
    return root > INT32_MAX ? INT32_MAX : static_cast<int32_t>(root);
}

int32_t upperpower(int32_t a)
{
    int32_t bits = 0;
    while (a > 0) {
        a >>= 1;
        bits++;
    }
    return bits;
}
