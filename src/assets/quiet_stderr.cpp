// quiet_stderr.cpp -- standard error to /dev/null and back.
#include "assets/quiet_stderr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

// Keeps a duplicate of descriptor 2 while /dev/null takes its place; restore_stderr copies it back
// and closes it, so each result is restored once.
held_stderr silence_stderr()
{
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || null < 0 || dup2(null, STDERR_FILENO) < 0) {
        if (saved >= 0)
            close(saved);
        saved = -1;
    }
    if (null >= 0)
        close(null);
    return {saved};
}

void restore_stderr(held_stderr held)
{
    if (held.saved < 0)
        return;
    // Text buffered while silenced must drain into /dev/null before the descriptor points back.
    fflush(stderr);
    dup2(held.saved, STDERR_FILENO);
    close(held.saved);
}
