// fuzz_input.h -- each input of a fuzzer that opens files by name, put under one name.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The name: a file of this process's own in a memory-backed folder.
inline std::string fuzz_input_path;

// Whatever the last input left under the name: a file, a FIFO or an empty
// directory.
inline void remove_fuzz_input()
{
    remove(fuzz_input_path.c_str());
}

// Puts an input under the name (ending in suffix; removed when the process
// ends) and returns the name: for holds 0 and 1 the bytes as a regular file,
// for 2 an empty directory, for 3 a FIFO, which whatever opens the name must
// refuse without waiting.
inline const std::string &place_fuzz_input(const char *suffix, int holds, const uint8_t *bytes,
                                           size_t size)
{
    if (fuzz_input_path.empty()) {
        const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : getenv("TMPDIR");
        fuzz_input_path = std::string(dir ? dir : "/tmp") + "/softcourt-fuzz-" +
                          std::to_string(getpid()) + suffix;
        atexit(remove_fuzz_input);
    }
    remove_fuzz_input();
    if (holds == 2) {
        if (mkdir(fuzz_input_path.c_str(), 0755) != 0)
            abort();
    } else if (holds == 3) {
        if (mkfifo(fuzz_input_path.c_str(), 0644) != 0)
            abort();
    } else {
        FILE *f = fopen(fuzz_input_path.c_str(), "wb");
        if (!f || fwrite(bytes, 1, size, f) != size || fclose(f) != 0)
            abort();
    }
    return fuzz_input_path;
}
