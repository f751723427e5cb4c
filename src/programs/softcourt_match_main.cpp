// softcourt_match_main.cpp -- the headless match: computer against computer, score lines and a
// summary; one side of a network match, or a spectator of one; a record played again; or the
// sync test.
//
// Runs in a folder holding (or receiving) "ballistics_lut.dat", like the game.
// Exit status 0 after the match, 1 for a bad command line, a stuck rally, a
// network match that could not start or did not end cleanly, a record
// refused, or a sync test that found a tick played again otherwise.
#include <cstdio>

#include "headless/net_match.h"
#include "headless/runner.h"
#include "headless/watch_match.h"
#include "physics/lut_file.h"

int main(int argc, char **argv)
{
    headless_options opt;
    if (!parse_runner_args(argc, argv, &opt))
        return 1;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (opt.watch_code[0]) {
        ballistics_lut();
        return run_watch(opt);
    }
    if (opt.server)
        return run_net_match(opt); // its code is its first line: the table comes after
    ballistics_lut();
    if (opt.replay)
        return run_replay(opt);
    if (opt.sync_test)
        return run_sync_test(opt);
    if (opt.host_port != 0 || opt.join_host)
        return run_net_match(opt);
    runner_summary s = run_match(opt);
    if (s.record_failed)
        return 1;
    print_summary(stdout, opt, s);
    if (opt.ticks > 0 || opt.record)
        print_state_line(s.final_hash, static_cast<int32_t>(s.frames));
    return s.stuck ? 1 : 0;
}
