// softcourt_server_main.cpp -- the match server: players meet by a room's code (or the first
// host waiting), are introduced to each other, and play through its relay when no direct path
// joins them.
#include <cstdio>
#include <cstring>
#include <memory>

#include "command_line/args.h"
#include "lobby/lobby.h"
#include "platform/posix/server_posix.h"

namespace
{

const char *const usage = "usage: softcourt_server [--port PORT]\n";

} // namespace

int main(int argc, char **argv)
{
    long long port = server_default_port;
    for (int i = 1; i < argc; i++) {
        // Port 0 asks for a free one (the line says which): for the tests.
        if (strcmp(argv[i], "--port") == 0 && i + 1 < argc &&
            read_whole_number(argv[i + 1], 0, 65535, &port)) {
            i++;
            continue;
        }
        fputs(usage, stderr);
        return 1;
    }
    if (!server_random_works()) {
        fputs("softcourt_server: the kernel gives no random bytes (getrandom)\n", stderr);
        return 1;
    }
    char why[160];
    server_sockets sockets;
    if (!open_server(static_cast<uint16_t>(port), &sockets, why, sizeof why)) {
        fprintf(stderr, "softcourt_server: %s\n", why);
        return 1;
    }
    std::unique_ptr<lobby_state> rooms(new lobby_state);
    lobby_start(rooms.get(), server_random, nullptr);
    printf("softcourt_server: listening on port %u, UDP and TCP\n", sockets.port);
    fflush(stdout);
    if (!serve(&sockets, rooms.get(), why, sizeof why)) {
        fprintf(stderr, "softcourt_server: %s\n", why);
        return 1;
    }
    return 0;
}
