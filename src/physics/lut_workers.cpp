// lut_workers.cpp -- the table's threads on the desktop: as many as asked, or one per core.
#include "physics/lut_workers.h"

#include <thread>

unsigned lut_workers(unsigned asked)
{
    return asked != 0 ? asked : std::thread::hardware_concurrency();
}
