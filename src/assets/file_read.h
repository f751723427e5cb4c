// file_read.h -- a whole file's bytes in memory at once, in large pages where the system has them.
#pragma once

#include <cstddef>
#include <cstdint>

// A private copy of a file's bytes, writable (writes stay in memory, the file
// never changes; later changes to the file do not reach it).  bytes is null
// if there are none.
struct file_bytes {
    uint8_t *bytes;
    size_t size;
    bool in_pages; // in pages asked of the system; otherwise allocated
};

// Reads the whole file at path into memory at once, if it is a regular file
// of 1 to max_size bytes: the size is known before anything is read, and
// opening never waits (a FIFO or a device in its place is refused, not
// opened for reading).  The memory comes from the system in large pages where
// it has them, so that one fault provides what would otherwise take hundreds
// (each new page costs one, and on a virtual machine a fault costs tens of
// microseconds); where that fails it is allocated.  Returns {nullptr, 0,
// false} if the file cannot be opened or read, is empty, is too large or is
// not a regular file.  Called by the stroke-speed table's loader.
file_bytes read_whole_file(const char *path, size_t max_size);

// Gives the memory back; nothing to do for an empty one.
void free_file_bytes(file_bytes file);
