// entropy_web.cpp -- random bits in a web page: the browser's own (crypto.getRandomValues).
#include "net/entropy.h"

#include <unistd.h>

// Emscripten's getentropy asks the browser's crypto for them, 256 bytes at
// most at a time, as the desktop's getrandom is asked.
bool system_entropy(void *out, size_t size)
{
    if (size > 256)
        return false;
    return getentropy(out, size) == 0;
}
