// file_map.cpp -- mapping a file into memory, the one place the game asks the system for it.
#include "assets/file_map.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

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

// Reads exactly size bytes from fd into bytes; false when the file ends first
// or a read fails.
static bool read_all(int fd, uint8_t *bytes, size_t size)
{
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, bytes + got, size - got);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

static uint8_t *map_pages(int fd, size_t size)
{
    const size_t large = large_page;
    size_t span = span_of(size);
    void *area = mmap(nullptr, span + large, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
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

static uint8_t *read_pages(int fd, size_t size)
{
    uint8_t *bytes = static_cast<uint8_t *>(malloc(size));
    if (!bytes)
        return nullptr;
    if (read_all(fd, bytes, size))
        return bytes;
    free(bytes);
    return nullptr;
}

mapped_file map_file(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {nullptr, 0, false};
    struct stat st;
    mapped_file file = {nullptr, 0, false};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        file.size = static_cast<size_t>(st.st_size);
        file.bytes = map_pages(fd, file.size);
        file.mapped = file.bytes != nullptr;
        if (!file.bytes)
            file.bytes = read_pages(fd, file.size);
        if (!file.bytes)
            file.size = 0;
    }
    close(fd);
    return file;
}

void unmap_file(mapped_file file)
{
    if (file.mapped)
        munmap(file.bytes, span_of(file.size));
    else
        free(file.bytes);
}
