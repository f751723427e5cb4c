// net_sim.cpp -- two sessions on one simulated clock, each driven as the programs drive theirs:
// frames, packets, and their books.
#include "headless/net_sim.h"

#include <climits>

namespace
{

// Notes what the session confirmed since the last look.
void take_confirmed(net_sim_side *side)
{
    const rollback_session &s = side->session;
    for (int32_t t = static_cast<int32_t>(side->confirmed.size()); t < s.confirmed; t++) {
        uint8_t a, b;
        session_inputs(s, t, &a, &b);
        side->confirmed.push_back(static_cast<uint8_t>(a | b << 4));
    }
}

// A fault on one machine that no rewind undoes: its match, and every
// snapshot it could go back to, gain a set for box 1.
void corrupt(rollback_session *s)
{
    s->g.sc.sets[0]++;
    for (match_state &before : s->before)
        before.sc.sets[0]++;
}

// The side's box's input for the frame: random keys, or the computer.
uint8_t next_input(void *context, rollback_session *s)
{
    net_sim_side *side = static_cast<net_sim_side *>(context);
    if (side->index == 0 && s->tick == side->opt->corrupt_at)
        corrupt(s);
    const net_sim_options &opt = *side->opt;
    bool hold = side->index == 1 && s->tick >= opt.hold_from && s->tick < opt.hold_to;
    if (hold && !side->holding)
        side->held_input = side->input ^ command_plus;
    side->holding = hold;
    if (hold)
        side->input = side->held_input;
    else if (opt.computer_plays[side->index])
        side->input = command_cpu;
    else
        side->input = random_keys_next(&side->keys, s->tick);
    side->waits_before = s->stats.waits;
    side->resimulated_before = s->stats.resimulated;
    side->tick_before = s->tick;
    return side->input;
}

// The frame's books: waits after the first 2 s, and whether the box obeyed
// its own machine's keys in the very tick.
void frame_done(void *context, const rollback_session &s, const net_step &step, int64_t now_us)
{
    net_sim_side *side = static_cast<net_sim_side *>(context);
    if (now_us > 2000000)
        side->late_waits += s.stats.waits - side->waits_before;
    // A rewind plays again every tick from the one it went back to.
    int64_t again = s.stats.resimulated - side->resimulated_before;
    if (again > 0)
        side->rewound_to.push_back(side->tick_before - static_cast<int32_t>(again));
    if (!step.played)
        return;
    uint8_t input = side->input;
    const box &own = side->index == 0 ? s.g.box1 : s.g.box2;
    if (!(input & command_cpu) && (own.mov_plus != ((input & command_plus) != 0) ||
                                   own.mov_minus != ((input & command_minus) != 0)))
        side->local_input_late++;
}

// Whether machine i is stopped at now_us.
bool stopped(const net_sim_options &opt, int i, int64_t now_us)
{
    return i == opt.stall_side && now_us >= opt.stall_at_us &&
           now_us < opt.stall_at_us + opt.stall_for_us;
}

} // namespace

net_sim_result run_net_sim(const net_sim_options &opt, net_sim_side sides[2])
{
    net_sim_result r{};
    sim_net net;
    sim_net_start(&net, 0);
    for (int i = 0; i < 2; i++) {
        net_sim_side &side = sides[i];
        side.confirmed.clear();
        side.local_input_late = 0;
        side.late_waits = 0;
        side.rewound_to.clear();
        side.each_second.clear();
        side.input = 0;
        side.holding = false;
        side.opt = &opt;
        side.index = i;
        // Both are in from the start, with no handshake: one identity, of
        // this seed's match.
        session_start(&side.session, static_cast<uint8_t>(i + 1), opt.seed,
                      0x5c0000000000ull | opt.seed, 0);
        side.session.score_lines = opt.score_lines[i];
        side.session.record = opt.record[i];
        session_end_at(&side.session, opt.ticks);
        random_keys_start(&side.keys, opt.keys_seed[i]);
        sim_net_add(&net, &side.end, opt.link[i], opt.keys_seed[i] * 7919u + opt.seed, -1);
    }
    for (int i = 0; i < 2; i++) {
        net_sim_side &side = sides[i];
        net_driver_start(&side.driver, &side.session, sim_transport(&side.end), 1 - i,
                         i == 0 ? "sim:1" : "sim:0", {next_input, &side}, {frame_done, &side},
                         i == 1 ? opt.late_start_us : 0);
    }

    // Enough time for the match at the slowest the sessions may run, and
    // then some for the goodbyes.
    const int64_t give_up_us =
        int64_t{opt.ticks} * tick_us * 3 + 60000000 + (opt.stall_side >= 0 ? opt.stall_for_us : 0);
    const int64_t stall_end = opt.stall_at_us + opt.stall_for_us;
    while (net.now_us < give_up_us) {
        if (session_finished(sides[0].session) && session_finished(sides[1].session))
            break;
        // On to the next frame due or the next packet's arrival; a stopped
        // machine's are put off until it goes on.
        int64_t next = INT64_MAX;
        for (int i = 0; i < 2; i++) {
            int64_t due = link_next_due(sides[1 - i].end.out, i);
            if (!session_finished(sides[i].session) && sides[i].driver.next_frame_us < due)
                due = sides[i].driver.next_frame_us;
            if (stopped(opt, i, net.now_us) && due < stall_end)
                due = stall_end;
            if (due < next)
                next = due;
        }
        if (next == INT64_MAX)
            break;
        if (next > net.now_us)
            net.now_us = next;
        for (int i = 0; i < 2; i++)
            while (int64_t(sides[i].each_second.size()) * 1000000 < net.now_us)
                sides[i].each_second.push_back(sides[i].session.stats);

        // Each machine's steps at the instant, what arrived taken by both
        // first: what one says now reaches the other later.
        for (int i = 0; i < 2; i++)
            if (!stopped(opt, i, net.now_us))
                net_driver_pump(&sides[i].driver);
        for (int i = 0; i < 2; i++) {
            if (stopped(opt, i, net.now_us))
                continue;
            net_driver_play(&sides[i].driver);
            take_confirmed(&sides[i]);
        }
        if (net.now_us > 2000000) {
            int32_t skew = sides[0].session.tick - sides[1].session.tick;
            skew = skew < 0 ? -skew : skew;
            bool both_playing =
                sides[0].session.tick < opt.ticks && sides[1].session.tick < opt.ticks;
            if (both_playing && skew > r.max_skew)
                r.max_skew = skew;
        }
    }
    r.simulated_us = net.now_us;
    r.finished = session_finished(sides[0].session) && session_finished(sides[1].session);
    for (int i = 0; i < 2; i++) {
        rollback_session &s = sides[i].session;
        const sim_link &out = sides[i].end.out;
        take_confirmed(&sides[i]);
        r.end_tick[i] = s.confirmed;
        r.hash[i] = session_hash_at(&s, s.confirmed);
        r.late_waits[i] = sides[i].late_waits;
        r.wire_packets[i] = out.packets;
        r.wire_bytes[i] = out.bytes + out.packets * static_cast<int64_t>(wire_overhead);
    }
    return r;
}

uint64_t replay_inputs(uint32_t seed, const std::vector<uint8_t> &inputs, FILE *score_lines)
{
    static game g;
    shared_match_setup(&g, seed);
    for (uint8_t both : inputs) {
        frame_report r;
        shared_tick(&g, both & 15, both >> 4, &r);
        if (r.score_line[0] && score_lines)
            fputs(r.score_line, score_lines);
    }
    return match_hash(g);
}
