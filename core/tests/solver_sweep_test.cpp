// Both solvers over the whole range an operator can type: every input must end (Settled or
// Cycled, never Budget) with a finite pH whose [H+] solves its equation.

#include "core/number_text.h"
#include "core/quantities.h"
#include "core/solvers.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <iostream>
#include <string>

namespace {

using core::extended;
using core::SolverStop;

// Tallies for one sweep: stop kinds, the most steps, the most chloride-cut notices and the worst
// residual; Print writes them to stdout.
struct Figures
{
    long inputs = 0, settled = 0, cycled = 0, maxSteps = 0, maxNotices = 0;
    extended worstResidual = 0;

    void Count(const core::SolverResult &r)
    {
        ++inputs;
        // Each bool adds 0 or 1.
        settled += r.stop == SolverStop::Settled;
        cycled += r.stop == SolverStop::Cycled;
        maxSteps = std::max(maxSteps, r.steps);
    }
    void Print(const char *what) const
    {
        std::cout << what << ": " << inputs << " inputs, " << settled << " settled, " << cycled
                  << " cycled, at most " << maxSteps << " steps, " << maxNotices
                  << " notices, worst relative residual " << static_cast<double>(worstResidual)
                  << '\n';
    }
};

// |f(H)| over the sum of the magnitudes of its terms: a few units of 2^-64 when H is a root.
extended AmmoniaResidual(extended C, extended H)
{
    // Kw and Kb are written here as literals rather than taken from the core's constants. The
    // terms expand Kb·H³ + Kw·H² + C·Kb·H² − Kw·Kb·H − Kw².
    const extended kw = 1.008e-14L, kb = 1.76e-5L;
    const extended terms[] = {kb * H * H * H, kw * H * H, C * kb * H * H, -kw * kb * H, -kw * kw};
    extended sum = 0, size = 0;
    for (extended t : terms) {
        sum += t;
        size += std::fabs(t);
    }
    // Dividing by the sum of magnitudes makes the residual relative. Since −Kw² is never zero, the
    // divisor is never zero, even at C = 0.
    return std::fabs(sum) / size;
}

extended FilteredResidual(extended K, extended Cl, extended H)
{
    // 349810·H² + 1.998864e-9 − K·H + 76350·Cl·H. A positive root needs K ≥ 2·√(349810 ×
    // 1.998864e-9) + 76350·Cl, so with Cl = 0 the bar is ≈ 0.05289, and chloride raises it. The
    // constant term keeps the divisor above zero.
    const extended terms[] = {349810 * H * H, 1.998864e-9L, -K * H, 76350 * Cl * H};
    extended sum = 0, size = 0;
    for (extended t : terms) {
        sum += t;
        size += std::fabs(t);
    }
    return std::fabs(sum) / size;
}

void CheckAmmonia(extended ppb, Figures &figures)
{
    const extended C = core::PpbToMolar(ppb, core::kReciprocalMassAmmonia);
    core::TPhBeforeState state;
    const core::SolverResult r = core::SolveAmmoniaPh(C, state, {});
    figures.Count(r);
    // ASSERT stops this input at its first failure, and HasFatalFailure in the callers' loops then
    // ends the sweep.
    ASSERT_NE(r.stop, SolverStop::Budget) << static_cast<double>(ppb);
    ASSERT_TRUE(std::isfinite(r.pH)) << static_cast<double>(ppb);
    // Checked on the last [H+] iterate in the record rather than on r.pH, so no log-and-back
    // conversion blurs it.
    const extended residual = AmmoniaResidual(C, state.iterate);
    figures.worstResidual = std::max(figures.worstResidual, residual);
    // 1e-16 is about 1800 units of 2^-64.
    ASSERT_LT(residual, 1e-16L) << static_cast<double>(ppb);
}

TEST(SolverSweep, AmmoniaLogSpreadFromZeroToOneBillionPpb)
{
    Figures figures;
    CheckAmmonia(0, figures);
    // 200,001 log-spaced points from 1e-4 to 1e9 ppb, 13/200000 of a decade apart, after the zero
    // input.
    constexpr int kPoints = 200'000;
    for (int i = 0; i <= kPoints && !HasFatalFailure(); ++i)
        CheckAmmonia(std::pow(10.0L, -4 + 13.0L * i / kPoints), figures);
    figures.Print("ammonia, log-spread 1e-4 to 1e9 ppb");
    EXPECT_LE(figures.maxSteps, 400);
    // Which inputs end alternating depends on every rounding of every step: a changed step that
    // still reaches the same roots changes this count.
    EXPECT_EQ(figures.cycled, 343);
}

// Values as an operator types them: four significant digits, read from text.
TEST(SolverSweep, AmmoniaTypedValues)
{
    Figures figures;
    for (int exponent = -3; exponent <= 6 && !HasFatalFailure(); ++exponent) {
        for (int digits = 1000; digits <= 9999 && !HasFatalFailure(); ++digits) {
            // digits 1000 to 9999 with exponents −6 to 3 give 90,000 inputs from 1.000e-3 to
            // 9.999e6 ppb; for example 1234 with exponent −3 gives "1234e-6" = 1.234e-3 ppb.
            const std::string text = std::to_string(digits) + "e" + std::to_string(exponent - 3);
            CheckAmmonia(core::ReadNumber(text).value, figures);
        }
    }
    figures.Print("ammonia, typed 1.000e-3 to 9.999e6 ppb");
    EXPECT_LE(figures.maxSteps, 400);
    EXPECT_EQ(figures.cycled, 172);
}

struct FilteredRun
{
    extended conductivity, chloridePpb;
};

void CheckFiltered(const FilteredRun &run, Figures &figures)
{
    core::TPhAfterState state;
    // Both chloride slots are set together, and the molar one is derived from ppb as the windows
    // derive it.
    state.conductivity = run.conductivity;
    state.chloridePpb = run.chloridePpb;
    state.chlorideMolar = core::PpbToMolar(run.chloridePpb, core::kReciprocalMassChloride);
    long notices = 0;
    // The callback only counts chloride cuts, so maxNotices shows the most cuts any input needed.
    const core::SolverResult r = core::SolveFilteredPh(state, [&](extended) { ++notices; });
    figures.Count(r);
    figures.maxNotices = std::max(figures.maxNotices, notices);
    const auto where = ::testing::Message()
                       << "K " << static_cast<double>(run.conductivity) << ", chloride "
                       << static_cast<double>(run.chloridePpb);
    ASSERT_TRUE(r.stop == SolverStop::Settled || r.stop == SolverStop::Cycled) << where;
    ASSERT_TRUE(std::isfinite(r.pH)) << where;
    // A positive final [H+] is required because its logarithm is the pH.
    ASSERT_GT(state.iterate, 0) << where;
    // Uses the chloride left in the record after any cuts, which is the equation the final iterate
    // solves.
    const extended residual =
        FilteredResidual(run.conductivity, state.chlorideMolar, state.iterate);
    figures.worstResidual = std::max(figures.worstResidual, residual);
    ASSERT_LT(residual, 1e-9L) << where;
}

TEST(SolverSweep, FilteredConductivityTimesChloride)
{
    Figures figures;
    constexpr int kConductivities = 500, kChlorides = 200;
    for (int i = 0; i <= kConductivities && !HasFatalFailure(); ++i) {
        // 501 K values, log-spaced from 0.0529 (just above the ≈0.052886 threshold) to 1e6. With j
        // = −1 for zero chloride plus 201 chloride values from 1e-3 to 1e7 ppb, that makes 101,202
        // runs.
        const extended K =
            0.0529L * std::pow(1e6L / 0.0529L, static_cast<extended>(i) / kConductivities);
        for (int j = -1; j <= kChlorides && !HasFatalFailure(); ++j)
            CheckFiltered({K, j < 0 ? 0 : std::pow(10.0L, -3 + 10.0L * j / kChlorides)}, figures);
    }
    figures.Print("filtered, K 0.0529 to 1e6 x chloride 0 and 1e-3 to 1e7 ppb");
    EXPECT_EQ(figures.cycled, 5452);
}

// A hair above the threshold the literal iterates can wander for millions of steps between cuts.
TEST(SolverSweep, FilteredJustAboveTheThreshold)
{
    // The NoFit threshold of the header, computed here in extended from the same two numbers.
    const extended threshold = 2 * std::sqrt(349810.0L * 1.998864e-9L);
    Figures figures;
    // Typed K values with six to nine significant digits, each approaching the threshold more
    // closely.
    for (const char *typed : {"0.0528857", "0.05288564", "0.052885636", "0.0528856358"}) {
        for (extended ppb : {0.0L, 0.001L, 1.0L, 1000.0L, 1e7L})
            CheckFiltered({core::ReadNumber(typed).value, ppb}, figures);
    }
    for (long ulps : {1L, 1000L, 1000000000L}) {
        extended K = threshold;
        // For 1 and 1000 units the loop steps K up one representable value at a time. For 1e9
        // units the loop condition is false from the start, and K is set below instead.
        for (long i = 0; i < ulps && ulps < 1000000; ++i)
            K = std::nextafter(K, 1.0L);
        if (ulps >= 1000000)
            K = threshold + ulps * (std::nextafter(threshold, 1.0L) - threshold);
        for (extended ppb : {0.0L, 0.001L, 1e7L})
            CheckFiltered({K, ppb}, figures);
    }
    figures.Print("filtered, K just above the threshold");
}

} // namespace
