// key_flags.h -- every flag the keys can reach in a game, as one comparable row.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "game/game.h"
#include "game/keyboard.h"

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
    "quit", "slow_motion", "hand_over[0]", "hand_over[1]",
};
// clang-format on
using flags = std::array<uint8_t, flag_count>;

inline uint8_t *field(game *g, int f)
{
    // clang-format off
    uint8_t *fields[flag_count] = {
        &g->box1.mov_plus, &g->box1.mov_minus, &g->box1.jump_cmd, &g->box1.jump_key,
        &g->box2.mov_plus, &g->box2.mov_minus, &g->box2.jump_cmd, &g->box2.jump_key,
        &g->quit, &g->slow_motion, &g->hands.hand_over[0], &g->hands.hand_over[1],
    };
    // clang-format on
    return fields[f];
}

// The match as the next frame finds it once the keys' commands are given to
// the boxes, from what the keys and pads wrote since the last frame; g
// itself is left as it is.
inline game commanded(const game &g)
{
    game next = g;
    apply_commands(&next, keys_commands(&next));
    return next;
}

// The flags as the next frame gives them to the boxes, from what the keys
// wrote since the last one; the hand-overs as asked for, not yet carried
// out.  g itself is left as it is.
inline flags read_flags(game *g)
{
    game next = *g;
    apply_commands(&next, keys_commands(&next));
    flags out{};
    for (int f = 0; f < flag_count; f++)
        out[f] = *field(&next, f);
    out[f_toggle1] = g->hands.hand_over[0];
    out[f_toggle2] = g->hands.hand_over[1];
    return out;
}

// What a frame does with the keys before the computer players: the keys'
// commands given to the boxes, then the control step.
inline void control_step(game *g)
{
    apply_commands(g, keys_commands(g));
    apply_controls(g);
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
