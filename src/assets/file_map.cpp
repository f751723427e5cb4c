// file_map.cpp -- mapping a file into memory, the one place the game asks the system for it.
#include "assets/file_map.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

// Maps the file read-only with every page at once, then lets the process
// write to it: a page written is copied then, the others stay shared.
static uint8_t *map_pages(int fd, size_t size)
{
    int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;
#endif
    void *bytes = mmap(nullptr, size, PROT_READ, flags, fd, 0);
    if (bytes == MAP_FAILED)
        return nullptr;
    if (mprotect(bytes, size, PROT_READ | PROT_WRITE) != 0) {
        munmap(bytes, size);
        return nullptr;
    }
    return static_cast<uint8_t *>(bytes);
}

static uint8_t *read_pages(int fd, size_t size)
{
    uint8_t *bytes = static_cast<uint8_t *>(malloc(size));
    if (!bytes)
        return nullptr;
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, bytes + got, size - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got == size)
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
        munmap(file.bytes, file.size);
    else
        free(file.bytes);
}
