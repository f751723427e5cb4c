// args.h -- the game's command line: none for the game as it always was, and the words that start
// a match across two machines, record a match or watch one again.
#pragma once

#include <cstddef>
#include <cstdint>

// The UDP port a host waits on, and a joiner knocks at, unless told another.
constexpr uint16_t default_port = 7788;

// The port the match server listens on unless told another, UDP and TCP
// alike.
constexpr uint16_t server_default_port = 7789;

// A room's code at the match server: six characters of this alphabet, which
// has no two that look alike (no 0 and O, no 1, I and L).
inline constexpr char room_code_alphabet[] = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
constexpr int room_code_size = 6;

// What the game was asked to do.  Without words: the local game, as ever.
struct game_args {
    bool host = false;          // --host [PORT]: wait for one opponent, play box 2 (near)
    uint16_t host_port = 0;     //   the port, default_port unless given
    const char *join = nullptr; // --join [HOST[:PORT]]: join a host, play box 1 (far)
    bool join_lan = false;      //   without HOST ("" in join): the one that waits longest on
                                //   this network
    char join_name[256] = {};   //   the host's name or address, without the port
    uint16_t join_port = 0;     //   its port, default_port unless given
    // Through a match server (--server HOST[:PORT]): --host without a port,
    // --join CODE or --join any.
    const char *server = nullptr; //   the server's name or address (server_name), or null
    char server_name[256] = {};
    uint16_t server_port = 0;     //   server_default_port unless given
    char join_code[8] = {};       //   --join CODE in upper case, or "any" for the quick match
    const char *watch = nullptr;  // --watch CODE --server ...: a spectator of that room's match
    char watch_code[8] = {};      //   the code, in upper case
    const char *record = nullptr; // --record FILE: write the match down as it is played
    const char *replay = nullptr; // --replay FILE: watch a record again
};

// The line a bad command line is answered with (and a line break).
extern const char *const game_usage;

// Reads the game's command line.  On a word it does not know, a word
// without its value, a bad port or code, or words that do not go together
// (--host with --join, --replay with any other, --server without --host,
// --join or --watch or with a host's port or name, --watch with anything but
// --server) prints game_usage on standard error
// and returns false.  Called by SDL_main first.
bool parse_game_args(int argc, char **argv, game_args *args);

// A whole decimal number within lo..hi, the whole of text; false otherwise.
// Called by the command lines of the game and of the headless programs.
bool read_whole_number(const char *text, long long lo, long long hi, long long *value);

// A share of packets lost on a simulated link, as a number from 0 to 1:
// written as a percentage, a whole number or one with a percent sign ("10",
// "12.5%"), or as a share with a decimal point ("0.1").  False for
// anything else, and for more than 100 %.  Called by the headless programs.
bool read_loss(const char *text, double *share);

// HOST:PORT, or HOST alone when default_port is not 0 (then the port is
// default_port): the host a name or an IPv4 address, copied into name; the
// port from 1 to 65535.  False for anything else (no host, a bad port, a
// name that does not fit).  Called by the command lines of the game and of
// the headless programs.
bool read_host_and_port(const char *text, uint16_t default_port, char *name, size_t name_size,
                        uint16_t *port);

// A room's code in either case (written into code in upper case, with its
// end), or "any" (copied as it is); code holds at least 8.  False for
// anything else.  Called by the command lines of the game and of the
// headless programs.
bool read_room_code(const char *text, char *code);
