// lut_leftovers.cpp -- the cache's temporary files that killed games left behind, and their
// removal.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "physics/lut_file.h"

// The process number in a temporary file's name, "<base>.<pid>-<n>.part"
// with both numbers in decimal as save_file writes them; 0 for any other
// name.
static pid_t temporary_owner(const char *name, const std::string &base)
{
    if (strncmp(name, base.c_str(), base.size()) != 0 || name[base.size()] != '.')
        return 0;
    const char *p = name + base.size() + 1;
    // A number: 1 to 9 digits, no leading zero but for 0 itself.
    auto number = [&p](long long *value) {
        const char *start = p;
        *value = 0;
        while (*p >= '0' && *p <= '9' && p - start < 10)
            *value = *value * 10 + (*p++ - '0');
        size_t digits = static_cast<size_t>(p - start);
        return digits >= 1 && digits <= 9 && (digits == 1 || *start != '0');
    };
    long long pid = 0, attempt = 0;
    if (!number(&pid) || pid <= 0 || *p++ != '-' || !number(&attempt) || strcmp(p, ".part") != 0)
        return 0;
    return static_cast<pid_t>(pid);
}

void remove_stale_temporaries(const char *path)
{
    const char *slash = strrchr(path, '/');
    std::string folder = !slash ? "." : slash == path ? "/" : std::string(path, slash);
    std::string base = slash ? slash + 1 : path;
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    uid_t user = geteuid();
    pid_t self = getpid();
    while (const dirent *entry = readdir(dir)) {
        pid_t owner = temporary_owner(entry->d_name, base);
        if (owner == 0)
            continue;
        // A game still running may be writing it.  A file with this game's
        // own number is an earlier game's that had it: this one has not
        // written yet.
        if (owner != self && (kill(owner, 0) == 0 || errno == EPERM))
            continue;
        // Only the player's own regular files: a link is never followed, nor
        // removed, and what another user left is theirs.
        struct stat st;
        if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != user)
            continue;
        unlinkat(fd, entry->d_name, 0);
    }
    closedir(dir);
}
