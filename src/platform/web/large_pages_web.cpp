// large_pages_web.cpp -- in a web page there are no large pages to ask for.
#include "assets/large_pages.h"

// A web page's memory has no large pages, and what it maps it does not give
// back in part: plain allocation serves better.
uint8_t *alloc_large_pages(size_t)
{
    return nullptr;
}

void free_large_pages(uint8_t *, size_t) {}
