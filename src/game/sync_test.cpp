// sync_test.cpp -- every tick of a match played, put back a few ticks and played again, compared.
#include "game/sync_test.h"

#include "game/box_input.h"
#include "game/shared_match.h"

namespace
{

// Ticks the test keeps snapshots, inputs and fingerprints for: more than
// the furthest rewind, a power of two.
constexpr int32_t kept = 16;
static_assert(kept > sync_rewind_max);

int32_t slot(int32_t t)
{
    return t & (kept - 1);
}

struct tick_kept {
    match_state before; // the match before the tick
    uint8_t input1, input2;
    uint64_t hash; // the match's fingerprint after the tick's first play
};

} // namespace

sync_test_result sync_test(uint32_t seed, uint32_t keys_seed, int32_t rewind, int32_t ticks,
                           FILE *score_lines)
{
    sync_test_result res{};
    game g;
    shared_match_setup(&g, seed);
    random_keys keys[2];
    random_keys_start(&keys[0], keys_seed);
    random_keys_start(&keys[1], keys_seed ^ 0x55555555u);
    tick_kept ring[kept];
    uint8_t last[2] = {0, 0};

    for (int32_t t = 0; t < ticks; t++) {
        tick_kept &k = ring[slot(t)];
        k.before = g;
        k.input1 = random_keys_next(&keys[0], t);
        k.input2 = random_keys_next(&keys[1], t);
        for (int b = 0; b < 2; b++) {
            uint8_t in = b == 0 ? k.input1 : k.input2;
            if ((in ^ last[b]) & command_cpu)
                res.handovers[b]++;
            last[b] = in;
        }
        frame_report r;
        shared_tick(&g, k.input1, k.input2, &r);
        if (r.score_line[0]) {
            res.points++;
            if (score_lines) {
                fputs(r.score_line, score_lines);
                fflush(score_lines);
            }
        }
        k.hash = match_hash(g);
        res.ticks = t + 1;

        // Back to where the match stood rewind ticks ago, and on again.
        int32_t from = t + 1 - rewind < 0 ? 0 : t + 1 - rewind;
        static_cast<match_state &>(g) = ring[slot(from)].before;
        for (int32_t u = from; u <= t; u++) {
            const tick_kept &again = ring[slot(u)];
            shared_tick(&g, again.input1, again.input2, &r);
            if (match_hash(g) != again.hash) {
                res.differs_at = u + 1;
                res.hash = match_hash(g);
                return res;
            }
        }
    }
    res.hash = match_hash(g);
    return res;
}
