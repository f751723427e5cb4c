// command_line.h -- a program's argument parser, run on words as if typed after its name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct parsed_line {
    bool ok = false;
    std::string err;  // what the parser printed on standard error
    std::string what; // the words, for failure messages
};

template <typename Options>
parsed_line parse_as_typed(bool (*parse)(int, char **, Options *), const char *program,
                           const std::vector<const char *> &words, Options *opt)
{
    std::vector<char *> argv = {const_cast<char *>(program)};
    parsed_line line;
    for (const char *w : words) {
        argv.push_back(const_cast<char *>(w));
        line.what += std::string(w) + " ";
    }
    testing::internal::CaptureStderr();
    line.ok = parse(static_cast<int>(argv.size()), argv.data(), opt);
    line.err = testing::internal::GetCapturedStderr();
    return line;
}
