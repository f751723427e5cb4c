// lut_leftovers_web.cpp -- the cache's leftover temporaries in a web page: none.
#include "physics/lut_file.h"

// A web page's files are its own: no other game writes there, and none is
// ever killed in the middle of writing into them.
void remove_stale_temporaries(const char *) {}
