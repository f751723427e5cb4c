// lut_workers.h -- how many threads build the stroke-speed table.
#pragma once

// The threads that build the table when asked for workers of them (0: one
// per core of the machine): as many as asked on the desktop; one in a web
// page, which has no threads (they need cross-origin isolation).  Called by
// lut_generate.
unsigned lut_workers(unsigned asked);
