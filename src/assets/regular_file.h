// regular_file.h -- opening the game's pictures and sounds without waiting on what the name holds.
#pragma once

#include <cstdio>

// The largest picture or sound file the game reads: 4 MiB.  Its own are a
// few kilobytes each; the largest picture it takes, 600 by 480 pixels with
// 16-bit samples and alpha stored without any compression, is 2.3 MB, and
// the longest sound, 10 seconds of 16-bit samples, 0.9 MB.  The loaders
// refuse a larger file from its size, before they read any of it: nothing
// in it can then cost start-up more than reading 4 MiB does.
constexpr long long asset_file_max_bytes = 4ll << 20;

// What opening a name for reading found.  file is null when it could not be
// read as a file: then error holds the system's errno for a failed open, or
// not_regular says what the name holds instead of a regular file.
struct opened_file {
    FILE *file;
    int error;               // errno of the failed open, 0 otherwise
    const char *not_regular; // "a FIFO, not a regular file", ...; null for a regular file
    long long size;          // bytes in the file, when it was opened
};

// Opens name for reading without ever waiting on it: a FIFO without a
// writer, a device or a directory in place of one of the game's files is
// found out and closed again at once (nothing blocks in open, and no
// terminal is made the game's own), so that only regular files are read.
// Symbolic links are followed: the installed game plays in a folder of links
// to its read-only files.  Called by the PNG and WAVE loaders and by
// read_whole_file (the table cache).
opened_file open_regular_file(const char *name);

// Why the name could not be read as a file, as words for a message:
// "No such file or directory", "a FIFO, not a regular file", ...
const char *open_failure(const opened_file &opened);
