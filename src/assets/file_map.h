// file_map.h -- a file's bytes in memory, without copying them where the system allows it.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes of a file in memory, private to the process and writable
// (writes stay in memory, the file never changes).  bytes is null if there
// are none.
struct mapped_file {
    uint8_t *bytes;
    size_t size;
    bool mapped; // mapped by the system; otherwise read into allocated memory
};

// Brings the whole file at path into memory at once.  The system maps the
// pages it already holds for the file instead of the program copying them,
// page by page, into memory it must first be given (each new page costs a
// fault); a page is copied only if it is written.  Where the file cannot be
// mapped it is read instead.  Returns {nullptr, 0, false} if the file cannot
// be opened or read, or is empty.  Called by the stroke-speed table's loader.
mapped_file map_file(const char *path);

// Gives the memory back; nothing to do for an empty one.
void unmap_file(mapped_file file);
