// softcourt_server_main.cpp -- the match server: players meet by a room's code (or the first
// host waiting), are introduced to each other, and play through its relay when no direct path
// joins them.
#include <cstdio>
#include <cstring>
#include <memory>

#include "command_line/args.h"
#include "lobby/http.h"
#include "lobby/lobby.h"
#include "platform/posix/server_posix.h"

namespace
{

const char *const usage = "usage: softcourt_server [--port PORT] [--web DIR] [--stun HOST:PORT] "
                          "[--turn HOST:PORT --turn-secret-file FILE] [--proxy ADDRESS]...\n";

// A proxy's IPv4 address, once each, up to server_proxies_max of them.
bool proxy_address(const char *text, server_sockets *s)
{
    uint32_t ip = 0;
    if (s->proxies == server_proxies_max || !http_ipv4_address(text, strlen(text), &ip))
        return false;
    for (int i = 0; i < s->proxies; i++)
        if (s->proxy[i] == ip)
            return false;
    s->proxy[s->proxies++] = ip;
    return true;
}

// HOST:PORT of a STUN or TURN server, as the page is told it: visible
// characters, a port after the last colon.
bool ice_address(const char *text, char *out)
{
    size_t n = strlen(text);
    const char *colon = strrchr(text, ':');
    long long port = 0;
    if (n == 0 || n > lobby_ice_address_max || !colon || colon == text ||
        !read_whole_number(colon + 1, 1, 65535, &port))
        return false;
    for (size_t i = 0; i < n; i++)
        if (text[i] <= 0x20 || text[i] >= 0x7F)
            return false;
    memcpy(out, text, n + 1);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    long long port = server_default_port;
    const char *web = nullptr, *secret_file = nullptr;
    std::unique_ptr<lobby_ice_config> ice(new lobby_ice_config);
    server_sockets sockets;
    for (int i = 1; i < argc; i++) {
        const char *word = argv[i], *next = i + 1 < argc ? argv[i + 1] : nullptr;
        // Port 0 asks for a free one (the line says which): for the tests.
        bool taken =
            next &&
            ((strcmp(word, "--port") == 0 && read_whole_number(next, 0, 65535, &port)) ||
             (strcmp(word, "--web") == 0 && !web && (web = next)) ||
             (strcmp(word, "--stun") == 0 && ice_address(next, ice->stun)) ||
             (strcmp(word, "--turn") == 0 && ice_address(next, ice->turn)) ||
             (strcmp(word, "--turn-secret-file") == 0 && !secret_file && (secret_file = next)) ||
             (strcmp(word, "--proxy") == 0 && proxy_address(next, &sockets)));
        if (!taken) {
            fputs(usage, stderr);
            return 1;
        }
        i++;
    }
    // A TURN server and its secret come together.
    if ((ice->turn[0] != '\0') != (secret_file != nullptr)) {
        fputs(usage, stderr);
        return 1;
    }
    char why[160 + 2 * 4096];
    if (secret_file && !read_turn_secret(secret_file, ice.get(), why, sizeof why)) {
        fprintf(stderr, "softcourt_server: %s\n", why);
        return 1;
    }
    if (!server_random_works()) {
        fputs("softcourt_server: the kernel gives no random bytes (getrandom)\n", stderr);
        return 1;
    }
    if ((web && !open_web_folder(web, &sockets, why, sizeof why)) ||
        !open_server(static_cast<uint16_t>(port), &sockets, why, sizeof why)) {
        fprintf(stderr, "softcourt_server: %s\n", why);
        return 1;
    }
    std::unique_ptr<lobby_state> rooms(new lobby_state);
    lobby_start(rooms.get(), server_random, nullptr);
    rooms->ice = *ice;
    rooms->unix_seconds = server_unix_seconds;
    printf("softcourt_server: listening on port %u, UDP and TCP%s%s\n", sockets.port,
           web ? "; the page from " : "", web ? web : "");
    fflush(stdout);
    if (!serve(&sockets, rooms.get(), why, sizeof why)) {
        fprintf(stderr, "softcourt_server: %s\n", why);
        return 1;
    }
    return 0;
}
