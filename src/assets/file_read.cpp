// file_read.cpp -- reading a whole file into memory, in large pages where the system has them.
#include "assets/file_read.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "assets/regular_file.h"

// Memory for a copy of the file, asked of the system in large pages where it
// has them: one fault then provides what would otherwise take hundreds of
// small ones, which on a virtual machine each cost tens of microseconds.
// The file is read into it: a copy, so that the bytes checked once stay the
// bytes used, whatever happens to the file while the game runs.
static const size_t large_page = size_t(2) << 20;

// The whole large pages that hold size bytes.
static size_t span_of(size_t size)
{
    return (size + large_page - 1) / large_page * large_page;
}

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

static uint8_t *read_into_pages(int fd, size_t size)
{
#ifdef __EMSCRIPTEN__
    // A web page's memory has no large pages, and what it maps it does not
    // give back in part: plain allocation serves better.
    (void)fd;
    (void)size;
    return nullptr;
#endif
    const size_t large = large_page;
    size_t span = span_of(size);
    void *area =
        mmap(nullptr, span + large, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    // Keep a stretch that starts on a large-page boundary; give back the rest.
    uintptr_t start = reinterpret_cast<uintptr_t>(area);
    uintptr_t aligned = (start + large - 1) & ~(large - 1);
    if (aligned > start)
        munmap(area, aligned - start);
    size_t tail = (start + span + large) - (aligned + span);
    if (tail > 0)
        munmap(reinterpret_cast<void *>(aligned + span), tail);
    uint8_t *bytes = reinterpret_cast<uint8_t *>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(bytes, span, MADV_HUGEPAGE);
#endif
    if (!read_all(fd, bytes, size)) {
        munmap(bytes, span);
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
        munmap(file.bytes, span_of(file.size));
    else
        free(file.bytes);
}
