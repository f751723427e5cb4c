// dice.cpp -- rand(), or the network match's own generator (a permuted congruential generator).
#include "game/dice.h"

#include <cstdlib>

// A 64-bit linear congruential step, and its top bits rotated by its very top
// bits as the output: small, fast, and its whole state one number that a
// snapshot copies.
constexpr uint64_t dice_multiplier = 6364136223846793005u;
constexpr uint64_t dice_increment = 1442695040888963407u;

uint32_t dice_next(uint64_t *state)
{
    uint64_t old = *state;
    *state = old * dice_multiplier + dice_increment;
    uint32_t xorshifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
    uint32_t rot = static_cast<uint32_t>(old >> 59);
    return (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
}

match_dice own_dice(uint32_t seed)
{
    match_dice d{};
    d.own = 1;
    dice_next(&d.state);
    d.state += seed;
    dice_next(&d.state);
    return d;
}

int32_t dice_draw(match_dice *dice)
{
    if (!dice || !dice->own)
        return rand();
    return static_cast<int32_t>(dice_next(&dice->state) >> 1);
}
