// The layers the build keeps: SDL only in the platform files, and each folder of the game using
// only those below it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace fs = std::filesystem;

namespace
{

std::string read_text(const fs::path &p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool platform_file(const fs::path &p)
{
    std::string stem = p.stem().string();
    return stem.size() > 4 && stem.compare(stem.size() - 4, 4, "_sdl") == 0;
}

// Every source and header under the given folders of the tree.
std::vector<fs::path> sources_under(const std::vector<std::string> &folders)
{
    std::vector<fs::path> out;
    for (const std::string &folder : folders)
        for (const fs::directory_entry &e : fs::recursive_directory_iterator(source_path(folder)))
            if (e.path().extension() == ".cpp" || e.path().extension() == ".h")
                out.push_back(e.path());
    return out;
}

// The quoted and angled names a file includes.
std::vector<std::string> includes_of(const fs::path &p)
{
    std::vector<std::string> out;
    std::istringstream in(read_text(p));
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find("#include");
        if (at != 0)
            continue;
        size_t open = line.find_first_of("\"<", at);
        size_t close = line.find_first_of("\">", open + 1);
        if (open != std::string::npos && close != std::string::npos)
            out.push_back(line.substr(open + 1, close - open - 1));
    }
    return out;
}

} // namespace

// Only the platform files, named *_sdl, include SDL: in the game, its
// tests, benchmarks, tools and fuzzers alike.
TEST(Structure, OnlyPlatformFilesIncludeSdl)
{
    for (const fs::path &p : sources_under({"src", "tests", "bench", "tools", "fuzz"}))
        for (const std::string &name : includes_of(p)) {
            bool sdl = name.rfind("SDL", 0) == 0 || name.rfind("SDL/", 0) == 0;
            bool platform_header = name.find("_sdl.h") != std::string::npos;
            if (sdl || platform_header) {
                EXPECT_TRUE(platform_file(p) || p.filename() == "softcourt_main.cpp")
                    << p << " includes " << name;
            }
        }
}

// Only the transport's files, named *_enet, include ENet, and its interface
// (net/udp_enet.h) is seen by no file of the core: only by the transport,
// the programs' entry points, the window's platform files (src/game/*_sdl),
// which play a network match, the headless programs and the tests.
TEST(Structure, OnlyTransportFilesIncludeEnet)
{
    auto stem_ends = [](const fs::path &p, const std::string &end) {
        std::string stem = p.stem().string();
        return stem.size() > end.size() &&
               stem.compare(stem.size() - end.size(), end.size(), end) == 0;
    };
    for (const fs::path &p : sources_under({"src", "tests", "bench", "tools", "fuzz"}))
        for (const std::string &name : includes_of(p)) {
            if (name.rfind("enet/", 0) == 0) {
                EXPECT_TRUE(stem_ends(p, "_enet") && p.extension() == ".cpp")
                    << p << " includes " << name;
            }
            if (name.find("_enet.h") != std::string::npos) {
                std::string path = p.string();
                bool window = platform_file(p) && path.find("/src/game/") != std::string::npos;
                bool allowed = stem_ends(p, "_enet") || stem_ends(p, "_main") || window ||
                               path.find("/src/headless/") != std::string::npos ||
                               path.find("/tests/") != std::string::npos;
                EXPECT_TRUE(allowed) << p << " includes " << name;
            }
        }
}

// The compiler keeps SDL out of the core: no file but the platform files is
// compiled with SDL's include folders (from the build's compile commands).
TEST(Structure, CoreIsCompiledWithoutSdl)
{
    std::string commands = read_text(build_path("compile_commands.json"));
    ASSERT_FALSE(commands.empty()) << "no compile_commands.json in the build tree";
    std::vector<std::string> sdl_dirs;
    std::istringstream dirs(SOFTCOURT_SDL_INCLUDES);
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty())
            sdl_dirs.push_back(d);
    ASSERT_FALSE(sdl_dirs.empty());

    int core_files = 0;
    for (size_t at = commands.find("\"command\""); at != std::string::npos;
         at = commands.find("\"command\"", at + 1)) {
        size_t end = commands.find("\"file\"", at);
        size_t file_start = commands.find('"', commands.find(':', end) + 1) + 1;
        std::string file = commands.substr(file_start, commands.find('"', file_start) - file_start);
        std::string command = commands.substr(at, end - at);
        bool in_src = file.find("/src/") != std::string::npos;
        if (!in_src || platform_file(file))
            continue;
        core_files++;
        for (const std::string &d : sdl_dirs)
            for (const std::string &flag : {"-I" + d, "-isystem " + d})
                for (const char *after : {" ", "\""})
                    EXPECT_EQ(command.find(flag + after), std::string::npos)
                        << file << " sees " << d;
    }
    EXPECT_GT(core_files, 20);
}

// Each folder of the game uses only itself and the folders below it:
// assets (the loaders), audio (the mixer), physics, render, game, net (the
// network match without its sockets), and the headless programs on top.
// The window's own files (src/game/*_sdl) stand on top of the core as the
// headless programs do: they play network matches and records too.
TEST(Structure, FoldersAreLayers)
{
    const std::map<std::string, std::set<std::string>> may_use = {
        {"assets", {"assets"}},
        {"audio", {"audio", "assets"}},
        {"physics", {"physics", "audio", "assets"}},
        {"render", {"render", "physics", "assets"}},
        {"game", {"game", "render", "physics", "audio", "assets"}},
        {"net", {"net", "game", "render", "physics", "audio", "assets"}},
        {"headless", {"headless", "net", "game", "render", "physics", "audio", "assets"}},
        {"window", {"net", "game", "render", "physics", "audio", "assets"}},
    };
    for (const fs::path &p : sources_under({"src"})) {
        std::string folder = p.parent_path().filename().string();
        ASSERT_TRUE(may_use.count(folder)) << p;
        if (folder == "game" && platform_file(p)) // the window
            folder = "window";
        for (const std::string &name : includes_of(p)) {
            size_t slash = name.find('/');
            if (slash == std::string::npos || !may_use.count(name.substr(0, slash)))
                continue; // the system's and libraries' headers
            EXPECT_TRUE(may_use.at(folder).count(name.substr(0, slash)))
                << p << " includes " << name;
        }
    }
}

// What a web page does its own way lives in files of its own, NAME_web.cpp
// and NAME_web_sdl.cpp, which its build takes in place of NAME.cpp and
// NAME_sdl.cpp: no other file knows whether it runs in a browser.
TEST(Structure, OnlyWebFilesKnowTheBrowser)
{
    int web_files = 0;
    for (const fs::path &p : sources_under({"src"})) {
        std::string stem = p.stem().string();
        if (stem.ends_with("_web") || stem.ends_with("_web_sdl")) {
            web_files++;
            continue;
        }
        std::string text = read_text(p);
        for (const char *mark : {"__EMSCRIPTEN__", "EMSCRIPTEN_KEEPALIVE", "EM_ASM"})
            EXPECT_EQ(text.find(mark), std::string::npos) << p << " uses " << mark;
        for (const std::string &name : includes_of(p))
            EXPECT_NE(name.rfind("emscripten", 0), 0u) << p << " includes " << name;
    }
    EXPECT_GT(web_files, 0) << "the web's own files are found by their names";
}
