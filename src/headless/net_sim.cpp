// net_sim.cpp -- two sessions on one simulated clock: frames, packets, and their books.
#include "headless/net_sim.h"

#include <climits>

namespace
{

int64_t next_due(const sim_link &l)
{
    int64_t due = INT64_MAX;
    for (int32_t i = 0; i < l.count; i++)
        if (l.flight[i].due_us < due)
            due = l.flight[i].due_us;
    return due;
}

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

} // namespace

net_sim_result run_net_sim(const net_sim_options &opt, net_sim_side sides[2])
{
    net_sim_result r{};
    for (int i = 0; i < 2; i++) {
        net_sim_side &side = sides[i];
        side.confirmed.clear();
        side.local_input_late = 0;
        session_start(&side.session, static_cast<uint8_t>(i + 1), opt.seed, 0);
        side.session.score_lines = opt.score_lines[i];
        side.session.record = opt.record[i];
        session_end_at(&side.session, opt.ticks);
        random_keys_start(&side.keys, opt.keys_seed[i]);
        link_start(&side.out, opt.link[i], opt.keys_seed[i] * 7919u + opt.seed);
        side.next_frame_us = i == 1 ? opt.late_start_us : 0;
    }

    // Enough time for the match at the slowest the sessions may run, and
    // then some for the goodbyes.
    const int64_t give_up_us = int64_t{opt.ticks} * tick_us * 3 + 60000000;
    int64_t now = 0;
    while (now < give_up_us) {
        if (session_finished(sides[0].session) && session_finished(sides[1].session))
            break;
        int64_t next = INT64_MAX;
        for (int i = 0; i < 2; i++) {
            if (!session_finished(sides[i].session) && sides[i].next_frame_us < next)
                next = sides[i].next_frame_us;
            int64_t due = next_due(sides[i].out);
            if (due < next)
                next = due;
        }
        if (next == INT64_MAX)
            break;
        now = next;

        for (int i = 0; i < 2; i++) {
            outgoing_packet p;
            while (link_receive(&sides[i].out, now, &p))
                session_receive(&sides[1 - i].session, p.bytes, p.size, now);
        }
        for (int i = 0; i < 2; i++) {
            net_sim_side &side = sides[i];
            rollback_session &s = side.session;
            if (session_finished(s) || now < side.next_frame_us)
                continue;
            if (i == 0 && s.tick == opt.corrupt_at)
                corrupt(&s);
            uint8_t input =
                opt.computer_plays[i] ? uint8_t{command_cpu} : random_keys_next(&side.keys, s.tick);
            int64_t frame = session_frame_us(s, now);
            int64_t waits_before = s.stats.waits;
            bool played = session_advance(&s, input, now);
            if (now > 2000000)
                r.late_waits[i] += s.stats.waits - waits_before;
            if (played) {
                // The box obeys its own machine's keys in the very tick.
                const box &own = i == 0 ? s.g.box1 : s.g.box2;
                if (!(input & command_cpu) && (own.mov_plus != ((input & command_plus) != 0) ||
                                               own.mov_minus != ((input & command_minus) != 0)))
                    side.local_input_late++;
            }
            side.next_frame_us += frame;
        }
        // What each session has to say goes out, a frame's packets and what
        // taking a packet made it say (a goodbye, once it has all it needs).
        for (int i = 0; i < 2; i++) {
            outgoing_packet p;
            while (session_take_packet(&sides[i].session, &p)) {
                link_send(&sides[i].out, p, now);
                r.wire_packets[i]++;
                r.wire_bytes[i] += p.size + static_cast<int64_t>(wire_overhead);
            }
            take_confirmed(&sides[i]);
        }
        if (now > 2000000) {
            int32_t skew = sides[0].session.tick - sides[1].session.tick;
            skew = skew < 0 ? -skew : skew;
            bool both_playing =
                sides[0].session.tick < opt.ticks && sides[1].session.tick < opt.ticks;
            if (both_playing && skew > r.max_skew)
                r.max_skew = skew;
        }
    }
    r.simulated_us = now;
    r.finished = session_finished(sides[0].session) && session_finished(sides[1].session);
    for (int i = 0; i < 2; i++) {
        rollback_session &s = sides[i].session;
        take_confirmed(&sides[i]);
        r.end_tick[i] = s.confirmed;
        r.hash[i] = session_hash_at(&s, s.confirmed);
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
