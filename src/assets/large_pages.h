// large_pages.h -- memory asked of the system in large pages, where it has them.
#pragma once

#include <cstddef>
#include <cstdint>

// Memory for size bytes (at least 1) that starts on a large page and is
// taken in large pages where the system gives them: one fault then provides
// what would otherwise take hundreds of small ones, which on a virtual
// machine each cost tens of microseconds.  Its contents are undefined until
// written.  Null where there is no such memory to be had (a web page has
// none; the caller allocates instead).  Called by read_whole_file.
uint8_t *alloc_large_pages(size_t size);

// Gives back what alloc_large_pages returned for size bytes.
void free_large_pages(uint8_t *bytes, size_t size);
