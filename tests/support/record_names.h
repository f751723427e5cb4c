// record_names.h -- the words given to a script that starts the game somewhere else, and the words
// the game must be handed: a record's name taken in the caller's folder, every other word as given.
#pragma once

#include <string>
#include <vector>

struct record_names_case {
    const char *name;
    std::vector<std::string> given;  // the script's words
    std::vector<std::string> handed; // what the game is given
};

// The cases for a script started in the folder caller (a full path).
inline std::vector<record_names_case> record_names_cases(const std::string &caller)
{
    const std::string in = caller + "/";
    return {
        {"a record's name", {"--record", "match.rec"}, {"--record", in + "match.rec"}},
        {"a replay's name with spaces, in a folder below",
         {"--replay", "old matches/first one.rec"},
         {"--replay", in + "old matches/first one.rec"}},
        {"a name that starts with a dash",
         {"--record", "-match.rec"},
         {"--record", in + "-match.rec"}},
        {"a name that a shell would expand",
         {"--replay", "$HOME `id` *.rec"},
         {"--replay", in + "$HOME `id` *.rec"}},
        {"a full path", {"--replay", "/srv/matches/m.rec"}, {"--replay", "/srv/matches/m.rec"}},
        {"among other words",
         {"--host", "9000", "--record", "m.rec"},
         {"--host", "9000", "--record", in + "m.rec"}},
        {"a word after another name", {"--join", "m.rec"}, {"--join", "m.rec"}},
        {"no name: the game's next word", {"--record", "--host"}, {"--record", "--host"}},
        {"an empty name", {"--record", ""}, {"--record", ""}},
        {"a name before its word", {"m.rec", "--record"}, {"m.rec", "--record"}},
    };
}

// Words as the stand-in games write them down: each followed by a NUL.
inline std::string nul_joined(const std::vector<std::string> &words)
{
    std::string out;
    for (const std::string &w : words)
        out += w + '\0';
    return out;
}
