// net_match.h -- the headless network match: one machine's side over real UDP, and the replay of
// any record.
#pragma once

#include "headless/headless.h"

// Plays one side of a network match (--host or --join) with no window and no
// sound: the handshake, then ticks at 15 ms of real time until --ticks ticks
// are confirmed on both sides, the confirmed score lines on standard output
// and the last line "state HEX at tick N".  Returns the exit status: 0 after
// a clean end, 1 when the match could not start, the other side was lost or
// the two games disagreed (one line on standard error).  The ballistics
// table must be loaded, but for a match through a match server (--server),
// which loads it itself once a host has said its code.
int run_net_match(const headless_options &opt);

// Plays a record again (--replay): its score lines and the last line
// "state HEX at tick N".  Returns 1, after one line on standard error naming
// the file and why, for a record refused or one whose replay ends elsewhere
// than it says.  The ballistics table must be loaded.
int run_replay(const headless_options &opt);

// The last line of a match: the fingerprint of its state after tick n.
void print_state_line(uint64_t hash, int32_t n);
