// files.h -- a whole file read into a string, and written back, for the tests.
#pragma once

#include <cstdio>
#include <string>

// The whole of a file; empty when it cannot be read.
inline std::string read_file(const std::string &path)
{
    std::string out;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file)) > 0)
        out.append(buf, n);
    fclose(file);
    return out;
}

// Writes bytes as the whole of a file.
inline void write_file(const std::string &path, const std::string &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}
