// soak_breakable_main.cpp -- softcourt_soak_breakable: the soak, with one rule of the game broken
// on purpose (--break N), to show that the soak sees it.
//
// Linked with the core built once more with SOFTCOURT_BREAKABLE, where the
// rules' rule_broken() hooks (physics/broken_rules.h) look at rule_to_break;
// everywhere else they are false at compile time.  The soak's own main,
// compiled once more under the name soak_main (see CMakeLists.txt), does the
// rest with the words left.
#include <cstdio>
#include <cstring>

#include "command_line/args.h"
#include "physics/broken_rules.h"

int rule_to_break = rule_none;

int soak_main(int argc, char **argv);

// Takes "--break N" (N a broken_rule, 0 to 6; 0 breaks none) out of the
// words, then plays the soak on the others.
int main(int argc, char **argv)
{
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--break") != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        long long v = 0;
        if (i + 1 >= argc || !read_whole_number(argv[i + 1], rule_none, rule_point_to_loser, &v)) {
            fprintf(stderr, "softcourt_soak_breakable: bad value for --break; --break %d..%d\n",
                    rule_none, rule_point_to_loser);
            return 1;
        }
        rule_to_break = static_cast<int>(v);
        i++;
    }
    argv[kept] = nullptr;
    return soak_main(kept, argv);
}
