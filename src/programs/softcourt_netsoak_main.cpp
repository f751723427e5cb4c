// softcourt_netsoak_main.cpp -- the long soak of the network match: two rollback sessions on a
// simulated bad network and a simulated clock, random keys on both sides, every 60 confirmed
// ticks compared, and the end compared with the confirmed inputs replayed alone.
//
//   softcourt_netsoak [--ticks N] [--rtt-ms N] [--jitter-ms N] [--loss P] [--seed N]
//   (by default 200000 ticks at 150 ms round trip, 30 ms jitter, a tenth lost)
//
// Runs in a folder holding (or receiving) "ballistics_lut.dat".  Prints its
// figures; exit status 0 when both machines ended in the same state, the
// one the confirmed inputs give, without a disagreement; 1 otherwise or for
// a bad command line.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_line/args.h"
#include "headless/net_sim.h"
#include "physics/lut_file.h"

namespace
{

const char *usage =
    "usage: softcourt_netsoak [--ticks N] [--rtt-ms N] [--jitter-ms N] [--loss P] [--seed N]\n";

} // namespace

int main(int argc, char **argv)
{
    long long ticks = 200000, rtt = 150, jitter = 30, seed = 1;
    double loss = 0.1;
    for (int i = 1; i < argc; i++) {
        const char *text = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok;
        if (strcmp(argv[i], "--ticks") == 0)
            ok = read_whole_number(text, 1, 100000000, &ticks);
        else if (strcmp(argv[i], "--rtt-ms") == 0)
            ok = read_whole_number(text, 0, 2000, &rtt);
        else if (strcmp(argv[i], "--jitter-ms") == 0)
            ok = read_whole_number(text, 0, 2000, &jitter);
        else if (strcmp(argv[i], "--seed") == 0)
            ok = read_whole_number(text, 0, 2147483647, &seed);
        else if (strcmp(argv[i], "--loss") == 0)
            ok = read_loss(text, &loss);
        else
            ok = false;
        if (!ok) {
            fprintf(stderr, "softcourt_netsoak: bad or unknown word %s; %s", argv[i], usage);
            return 1;
        }
        i++;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    ballistics_lut();

    net_sim_options opt;
    int32_t one_way = static_cast<int32_t>(rtt / 2);
    opt.link[0] = opt.link[1] = {one_way, static_cast<int32_t>(jitter), loss, 0.0};
    opt.ticks = static_cast<int32_t>(ticks);
    opt.seed = static_cast<uint32_t>(seed);
    opt.keys_seed[0] = static_cast<uint32_t>(seed * 2 + 1);
    opt.keys_seed[1] = static_cast<uint32_t>(seed * 2 + 2);
    static net_sim_side sides[2];
    auto wall = std::chrono::steady_clock::now();
    net_sim_result r = run_net_sim(opt, sides);
    double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    uint64_t alone = replay_inputs(opt.seed, sides[0].confirmed, nullptr);

    printf("-- network soak, seed %lld: %lld ticks at %lld ms round trip, "
           "%lld ms jitter, %.0f%% lost\n",
           seed, ticks, rtt, jitter, loss * 100);
    printf("simulated: %.1f minutes in %.1f s of wall time\n", r.simulated_us / 60e6, wall_s);
    bool agree = r.finished && r.hash[0] == r.hash[1] && r.hash[0] == alone &&
                 sides[0].confirmed == sides[1].confirmed;
    for (int i = 0; i < 2; i++) {
        const rollback_session &s = sides[i].session;
        const session_stats &st = s.stats;
        double n = st.ticks > 0 ? double(st.ticks) : 1.0;
        printf(
            "box %d's machine: %d ticks confirmed, state %016" PRIx64 "; %.1f%% on a prediction,"
            " %" PRId64 " rewinds (longest %d), %.2f%% of ticks played again, %.2f%% of frames"
            " waited, %.1f%% slowed; %" PRId64 " fingerprints compared, %s; %.1f kbit/s on the"
            " wire; own box late on its keys in %" PRId64 " ticks\n",
            i + 1, r.end_tick[i], r.hash[i], 100 * st.predicted / n, st.rewinds, st.longest_rewind,
            100 * st.resimulated / n, 100.0 * st.waits / (n + static_cast<double>(st.waits)),
            100.0 * st.slowed_frames / (n + static_cast<double>(st.waits)), st.checksums_compared,
            s.status == session_disagree ? "DISAGREED" : "no disagreement",
            r.wire_bytes[i] * 8.0 / (r.simulated_us / 1e6) / 1000, sides[i].local_input_late);
    }
    printf("the confirmed inputs replayed alone: state %016" PRIx64 "\n", alone);
    printf("%s\n", agree ? "both machines agree with each other and with the replay"
                         : "FAILED: the machines do not agree");
    return agree ? 0 : 1;
}
