// args.cpp -- the game's command line, and the numbers and addresses it shares with the headless
// programs'.
#include "command_line/args.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns the words of argv into a game_args in two stages: a loop takes each name with its value,
// then checks after it settle what depends on several words together. The readers of numbers, loss
// shares, host and port, and room codes report failure by returning false and print nothing;
// parse_game_args alone prints the usage line. The first failure ends the loop and skips the later
// checks, so a caller should use the result only when true comes back.
const char *const game_usage = "usage: softcourt [--host [PORT] | --join [HOST[:PORT]] | "
                               "(--host | --join CODE|any) --server HOST[:PORT]] "
                               "[--record FILE] | softcourt --replay FILE | "
                               "softcourt --watch CODE --server HOST[:PORT]\n";

bool read_whole_number(const char *text, long long lo, long long hi, long long *value)
{
    // Empty text needs its own test: strtoll would give 0 with end on the terminator, and that
    // would pass as a number where lo allows 0.
    if (!text || !*text)
        return false;
    char *end = nullptr;
    // strtoll reports overflow only through errno, which it never clears, so an older error would
    // refuse a good number.
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

bool read_loss(const char *text, double *share)
{
    // Digits with at most one point, then perhaps a percent sign: nothing
    // else (no sign, no exponent, no spaces).
    if (!text || !isdigit(static_cast<unsigned char>(text[0])))
        return false;
    size_t number = strspn(text, "0123456789.");
    size_t points = 0;
    for (size_t i = 0; i < number; i++)
        points += text[i] == '.';
    if (points > 1)
        return false;
    bool percent = text[number] == '%';
    if (text[number + (percent ? 1 : 0)] != '\0')
        return false;
    double v = strtod(text, nullptr);
    // "10%" and "10" are percentages; "0.1" is a share.
    if (percent || points == 0)
        v /= 100;
    // "12.5%" gives 0.125 and "10" gives 0.1, but "12.5" has a point and no percent sign, so it
    // stays 12.5 and is refused.
    if (!(v >= 0 && v <= 1))
        return false;
    *share = v;
    return true;
}

bool read_host_and_port(const char *text, uint16_t default_port, char *name, size_t name_size,
                        uint16_t *port)
{
    if (!text || !*text)
        return false;
    // The last colon splits the text: "host:7000" gives length 4 and port 7000, while "host:"
    // fails because its port is empty.
    const char *colon = strrchr(text, ':');
    size_t length = colon ? static_cast<size_t>(colon - text) : strlen(text);
    long long p = default_port;
    if (colon ? !read_whole_number(colon + 1, 1, 65535, &p) : default_port == 0)
        return false;
    // One byte is kept for the terminator, so a 256-byte name takes at most 255 characters. name
    // and port are written only after every check has passed.
    if (length == 0 || length >= name_size)
        return false;
    memcpy(name, text, length);
    name[length] = '\0';
    *port = static_cast<uint16_t>(p);
    return true;
}

bool read_room_code(const char *text, char *code)
{
    if (!text)
        return false;
    if (strcmp(text, "any") == 0) {
        strcpy(code, "any");
        return true;
    }
    if (strlen(text) != room_code_size)
        return false;
    for (int i = 0; i < room_code_size; i++) {
        char c = static_cast<char>(toupper(static_cast<unsigned char>(text[i])));
        // The alphabet's size counts its terminator, hence the minus 1. Code letters may be in
        // either case, "abc234" becoming "ABC234", but the word "any" matches in lower case only.
        if (c == '\0' || !memchr(room_code_alphabet, c, sizeof room_code_alphabet - 1))
            return false;
        code[i] = c;
    }
    code[room_code_size] = '\0';
    return true;
}

// Whether a word is one of the command line's names rather than a value.
static bool is_name(const char *word)
{
    return strncmp(word, "--", 2) == 0;
}

bool parse_game_args(int argc, char **argv, game_args *args)
{
    *args = game_args{};
    bool ok = true;
    bool host_port_given = false; // a host through a server has a port of its own
    for (int i = 1; i < argc && ok; i++) {
        const char *name = argv[i];
        // The value after a name, if there is one.
        const char *value = i + 1 < argc && !is_name(argv[i + 1]) ? argv[i + 1] : nullptr;
        // A name given twice fails its "not yet set" test and falls through to the final else,
        // which refuses it.
        if (strcmp(name, "--host") == 0 && !args->host) {
            args->host = true;
            args->host_port = default_port;
            long long port = 0;
            if (value) {
                ok = read_whole_number(value, 1, 65535, &port);
                args->host_port = static_cast<uint16_t>(port);
                host_port_given = true;
                i++;
            }
        } else if (strcmp(name, "--join") == 0 && !args->join) {
            // Without a host: the one found on this network.  Read once it
            // is known whether a server is given.
            args->join = value ? value : "";
            if (value)
                i++;
        } else if (strcmp(name, "--server") == 0 && !args->server) {
            ok = read_host_and_port(value, server_default_port, args->server_name,
                                    sizeof args->server_name, &args->server_port);
            // This points into the same game_args, as watch does below, so a copy of the struct
            // would still point at the original's buffers. join, record and replay point into
            // argv.
            args->server = args->server_name;
            i++;
        } else if (strcmp(name, "--watch") == 0 && !args->watch) {
            ok = read_room_code(value, args->watch_code) && strcmp(args->watch_code, "any") != 0;
            args->watch = args->watch_code;
            i++;
        } else if (strcmp(name, "--record") == 0 && !args->record) {
            ok = value && *value;
            args->record = value;
            i++;
        } else if (strcmp(name, "--replay") == 0 && !args->replay) {
            ok = value && *value;
            args->replay = value;
            i++;
        } else {
            ok = false; // a word of its own, or one given twice
        }
    }
    // Only now is the order of --join and --server irrelevant: with a server the text is a room
    // code, without one it is a host. An empty join fails as a code but means the local network
    // otherwise.
    if (ok && args->join && args->server)
        ok = read_room_code(args->join, args->join_code);
    else if (ok && args->join) {
        args->join_lan = !*args->join;
        if (*args->join)
            ok = read_host_and_port(args->join, default_port, args->join_name,
                                    sizeof args->join_name, &args->join_port);
    }
    if (ok && args->host && args->join)
        ok = false;
    if (ok && args->server && (host_port_given || !(args->host || args->join || args->watch)))
        ok = false;
    if (ok && args->watch && (!args->server || args->host || args->join || args->record))
        ok = false;
    if (ok && args->replay && (args->host || args->join || args->record || args->watch))
        ok = false;
    if (!ok)
        fputs(game_usage, stderr);
    return ok;
}
