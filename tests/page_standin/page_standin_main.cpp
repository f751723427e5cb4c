// page_standin_main.cpp -- the web page's stand-in as a program, for the tests that play it against
// softcourt_match through the real server:
//   page_standin (--host | --join CODE|any) --server HOST:PORT [--ticks N] [--keys random:SEED]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "physics/lut_file.h"
#include "support/page_standin.h"

int main(int argc, char **argv)
{
    page_standin_options opt;
    static std::string server;
    for (int i = 1; i < argc; i++) {
        const char *w = argv[i];
        const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (strcmp(w, "--host") == 0) {
            opt.hosting = true;
        } else if (strcmp(w, "--join") == 0 && next) {
            opt.code = argv[++i];
        } else if (strcmp(w, "--server") == 0 && next && strchr(next, ':')) {
            server = argv[++i];
            opt.server_port = static_cast<uint16_t>(atoi(strchr(next, ':') + 1));
            server.resize(server.find(':'));
            opt.server = server.c_str();
        } else if (strcmp(w, "--ticks") == 0 && next) {
            opt.ticks = atoi(argv[++i]);
        } else if (strcmp(w, "--keys") == 0 && next && strncmp(next, "random:", 7) == 0) {
            opt.keys_seed = static_cast<uint32_t>(strtoul(argv[++i] + 7, nullptr, 10));
        } else {
            fprintf(stderr, "page_standin: what is %s?\n", w);
            return 1;
        }
    }
    if (opt.hosting == (opt.code != nullptr) || opt.server_port == 0 || opt.ticks <= 0) {
        fprintf(stderr, "page_standin: (--host | --join CODE|any) --server HOST:PORT\n");
        return 1;
    }
    ballistics_lut();
    return run_page_standin(opt);
}
