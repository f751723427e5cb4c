// entropy.h -- random bits from the operating system, for what another machine must not guess:
// a network match's identity, its shared seed, the transport's connection numbers.
#pragma once

#include <cstddef>

// Fills out with size bytes (256 at most) of the system's entropy
// (getrandom(2)), never from the clock.  False when the system gives none:
// the caller then does not start what needed them.
bool system_entropy(void *out, size_t size);
