// lut_workers_web.cpp -- the table's threads in a web page: one, the page's own.
#include "physics/lut_workers.h"

// A page has threads only with cross-origin isolation, which a plain web
// server does not give it: the table is built on the page's thread alone.
unsigned lut_workers(unsigned)
{
    return 1;
}
