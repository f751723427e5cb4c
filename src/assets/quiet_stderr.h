// quiet_stderr.h -- standard error silenced for a while, around libraries that talk to it.
#pragma once

// Standard error as it was before silence_stderr.
struct held_stderr {
    int saved; // a copy of the descriptor; -1 if it could not be silenced
};

// Sends everything written to standard error to nowhere until restore_stderr.
// Used around the system libraries' attempts to open a display and a sound
// device, which print lines of their own for each attempt that fails; the
// game then says in one line what it could not have.
held_stderr silence_stderr();
void restore_stderr(held_stderr held);
