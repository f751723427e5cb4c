// key_flags.h -- every flag the keys can reach in a game, as one comparable row.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "game/game.h"

// Every flag the keys can reach, in one comparable row.
// clang-format off
enum flag {
    b1_plus, b1_minus, b1_jump, b1_key,
    b2_plus, b2_minus, b2_jump, b2_key,
    f_quit, f_slow, f_toggle1, f_toggle2,
    flag_count
};
inline const char *const flag_names[flag_count] = {
    "box1.mov_plus", "box1.mov_minus", "box1.jump_cmd", "box1.jump_key",
    "box2.mov_plus", "box2.mov_minus", "box2.jump_cmd", "box2.jump_key",
    "quit", "slow_motion", "cpu_toggle_1", "cpu_toggle_2",
};
// clang-format on
using flags = std::array<uint8_t, flag_count>;

inline uint8_t *field(game *g, int f)
{
    // clang-format off
    uint8_t *fields[flag_count] = {
        &g->box1.mov_plus, &g->box1.mov_minus, &g->box1.jump_cmd, &g->box1.jump_key,
        &g->box2.mov_plus, &g->box2.mov_minus, &g->box2.jump_cmd, &g->box2.jump_key,
        &g->quit, &g->slow_motion, &g->cpu_toggle_1, &g->cpu_toggle_2,
    };
    // clang-format on
    return fields[f];
}

inline flags read_flags(game *g)
{
    flags out{};
    for (int f = 0; f < flag_count; f++)
        out[f] = *field(g, f);
    return out;
}

inline void set_all_flags(game *g, uint8_t value)
{
    for (int f = 0; f < flag_count; f++)
        *field(g, f) = value;
}

inline std::string differences(const flags &got, const flags &want)
{
    std::string out;
    for (int f = 0; f < flag_count; f++)
        if (got[f] != want[f])
            out += std::string(" ") + flag_names[f] + "=" + std::to_string(got[f]);
    return out;
}

inline game fresh_game()
{
    game g{};
    g.box1 = box_start(1, 0);
    g.box2 = box_start(2, 0);
    return g;
}
