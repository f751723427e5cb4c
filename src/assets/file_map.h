// file_map.h -- a whole file's bytes in memory at once, in large pages where the system has them.
#pragma once

#include <cstddef>
#include <cstdint>

// A copy of a file's bytes, private to the process and writable (writes stay
// in memory, the file never changes; changes to the file do not reach it).
// bytes is null if there are none.
struct mapped_file {
    uint8_t *bytes;
    size_t size;
    bool mapped; // in memory mapped from the system; otherwise allocated
};

// Reads the whole file at path into memory at once.  The memory is mapped
// from the system in large pages where it has them, so that one fault
// provides what would otherwise take hundreds (each new page costs one, and
// on a virtual machine a fault costs tens of microseconds); where that fails
// it is allocated.  Returns {nullptr, 0, false} if the file cannot be opened
// or read, or is empty.  Called by the stroke-speed table's loader.
mapped_file map_file(const char *path);

// Gives the memory back; nothing to do for an empty one.
void unmap_file(mapped_file file);
