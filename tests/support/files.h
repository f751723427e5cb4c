// files.h -- a whole file read into a string or a vector of bytes, written back, and a text cut
// into lines, for the tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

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

// The whole of a file as bytes; empty when it cannot be read.
inline std::vector<uint8_t> read_bytes(const std::string &path)
{
    std::string bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

// Writes bytes as the whole of a file.
inline void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

// Everything written to an open file so far (a temporary file a match
// printed its score lines to), read from its start.
inline std::string contents(FILE *f)
{
    std::string out;
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return out;
}

// The lines of a text, without their line breaks.
inline std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// How many lines a text holds: its line breaks.
inline int lines_in(const std::string &text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}
