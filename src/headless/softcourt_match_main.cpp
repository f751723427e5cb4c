// softcourt_match_main.cpp -- the headless match: computer against computer, score lines and a
// summary.
//
// Runs in a folder holding (or receiving) "ballistics_lut.dat", like the game.
// Exit status 0 after the match, 1 for a bad command line or a stuck rally.
#include <cstdio>

#include "headless/runner.h"
#include "physics/lut_file.h"

int main(int argc, char **argv)
{
    headless_options opt;
    if (!parse_runner_args(argc, argv, &opt))
        return 1;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    ballistics_lut();
    runner_summary s = run_match(opt);
    print_summary(stdout, opt, s);
    return s.stuck ? 1 : 0;
}
