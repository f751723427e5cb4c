// The rollback session: two machines' sessions on a simulated bad network agree with each other
// and with the match replayed from their confirmed inputs alone.
#include <gtest/gtest.h>

#include <cstdio>

#include "headless/net_sim.h"
#include "support/lut_fixture.h"

namespace
{

class Rollback : public testing::Test
{
  protected:
    static void SetUpTestSuite() { use_generated_table(); }
};

net_sim_side sides[2];

} // namespace

TEST_F(Rollback, Explore)
{
    struct {
        int delay, jitter;
        double loss, dup;
    } cases[] = {{0, 0, 0, 0}, {50, 0, 0, 0}, {50, 15, 0.1, 0.05}, {125, 30, 0.2, 0.1}};
    for (auto c : cases) {
        net_sim_options opt;
        opt.link[0] = opt.link[1] = {c.delay, c.jitter, c.loss, c.dup};
        opt.ticks = 3000;
        net_sim_result r = run_net_sim(opt, sides);
        printf("delay %d jitter %d loss %.2f: finished %d ticks %d %d hash %llx %llx replay %llx "
               "skew %d sim %.1fs\n",
               c.delay, c.jitter, c.loss, r.finished, r.end_tick[0], r.end_tick[1],
               (unsigned long long)r.hash[0], (unsigned long long)r.hash[1],
               (unsigned long long)replay_inputs(opt.seed, sides[0].confirmed, nullptr), r.max_skew,
               r.simulated_us / 1e6);
        for (int i = 0; i < 2; i++) {
            const session_stats &st = sides[i].session.stats;
            printf("  side %d: ticks %lld predicted %lld rewinds %lld resim %lld longest %d waits "
                   "%lld slowed %lld late %lld drops %lld %lld %lld %lld kbit/s %.1f status %d\n",
                   i + 1, (long long)st.ticks, (long long)st.predicted, (long long)st.rewinds,
                   (long long)st.resimulated, st.longest_rewind, (long long)st.waits,
                   (long long)st.slowed_frames, (long long)sides[i].local_input_late,
                   (long long)st.dropped[0], (long long)st.dropped[1], (long long)st.dropped[2],
                   (long long)st.dropped[3], r.wire_bytes[i] * 8.0 / (r.simulated_us / 1e6) / 1000,
                   sides[i].session.status);
        }
    }
}
