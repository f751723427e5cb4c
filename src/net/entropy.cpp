// entropy.cpp -- the one place the game asks the operating system for random bits.
#include "net/entropy.h"

#include <sys/random.h>

#include <cerrno>

bool system_entropy(void *out, size_t size)
{
    if (size > 256)
        return false;
    unsigned char *at = static_cast<unsigned char *>(out);
    while (size > 0) {
        ssize_t got = getrandom(at, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}
