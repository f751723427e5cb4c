// sdl_runtimes.h -- the two SDLs a game started by a test can run on, as the types of a typed test
// suite: SDL 1.2 itself, or SDL 2's library for SDL 1.2 programs (Debian's libsdl1.2-compat),
// chosen when the game starts by the folder the dynamic linker looks in first.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "support/xserver.h"

struct sdl_1_2 {
    static std::string library_dir() { return ""; }
    static std::vector<std::string> env() { return {}; }
};

struct sdl_2_compat {
    // "" where it is not installed: the suite is skipped then.
    static std::string library_dir() { return sdl12_compat_dir(); }
    // In the sanitizer build, leaks are looked for on SDL 1.2 only: SDL 2
    // unloads modules of its own before the end, and what they keep can be
    // told from nothing of the game's.
    static std::vector<std::string> env()
    {
        return {"LD_LIBRARY_PATH=" + library_dir(), "LSAN_OPTIONS=detect_leaks=0"};
    }
};

using sdl_runtimes = testing::Types<sdl_1_2, sdl_2_compat>;

// The suites' cases are named after the SDL: .../Sdl12.Case, .../Sdl2Compat.Case.
struct sdl_runtime_names {
    template <typename T> static std::string GetName(int)
    {
        return std::is_same_v<T, sdl_1_2> ? "Sdl12" : "Sdl2Compat";
    }
};
