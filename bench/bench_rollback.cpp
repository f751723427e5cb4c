// bench_rollback.cpp -- the network match's figures: a rewind of 8 ticks against one tick played,
// and on the simulated network the share of ticks played again, the bandwidth on the wire and
// the local input delay.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "headless/net_sim.h"
#include "physics/lut_file.h"

namespace
{

using clock_type = std::chrono::steady_clock;

void load_table()
{
    lut_allocate();
    static bool table = (lut_generate(), true);
    benchmark::DoNotOptimize(table);
}

std::vector<uint8_t> inputs_packet(int32_t first, int n, uint8_t input, int32_t ack)
{
    net_packet p{};
    p.kind = packet_inputs;
    p.first = static_cast<uint16_t>(first);
    p.count = static_cast<uint8_t>(n);
    p.ack = static_cast<uint16_t>(ack);
    for (int i = 0; i < n; i++)
        p.inputs[i] = input;
    uint8_t bytes[packet_max];
    return std::vector<uint8_t>(bytes, bytes + encode_packet(p, bytes));
}

// A session 8 ticks ahead of the other side's last known input, all 8
// played on a prediction that the next packet proves wrong: taking that
// packet and the next frame puts the match back 8 ticks and plays them
// again, snapshots included, then plays the new tick.  rewind_8_us is the
// time of that, one_tick_us the time of a frame whose prediction held
// (timed in the same iterations), and rewind_x_tick their ratio.
void BM_rewind_8_ticks(benchmark::State &state)
{
    load_table();
    static rollback_session ready, s;
    session_start(&ready, 1, 3, 0, 0);
    int64_t now = 0;
    for (int32_t t = 0; t < 300; t++) {
        std::vector<uint8_t> p = inputs_packet(t, 1, command_cpu, ready.tick);
        session_receive(&ready, p.data(), p.size(), now);
        session_advance(&ready, command_cpu, now += tick_us);
    }
    for (int i = 0; i < rollback_max; i++)
        session_advance(&ready, command_cpu, now += tick_us);
    const int32_t known = ready.remote_known;
    std::vector<uint8_t> wrong = inputs_packet(known, rollback_max, command_plus, ready.tick);
    std::vector<uint8_t> right = inputs_packet(known, rollback_max, command_cpu, ready.tick);

    double rewind_s = 0, tick_s = 0;
    int64_t n = 0;
    for (auto _ : state) {
        s = ready;
        auto start = clock_type::now();
        session_receive(&s, wrong.data(), wrong.size(), now);
        session_advance(&s, command_cpu, now + tick_us);
        rewind_s += std::chrono::duration<double>(clock_type::now() - start).count();
        if (s.stats.longest_rewind != rollback_max)
            state.SkipWithError("no rewind of 8 ticks");

        s = ready;
        start = clock_type::now();
        session_receive(&s, right.data(), right.size(), now);
        session_advance(&s, command_cpu, now + tick_us);
        tick_s += std::chrono::duration<double>(clock_type::now() - start).count();
        n++;
    }
    state.counters["rewind_8_us"] = benchmark::Counter(rewind_s / n * 1e6);
    state.counters["one_tick_us"] = benchmark::Counter(tick_s / n * 1e6);
    state.counters["rewind_x_tick"] = benchmark::Counter(rewind_s / tick_s);
}
BENCHMARK(BM_rewind_8_ticks)->Unit(benchmark::kMicrosecond);

// Five minutes of a match on the simulated network at the round trip given
// (ms), 10 ms of jitter and no loss, random keys on both sides: the share of
// ticks played again, rewinds a minute, frames waited, the bandwidth each
// way on the wire (IP, UDP and ENet headers included), and the local input
// delay in ticks (ticks in which a box did not obey its own machine's keys).
void BM_network_match(benchmark::State &state)
{
    load_table();
    static net_sim_side sides[2];
    net_sim_options opt;
    int32_t one_way = static_cast<int32_t>(state.range(0) / 2);
    opt.link[0] = opt.link[1] = {one_way, one_way > 0 ? 10 : 0, 0.0, 0.0};
    opt.ticks = 20000;
    net_sim_result r{};
    for (auto _ : state)
        r = run_net_sim(opt, sides);
    const session_stats &st = sides[0].session.stats;
    double seconds = r.simulated_us / 1e6;
    state.counters["resimulated_pct"] = benchmark::Counter(100.0 * st.resimulated / st.ticks);
    state.counters["rewinds_per_min"] = benchmark::Counter(st.rewinds / (seconds / 60));
    state.counters["waited_pct"] = benchmark::Counter(100.0 * st.waits / (st.ticks + st.waits));
    state.counters["wire_kbit_s"] = benchmark::Counter(r.wire_bytes[0] * 8 / seconds / 1000);
    state.counters["input_delay_ticks"] = benchmark::Counter(
        static_cast<double>(sides[0].local_input_late + sides[1].local_input_late));
    if (!r.finished || r.hash[0] != r.hash[1])
        state.SkipWithError("the two machines disagree");
}
BENCHMARK(BM_network_match)->Arg(0)->Arg(100)->Arg(250)->Unit(benchmark::kMillisecond);

} // namespace
