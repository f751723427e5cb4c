// file_read.cpp -- reading a whole file into memory, in large pages where the system has them.
#include "assets/file_read.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "assets/large_pages.h"
#include "assets/regular_file.h"

// Reads exactly size bytes from the start of fd into bytes; false when the
// file ends first or a read fails.
static bool read_all(int fd, uint8_t *bytes, size_t size)
{
    size_t got = 0;
    while (got < size) {
        ssize_t n = pread(fd, bytes + got, size - got, static_cast<off_t>(got));
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// The file is read into memory of the program's own, in large pages where
// there are: a copy, so that the bytes checked once stay the bytes used,
// whatever happens to the file while the game runs.
static uint8_t *read_into_pages(int fd, size_t size)
{
    uint8_t *bytes = alloc_large_pages(size);
    if (bytes && !read_all(fd, bytes, size)) {
        free_large_pages(bytes, size);
        return nullptr;
    }
    return bytes;
}

static uint8_t *read_allocated(int fd, size_t size)
{
    uint8_t *bytes = static_cast<uint8_t *>(malloc(size));
    if (!bytes)
        return nullptr;
    if (read_all(fd, bytes, size))
        return bytes;
    free(bytes);
    return nullptr;
}

file_bytes read_whole_file(const char *path, size_t max_size)
{
    opened_file opened = open_regular_file(path);
    if (!opened.file)
        return {nullptr, 0, false};
    file_bytes file = {nullptr, 0, false};
    if (opened.size > 0 && static_cast<unsigned long long>(opened.size) <= max_size) {
        int fd = fileno(opened.file);
        file.size = static_cast<size_t>(opened.size);
        file.bytes = read_into_pages(fd, file.size);
        file.in_pages = file.bytes != nullptr;
        if (!file.bytes)
            file.bytes = read_allocated(fd, file.size);
        if (!file.bytes)
            file.size = 0;
    }
    fclose(opened.file);
    return file;
}

void free_file_bytes(file_bytes file)
{
    if (file.in_pages)
        free_large_pages(file.bytes, file.size);
    else
        free(file.bytes);
}
