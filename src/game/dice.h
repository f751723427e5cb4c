// dice.h -- the match's random draws: the C library's rand() in local play, the match's own
// generator, whose state is part of the match, in a network match.
#pragma once

#include <cstdint>

// Where a match's random numbers come from.  Three things in a match draw
// them: the set-up (the two aiming fractions), the serve (its aim) and the
// computer players (their parameters and their chance to jump).  In local
// play they come from rand(), seeded once by srand, in the order the frame
// asks for them.  Two machines playing one match must draw the same numbers
// on both sides, and draw them again the same after a rewind: there the
// match carries its own generator, and its state travels in every snapshot.
struct match_dice {
    uint8_t own;           // 1: the match's own generator (a network match); 0: rand()
    uint8_t spare[7] = {}; // 0, in place of padding: the match's fingerprint reads every byte
    uint64_t state;        // the own generator's state
};

// The match's own generator, started from a seed both machines agreed on.
match_dice own_dice(uint32_t seed);

// The next draw, 0 .. 2^31 - 1 (rand()'s range on this system): from rand()
// when dice is null or not own, else from the match's generator.  Called by
// the set-up, the serve and the computer players for every draw.
int32_t dice_draw(match_dice *dice);

// A generator of the same kind for whatever else wants its own stream of
// numbers (a simulated network's losses, random keys): the next 32 bits.
uint32_t dice_next(uint64_t *state);
