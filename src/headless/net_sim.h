// net_sim.h -- two rollback sessions in one process, joined by a simulated bad network, on a
// simulated clock: the in-process proof of the network match, and its figures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "game/box_input.h"
#include "net/driver.h"
#include "net/sim_link.h"

struct net_sim_options {
    link_options link[2];                      // index 0: from box 1's machine to box 2's; 1: back
    int32_t ticks = 3000;                      // the match ends after this many confirmed ticks
    uint32_t seed = 1;                         // the shared seed
    uint32_t keys_seed[2] = {11, 22};          // each machine's random player (index 0 plays box 1)
    int64_t late_start_us = 0;                 // box 2's machine starts this much after box 1's
    bool computer_plays[2] = {false, false};   // a machine whose box the computer plays throughout
    FILE *score_lines[2] = {nullptr, nullptr}; // where each machine's confirmed lines go
    record_writer *record[2] = {nullptr, nullptr}; // and its record
    int32_t corrupt_at = -1; // a test's fault: box 1's machine's score changed at this tick
    // A test's stretch: box 2's machine holds one input over these ticks,
    // unlike the one before it, then presses its random keys again.
    int32_t hold_from = -1, hold_to = -1;
    // A machine stopped (a laptop's lid, SIGSTOP): from stall_at_us, for
    // stall_for_us of the simulated clock, machine stall_side (0: box 1's)
    // runs no frame and reads no packet; what is sent to it waits on the link.
    int stall_side = -1;
    int64_t stall_at_us = 0, stall_for_us = 0;
};

// One machine: its session, its player, its end of the network and the
// driver that plays it over that end, as the programs' drivers do.
struct net_sim_side {
    rollback_session session;
    random_keys keys;
    sim_end end;
    net_driver driver;
    std::vector<uint8_t> confirmed; // both boxes' inputs per confirmed tick (box 1 low, box 2 high)
    int64_t local_input_late;       // ticks whose own box did not obey its input at once
    std::vector<int32_t> rewound_to; // the tick each rewind went back to, in order

    // The frame under way, for its books.
    const net_sim_options *opt;
    int index;            // 0: box 1's machine
    uint8_t input;        // its box's input
    int64_t waits_before; // the session's waits before it
    int64_t resimulated_before;
    int32_t tick_before;
    bool holding; // in the held stretch, held_input pressed
    uint8_t held_input;
    int64_t late_waits; // frames waited after the first 2 s
    // The session's books at every whole second of the simulated clock
    // (each_second[n]: as they stood at n s), for figures over a stretch.
    std::vector<session_stats> each_second;
};

struct net_sim_result {
    bool finished;         // both sessions ended cleanly (or both saw a disagreement)
    uint64_t hash[2];      // the match's fingerprint after the last confirmed tick, each machine's
    int32_t end_tick[2];   // the ticks each machine confirmed
    int32_t max_skew;      // the furthest the two tick counts were apart, after the first 2 s
    int64_t late_waits[2]; // frames each machine waited for the other, after the first 2 s
    int64_t simulated_us;
    int64_t wire_bytes[2]; // each way, IP, UDP and transport headers included
    int64_t wire_packets[2];
};

// Plays a match between two sessions on the simulated network, each driven
// by its own driver over its end, each side pressing random keys for its
// own box, until both have confirmed
// opt.ticks ticks and said goodbye (or a bounded time passes).  sides[0] is
// box 1's machine (joined), sides[1] box 2's (hosts); their ends and
// drivers belong to the call's network and mean nothing after it.  The ballistics table
// must be loaded.
net_sim_result run_net_sim(const net_sim_options &opt, net_sim_side sides[2]);

// The match replayed from confirmed inputs alone, without any network: its
// fingerprint after the last tick.  Score lines go to score_lines if given.
uint64_t replay_inputs(uint32_t seed, const std::vector<uint8_t> &inputs, FILE *score_lines);
