// shared_match.cpp -- a network match's set-up, its tick, and its fingerprint.
#include "game/shared_match.h"

#include <cstddef>
#include <type_traits>

void shared_match_setup(game *g, uint32_t seed)
{
    game_setup(g, shared_start_ticks, own_dice(seed));
}

uint8_t network_command(uint8_t input)
{
    if (input & command_cpu)
        return command_cpu | command_wrote_key;
    return static_cast<uint8_t>((input & input_mask) | command_wrote_plus | command_wrote_minus |
                                command_wrote_jump | command_wrote_key);
}

void shared_tick(game *g, uint8_t input1, uint8_t input2, frame_report *report)
{
    g->slow_motion = 0;
    game_frame(g, g->prev_ticks + tick_ms, {{network_command(input1), network_command(input2)}},
               {nullptr, nullptr, nullptr}, report);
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
