// regular_file.cpp -- open without blocking, then look at what was opened.
#include "assets/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// What a name can hold besides a regular file, as a message says it.
static const char *not_regular(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory, not a regular file";
    if (S_ISFIFO(mode))
        return "a FIFO, not a regular file";
    if (S_ISCHR(mode))
        return "a character device, not a regular file";
    if (S_ISBLK(mode))
        return "a block device, not a regular file";
    if (S_ISSOCK(mode))
        return "a socket, not a regular file";
    return "not a regular file";
}

opened_file open_regular_file(const char *name)
{
    opened_file result{nullptr, 0, nullptr, 0};
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer, and some devices wait in open too.  O_NOCTTY: a terminal given
    // as a picture must not become the game's controlling terminal.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        result.error = errno;
        close(fd);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.not_regular = not_regular(st.st_mode);
        close(fd);
        return result;
    }
    // A regular file never blocks; reads go back to the ordinary kind.
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    result.file = fdopen(fd, "rb");
    if (!result.file) {
        result.error = errno;
        close(fd);
        return result;
    }
    result.size = static_cast<long long>(st.st_size);
    return result;
}

const char *open_failure(const opened_file &opened)
{
    return opened.not_regular ? opened.not_regular : strerror(opened.error);
}
