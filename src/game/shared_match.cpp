// shared_match.cpp -- a network match's set-up, its tick, and its fingerprint.
#include "game/shared_match.h"

#include <cstddef>
#include <type_traits>

void shared_match_setup(game *g, uint32_t seed)
{
    game_setup(g, shared_start_ticks, own_dice(seed));
}

// A box under the keys obeys them; one under the computer keeps whatever its
// player last commanded and ignores the keys, as in local play with nothing
// pressed.  Its jump key counts as released, so that the jump key sharing of
// one player against the computer never lets one machine's key jump the
// other machine's box.
static void take_input(box *b, uint8_t input)
{
    if (input & input_cpu) {
        b->cpu = 1;
        b->jump_key = 0;
        return;
    }
    b->cpu = 0;
    b->mov_plus = (input & input_plus) ? 1 : 0;
    b->mov_minus = (input & input_minus) ? 1 : 0;
    b->jump_cmd = (input & input_jump) ? 1 : 0;
    b->jump_key = b->jump_cmd;
}

void shared_tick(game *g, uint8_t input1, uint8_t input2, frame_report *report)
{
    take_input(&g->box1, input1);
    take_input(&g->box2, input2);
    g->cpu_toggle_1 = 0;
    g->cpu_toggle_2 = 0;
    g->slow_motion = 0;
    game_frame(g, g->prev_ticks + tick_ms, {nullptr, nullptr, nullptr}, report);
}

// The fingerprint is over the record's bytes: it must have no padding,
// whose bytes a copy need not keep, and no byte the match does not set.
static_assert(std::has_unique_object_representations_v<match_state>,
              "match_state has padding: fill it with spare bytes");

uint64_t match_hash(const match_state &m)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&m);
    uint64_t h = 14695981039346656037u;
    for (size_t i = 0; i < sizeof m; i++) {
        h ^= bytes[i];
        h *= 1099511628211u;
    }
    return h;
}
