// The layers the build keeps: each folder of src/ one layer and one library, using only the
// folders below it; SDL only in the platform's SDL and web folders, ENet only in its own.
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

// The folders of src/, lowest first: each may use only itself and those
// before it.  The core is assets to lobby; above it the platform (its
// ENet, its SDL and the web's own files), the headless programs and the
// programs' entry points.
const std::vector<std::string> layers = {
    "assets",       "audio",        "physics",      "render",   "game",          "record",
    "rollback",     "net",          "command_line", "lobby",    "platform/enet", "platform/posix",
    "platform/sdl", "platform/web", "headless",     "programs",
};
constexpr size_t core_layers = 10; // assets .. lobby

// The layer a file of src/ is in: its folder below src/, or "" for none.
std::string layer_of(const fs::path &p)
{
    std::string rel = fs::relative(p.parent_path(), source_path("src")).generic_string();
    for (const std::string &l : layers)
        if (rel == l)
            return l;
    return "";
}

size_t rank_of(const std::string &layer)
{
    for (size_t i = 0; i < layers.size(); i++)
        if (layers[i] == layer)
            return i;
    return layers.size();
}

// The layer a header named by an include belongs to ("game/frame.h" is the
// game's, "platform/sdl/frame_sdl.h" the platform's SDL part), or "".
std::string layer_of_include(const std::string &name)
{
    size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return "";
    std::string folder = name.substr(0, slash);
    return rank_of(folder) < layers.size() ? folder : "";
}

bool ends_with(const std::string &s, const std::string &end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool sdl_named(const fs::path &p)
{
    return ends_with(p.stem().string(), "_sdl");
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

// Every file of src/ lies in one of the layers, and includes the headers of
// its own layer and of those below it only: no include runs up the list.
TEST(Structure, FoldersAreLayers)
{
    int files = 0;
    for (const fs::path &p : sources_under({"src"})) {
        std::string layer = layer_of(p);
        ASSERT_FALSE(layer.empty()) << p << " lies in no layer";
        files++;
        for (const std::string &name : includes_of(p)) {
            std::string used = layer_of_include(name);
            if (used.empty())
                continue; // the system's and the libraries' headers
            EXPECT_LE(rank_of(used), rank_of(layer)) << p << " includes " << name;
        }
    }
    EXPECT_GT(files, 100);
}

// Each layer is one library: every file of a layer's folder is compiled into
// the library named for it, softcourt_game for src/game and so on (the
// platform's: softcourt_enet, softcourt_sdl), from the build's compile
// commands.  The web's files are built only for a web page, the entry points
// into their programs.
TEST(Structure, EachLayerIsOneLibrary)
{
    std::string commands = read_text(build_path("compile_commands.json"));
    ASSERT_FALSE(commands.empty()) << "no compile_commands.json in the build tree";
    for (const fs::path &p : sources_under({"src"})) {
        std::string layer = layer_of(p);
        if (p.extension() != ".cpp" || layer == "platform/web" || layer == "programs")
            continue;
        std::string library = layer.rfind("platform/", 0) == 0 ? layer.substr(9) : layer;
        std::string object =
            "softcourt_" + library + ".dir/src/" + layer + "/" + p.filename().string() + ".o";
        EXPECT_NE(commands.find(object), std::string::npos)
            << p << " is not compiled into softcourt_" << library;
    }
}

// SDL is the platform's SDL part's alone: only its files and the web's,
// named *_sdl, include SDL's headers, and no other file of src/ is named so;
// among the tests, benchmarks, tools and fuzzers only those named *_sdl do.
TEST(Structure, OnlyPlatformFilesIncludeSdl)
{
    for (const fs::path &p : sources_under({"src"})) {
        std::string layer = layer_of(p);
        bool sdl_layer = layer == "platform/sdl" || layer == "platform/web";
        bool wants = layer == "platform/sdl" || p.stem().string().ends_with("_web_sdl");
        EXPECT_EQ(sdl_named(p), wants)
            << p << (sdl_layer ? " is not named *_sdl" : " is named *_sdl outside the platform");
    }
    for (const fs::path &p : sources_under({"src", "tests", "bench", "tools", "fuzz"}))
        for (const std::string &name : includes_of(p)) {
            bool sdl = name.rfind("SDL", 0) == 0;
            bool sdl_header = name.ends_with("_sdl.h");
            std::string layer = layer_of(p);
            bool allowed = sdl_named(p) || (sdl_header && (layer == "programs"));
            if (sdl || sdl_header) {
                EXPECT_TRUE(allowed) << p << " includes " << name;
            }
        }
}

// ENet is the transport's alone: only the files of src/platform/enet include
// its headers (which of the others may use the transport's own interface the
// layers say).
TEST(Structure, OnlyTransportFilesIncludeEnet)
{
    for (const fs::path &p : sources_under({"src", "tests", "bench", "tools", "fuzz"}))
        for (const std::string &name : includes_of(p))
            if (name.rfind("enet/", 0) == 0) {
                EXPECT_EQ(layer_of(p), "platform/enet") << p << " includes " << name;
            }
}

// The compiler keeps SDL out of the core: no file of src/ but the platform's
// SDL part is compiled with SDL's include folders (from the build's compile
// commands).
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
        if (file.find("/src/") == std::string::npos)
            continue;
        std::string layer = layer_of(file);
        if (layer == "platform/sdl" || layer == "programs")
            continue;
        if (rank_of(layer) < core_layers)
            core_files++;
        for (const std::string &d : sdl_dirs)
            for (const std::string &flag : {"-I" + d, "-isystem " + d})
                for (const char *after : {" ", "\""})
                    EXPECT_EQ(command.find(flag + after), std::string::npos)
                        << file << " sees " << d;
    }
    // Every file of the core was among them (some more than once: the
    // test programs build a few again).
    int core_sources = 0;
    for (const fs::path &p : sources_under({"src"}))
        if (p.extension() == ".cpp" && rank_of(layer_of(p)) < core_layers)
            core_sources++;
    EXPECT_GT(core_sources, 30);
    EXPECT_GE(core_files, core_sources) << "core files missing from the compile commands";
}

// What a web page does its own way lives in src/platform/web, in files named
// NAME_web.cpp and NAME_web_sdl.cpp that its build takes in place of NAME.cpp
// and NAME_sdl.cpp: no other file knows whether it runs in a browser.
TEST(Structure, OnlyWebFilesKnowTheBrowser)
{
    int web_files = 0;
    for (const fs::path &p : sources_under({"src"})) {
        std::string stem = p.stem().string();
        bool web_named = stem.ends_with("_web") || stem.ends_with("_web_sdl");
        EXPECT_EQ(web_named, layer_of(p) == "platform/web") << p;
        if (web_named) {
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
