// large_pages.cpp -- memory in large pages, mapped from the system on the desktop.
#include "assets/large_pages.h"

#include <sys/mman.h>

static const size_t large_page = size_t(2) << 20;

// The whole large pages that hold size bytes.
static size_t span_of(size_t size)
{
    return (size + large_page - 1) / large_page * large_page;
}

uint8_t *alloc_large_pages(size_t size)
{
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
    return bytes;
}

void free_large_pages(uint8_t *bytes, size_t size)
{
    munmap(bytes, span_of(size));
}
