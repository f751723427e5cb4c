// bench_ballistics.cpp -- building the stroke-speed table both ways, and loading its cache file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "physics/lut_file.h"

namespace
{

double seconds_of(void (*build)())
{
    auto start = std::chrono::steady_clock::now();
    build();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void reference()
{
    lut_generate_reference();
}
void fast_all_cores()
{
    lut_generate(0);
}
void fast_one_core()
{
    lut_generate(1);
}

// Each way on its own.
void BM_lut_generate_reference(benchmark::State &state)
{
    lut_allocate();
    for (auto _ : state)
        lut_generate_reference();
}
BENCHMARK(BM_lut_generate_reference)->Unit(benchmark::kMillisecond);

void BM_lut_generate(benchmark::State &state)
{
    lut_allocate();
    for (auto _ : state)
        lut_generate(static_cast<unsigned>(state.range(0)));
}
BENCHMARK(BM_lut_generate)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Both ways in the same iteration, so that the ratio compares like with
// like on a machine whose load changes: speedup is reference time over fast
// time, on all cores and on one.
void BM_lut_generate_speedup(benchmark::State &state)
{
    lut_allocate();
    double ref = 0, all = 0, one = 0;
    for (auto _ : state) {
        ref += seconds_of(reference);
        all += seconds_of(fast_all_cores);
        one += seconds_of(fast_one_core);
    }
    state.counters["reference_ms"] = benchmark::Counter(1000 * ref / state.iterations());
    state.counters["fast_ms"] = benchmark::Counter(1000 * all / state.iterations());
    state.counters["fast_one_core_ms"] = benchmark::Counter(1000 * one / state.iterations());
    state.counters["speedup"] = benchmark::Counter(ref / all);
    state.counters["speedup_one_core"] = benchmark::Counter(ref / one);
}
BENCHMARK(BM_lut_generate_speedup)->Unit(benchmark::kMillisecond)->Iterations(3);

// A start-up that finds a good cache file: read in one piece, checked, copied
// into the table.
void BM_lut_load_cache(benchmark::State &state)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "softcourt_bench_lut";
    std::filesystem::create_directories(dir);
    std::string path = (dir / "ballistics_lut.dat").string();
    FILE *quiet = fopen("/dev/null", "w");
    if (!quiet) {
        state.SkipWithError("no /dev/null");
        return;
    }
    ballistics_lut_file(path.c_str(), quiet); // builds and writes it
    for (auto _ : state) {
        if (!ballistics_lut_file(path.c_str(), quiet)) {
            state.SkipWithError("the cache file was not loaded");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * lut_file_size));
    fclose(quiet);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_lut_load_cache)->Unit(benchmark::kMillisecond);

} // namespace
