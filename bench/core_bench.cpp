/*
 * Times the core number reading, the fixed-width formatting and the two pH solvers on a few
 * captured inputs, using Google Benchmark. The solver benchmarks also report, as a "steps"
 * counter, the step count that the last timed solve returned.
 */
#include "core/number_text.h"
#include "core/quantities.h"
#include "core/solvers.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using core::extended;

// The text is captured by value when the benchmark is registered. DoNotOptimize keeps each result
// alive, so the read cannot be removed as unused work.
void BM_ReadNumber(benchmark::State &state, std::string text)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(core::ReadNumber(text));
}
BENCHMARK_CAPTURE(BM_ReadNumber, short, std::string("9.2"));
BENCHMARK_CAPTURE(BM_ReadNumber, typical, std::string("0.0528856"));
// The cases cover a short value, a typical one, an exponent of -4000 and a number followed by a
// stray letter.
BENCHMARK_CAPTURE(BM_ReadNumber, far_exponent, std::string("1.008e-4000"));
BENCHMARK_CAPTURE(BM_ReadNumber, malformed, std::string("12.5x"));

void BM_FormatFixed(benchmark::State &state, extended x, int width, int decimals)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(core::FormatFixed(x, width, decimals));
}
BENCHMARK_CAPTURE(BM_FormatFixed, pH, 6.998269L, 2, 5);
BENCHMARK_CAPTURE(BM_FormatFixed, conductivity, 349810.0L, 5, 4);
BENCHMARK_CAPTURE(BM_FormatFixed, huge, 1e300L, 1, 1);

void BM_SolveAmmoniaPh(benchmark::State &state, extended ppb)
{
    // The concentration is converted once, outside the loop, so only the solve itself is timed.
    const extended C = core::PpbToMolar(ppb, core::kReciprocalMassAmmonia);
    // The same record object is passed to every iteration rather than a fresh one.
    core::TPhBeforeState record;
    long steps = 0;
    for (auto _ : state)
        steps = core::SolveAmmoniaPh(C, record, {}).steps;
    // Only the final iteration's step count is kept, and it is reported beside the time.
    state.counters["steps"] = static_cast<double>(steps);
}
// The cases run from no ammonia at all up to 1e9 ppb.
BENCHMARK_CAPTURE(BM_SolveAmmoniaPh, 0_ppb, 0.0L);
BENCHMARK_CAPTURE(BM_SolveAmmoniaPh, 100_ppb, 100.0L);
BENCHMARK_CAPTURE(BM_SolveAmmoniaPh, 10000_ppb, 10000.0L);
BENCHMARK_CAPTURE(BM_SolveAmmoniaPh, 1e9_ppb, 1e9L);

// With a callback, as the window runs it: the flag bracket closes and reopens round every call.
void BM_SolveAmmoniaPhWithCallback(benchmark::State &state)
{
    const extended C = core::PpbToMolar(100, core::kReciprocalMassAmmonia);
    core::TPhBeforeState record;
    extended last = 0;
    for (auto _ : state)
        core::SolveAmmoniaPh(C, record, [&](extended h) { last = h; });
    benchmark::DoNotOptimize(last);
}
BENCHMARK(BM_SolveAmmoniaPhWithCallback);

void BM_SolveFilteredPh(benchmark::State &state, extended K, extended ppb)
{
    long steps = 0;
    for (auto _ : state) {
        // The record is built inside the loop, so its setup and the chloride conversion are timed
        // along with the solve.
        core::TPhAfterState record;
        record.conductivity = K;
        record.chloridePpb = ppb;
        record.chlorideMolar = core::PpbToMolar(ppb, core::kReciprocalMassChloride);
        // The callback is empty: the solver is handed one, but nothing is done with its values.
        steps = core::SolveFilteredPh(record, [](extended) {}).steps;
    }
    state.counters["steps"] = static_cast<double>(steps);
}
BENCHMARK_CAPTURE(BM_SolveFilteredPh, K_1_Cl_0, 1.0L, 0.0L);
BENCHMARK_CAPTURE(BM_SolveFilteredPh, K_0 .055_Cl_100, 0.055L, 100.0L);
BENCHMARK_CAPTURE(BM_SolveFilteredPh, K_43000_cycled, 43000.0L, 0.0L);

} // namespace
