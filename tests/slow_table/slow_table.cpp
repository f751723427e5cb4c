// slow_table.cpp -- what softcourt_slow_table, the game linked once more for the tests of its
// start, has in place of its own: a table that takes seconds to build, a cache that waits before
// its rename.
//
// The game's libraries are linked unchanged.  Three things differ, all at
// the edges the game's own code calls out through:
// - the table is built on one thread, as in a web page (lut_workers), so
//   that every step of it is asked for on the game's own thread;
// - before each of those questions (quit_asked, the table's keep_building)
//   it waits step_pace, then asks SDL's queue exactly as the game does: the
//   game's quit_asked_sdl.cpp, compiled once more under the name
//   quit_asked_in_queue (see CMakeLists.txt);
// - the written cache file waits write_pace before its rename into place
//   (the link's --wrap=rename sends the game's rename here), so that a test
//   can signal the game while its temporary file is there.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "physics/lut_workers.h"

namespace
{

constexpr std::chrono::milliseconds step_pace(10);
constexpr std::chrono::seconds write_pace(3);

bool ends_with(const char *s, const char *end)
{
    size_t n = strlen(s), m = strlen(end);
    return n >= m && strcmp(s + n - m, end) == 0;
}

} // namespace

unsigned lut_workers(unsigned)
{
    return 1;
}

bool quit_asked_in_queue();

bool quit_asked()
{
    std::this_thread::sleep_for(step_pace);
    return quit_asked_in_queue();
}

extern "C" int __real_rename(const char *from, const char *to);

// The cache's temporary ("<path>.<pid>-<n>.part") waits; any other rename
// is the game's as it is.
extern "C" int __wrap_rename(const char *from, const char *to)
{
    if (ends_with(from, ".part"))
        std::this_thread::sleep_for(write_pace);
    return __real_rename(from, to);
}
