// watch_match.h -- a spectator without a window: a match met through the match server followed
// from its first tick, its score lines and its last line.
#pragma once

#include "headless/headless.h"

// Watches the match of room opt.watch_code at the server opt.server (--watch
// CODE --server HOST[:PORT]): every tick of it played through the game's
// own frames from the match's seed, the backlog as fast as it can, then at
// the match's pace, the players' score lines on standard output and, once
// the match has ended, the same last line "state HEX at tick N" that both
// players print.  Returns 0 then, and 1 after one line on standard error
// when the server refuses or does not answer, the stream stalls, stops
// before the match's end or plays to another state than the players'.
// The ballistics table must be loaded.
int run_watch(const headless_options &opt);
