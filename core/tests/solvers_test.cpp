#include "core/fpu_fault.h"
#include "core/number_text.h"
#include "core/quantities.h"
#include "core/solvers.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using core::extended;
using core::FormatFixed;
using core::SolverStop;

struct AmmoniaCase
{
    extended ppb;
    const char *pH;
    long steps; // the shortened steps are slow: their count shows a changed divisor the pH hides
};

const AmmoniaCase kAmmoniaCases[] = {
    {0, "6.99827", 81},    {1, "7.12261", 114},    {10, "7.76406", 188},
    {100, "8.66375", 178}, {1000, "9.38624", 155}, {10000, "9.96614", 144},
};

TEST(SolveAmmoniaPh, ReproducesTheTable)
{
    for (const AmmoniaCase &c : kAmmoniaCases) {
        SCOPED_TRACE(static_cast<double>(c.ppb));
        core::TPhBeforeState state;
        std::vector<extended> iterates;
        const core::SolverResult r =
            core::SolveAmmoniaPh(core::PpbToMolar(c.ppb, core::kReciprocalMassAmmonia), state,
                                 [&](extended h) { iterates.push_back(h); });
        EXPECT_EQ(FormatFixed(r.pH, 2, 5), c.pH);
        EXPECT_EQ(r.stop, SolverStop::Settled);
        EXPECT_EQ(r.steps, c.steps);
        EXPECT_EQ(state.pH, r.pH);
        // One callback per step, the last two iterates equal, the record holding both.
        ASSERT_EQ(iterates.size(), static_cast<std::size_t>(r.steps));
        ASSERT_GE(iterates.size(), 2u);
        EXPECT_EQ(iterates.back(), iterates[iterates.size() - 2]);
        EXPECT_EQ(state.iterate, iterates.back());
        EXPECT_EQ(state.previousIterate, iterates.back());
        // The shortened steps fall monotonically from 1 towards the root.
        for (std::size_t i = 1; i < iterates.size(); ++i)
            EXPECT_LE(iterates[i], iterates[i - 1]) << i;
    }
}

TEST(SolveAmmoniaPh, WithoutAmmoniaTheRootIsTheSquareRootOfKw)
{
    core::TPhBeforeState state;
    const core::SolverResult r = core::SolveAmmoniaPh(0, state, {});
    EXPECT_NEAR(static_cast<double>(state.iterate), std::sqrt(1.008e-14), 1e-22);
    EXPECT_EQ(state.iterate, 0xd.79b0bb062a0c87ep-27L);
    EXPECT_EQ(r.pH, 0xd.ff1d35e7c34e2f4p-1L);
    EXPECT_EQ(FormatFixed(state.iterate, 2, 5), "0.00000"); // what the window's label then shows
    EXPECT_EQ(r.stop, SolverStop::Settled);
}

// Typed values whose literal iteration ends alternating between neighbouring extended values.
TEST(SolveAmmoniaPh, StopsWhenTheIteratesCycle)
{
    for (extended ppb : {7.55L, 77.69L, 966.7L}) {
        SCOPED_TRACE(static_cast<double>(ppb));
        core::TPhBeforeState state;
        long calls = 0;
        const core::SolverResult r = core::SolveAmmoniaPh(
            core::PpbToMolar(ppb, core::kReciprocalMassAmmonia), state, [&](extended) { ++calls; });
        EXPECT_EQ(r.stop, SolverStop::Cycled);
        EXPECT_EQ(calls, r.steps);
        EXPECT_LT(r.steps, 1000);
        EXPECT_NE(state.iterate, state.previousIterate);
        EXPECT_EQ(r.pH, core::PhFromHydrogen(state.iterate));
        // Neighbours at the type's resolution: a couple of units in the last place.
        const extended gap = std::fabs(state.iterate - state.previousIterate);
        EXPECT_LE(gap, 4 * (std::nextafter(state.iterate, 1.0L) - state.iterate));
    }
}

TEST(SolveAmmoniaPh, ExtremeButSettlingInputsEndWellInsideTheBudget)
{
    for (extended ppb : {1e9L, 1e100L, 1e300L, 1e1000L}) {
        SCOPED_TRACE(static_cast<double>(ppb));
        core::TPhBeforeState state;
        const core::SolverResult r =
            core::SolveAmmoniaPh(core::PpbToMolar(ppb, core::kReciprocalMassAmmonia), state, {});
        EXPECT_NE(r.stop, SolverStop::Budget);
        EXPECT_TRUE(std::isfinite(r.pH));
    }
}

// A spent budget answers like any other stop: the pH of the last iterate, in the result and the
// record, the record holding the last two iterates.
TEST(SolveAmmoniaPh, ABudgetStopAnswersWithTheLastIterate)
{
    const extended C = core::PpbToMolar(100, core::kReciprocalMassAmmonia);
    for (long budget = 1; budget <= 5; ++budget) {
        SCOPED_TRACE(budget);
        core::TPhBeforeState state;
        state.pH = -1;
        std::vector<extended> iterates{1}; // the start
        const core::SolverResult r = core::SolveAmmoniaPh(
            C, state, [&](extended h) { iterates.push_back(h); }, budget);
        EXPECT_EQ(r.stop, SolverStop::Budget);
        EXPECT_EQ(r.steps, budget);
        ASSERT_EQ(iterates.size(), static_cast<std::size_t>(budget + 1));
        EXPECT_EQ(state.iterate, iterates[budget]);
        EXPECT_EQ(state.previousIterate, iterates[budget - 1]);
        EXPECT_EQ(r.pH, core::PhFromHydrogen(iterates[budget]));
        EXPECT_EQ(state.pH, r.pH);
    }
}

struct FilteredCase
{
    extended conductivity, chloridePpb;
    int notices;
    const char *reducedChloride; // FormatFixed(ppb, 7, 1) after the reductions
    const char *pH;
    long steps;
};

const FilteredCase kFilteredCases[] = {
    {0.055L, 0, 0, "    0.0", "6.99912", 31},  {0.1L, 0, 0, "    0.0", "6.57799", 28},
    {1, 0, 0, "    0.0", "5.54414", 25},       {10, 0, 0, "    0.0", "4.54384", 22},
    {100, 0, 0, "    0.0", "3.54383", 19},     {1, 100, 0, "  100.0", "5.64965", 25},
    {10, 1000, 0, " 1000.0", "4.64916", 22},   {1, 1000, 1, "  100.0", "8.59340", 26},
    {0.1L, 100, 1, "   10.0", "7.53309", 30},  {0.055L, 100, 3, "    0.1", "7.23756", 34},
    {0.0529L, 0, 0, "    0.0", "7.11140", 34},
};

core::TPhAfterState AfterState(extended conductivity, extended chloridePpb)
{
    core::TPhAfterState state;
    state.conductivity = conductivity;
    state.chloridePpb = chloridePpb;
    state.chlorideMolar = core::PpbToMolar(chloridePpb, core::kReciprocalMassChloride);
    return state;
}

TEST(SolveFilteredPh, ReproducesTheTable)
{
    for (const FilteredCase &c : kFilteredCases) {
        SCOPED_TRACE(::testing::Message() << "K " << static_cast<double>(c.conductivity)
                                          << ", chloride " << static_cast<double>(c.chloridePpb));
        core::TPhAfterState state = AfterState(c.conductivity, c.chloridePpb);
        const extended molar = state.chlorideMolar;
        std::vector<extended> notices;
        const core::SolverResult r =
            core::SolveFilteredPh(state, [&](extended ppb) { notices.push_back(ppb); });
        EXPECT_EQ(FormatFixed(r.pH, 2, 5), c.pH);
        EXPECT_EQ(r.stop, SolverStop::Settled);
        EXPECT_EQ(r.steps, c.steps);
        EXPECT_EQ(state.pH, r.pH);
        EXPECT_EQ(static_cast<int>(notices.size()), c.notices);
        EXPECT_EQ(FormatFixed(state.chloridePpb, 7, 1), c.reducedChloride);
        // Each notice carries the ppb just reduced, molar and ppb each cut by × 0.1 in turn.
        extended ppb = c.chloridePpb, expectedMolar = molar;
        for (extended told : notices) {
            ppb = ppb * 0.1L;
            expectedMolar = expectedMolar * 0.1L;
            EXPECT_EQ(told, ppb);
        }
        EXPECT_EQ(state.chloridePpb, ppb);
        EXPECT_EQ(state.chlorideMolar, expectedMolar);
        EXPECT_LT(std::fabs(state.iterate - state.previousIterate), 1e-20L);
    }
}

TEST(SolveFilteredPh, ABudgetStopAnswersWithTheLastIterate)
{
    extended last = 1; // the start
    for (long budget = 1; budget <= 5; ++budget) {
        SCOPED_TRACE(budget);
        core::TPhAfterState state = AfterState(1, 1000);
        state.pH = -1;
        const core::SolverResult r = core::SolveFilteredPh(state, {}, budget);
        EXPECT_EQ(r.stop, SolverStop::Budget);
        EXPECT_EQ(r.steps, budget);
        // A fixed function of its state: one budget fewer ends one iterate earlier.
        EXPECT_EQ(state.previousIterate, last);
        EXPECT_NE(state.iterate, last);
        EXPECT_EQ(r.pH, core::PhFromHydrogen(state.iterate));
        EXPECT_EQ(state.pH, r.pH);
        last = state.iterate;
    }
    // Ending on the iterate below zero that cut the chloride: there is no pH of it.
    core::TPhAfterState state = AfterState(1, 1000);
    state.pH = -1;
    int notices = 0;
    const auto count = [&](extended) { ++notices; };
    std::optional<core::FloatingPointFault::Kind> raised;
    try {
        core::SolveFilteredPh(state, count, 22);
    } catch (const core::FloatingPointFault &fault) {
        raised = fault.kind();
    }
    EXPECT_EQ(raised, core::FloatingPointFault::Kind::Invalid);
    EXPECT_LT(state.iterate, 0);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(state.pH, -1);
}

// At or below 2·√(349810 × 1.998864e-9) no pH fits: the literal loop would cut the chloride
// and show the notice for ever.
TEST(SolveFilteredPh, NoFitBelowTheThresholdBeforeAnyStep)
{
    const extended threshold = 2 * std::sqrt(349810.0L * 1.998864e-9L);
    EXPECT_EQ(FormatFixed(threshold, 1, 10), "0.0528856357");
    for (extended k :
         {0.0L, -0.0L, -1.0L, 0.05L, 0.0528856L, threshold, -HUGE_VALL, std::nanl("")}) {
        SCOPED_TRACE(static_cast<double>(k));
        core::TPhAfterState state = AfterState(k, 1000);
        state.pH = 4.25L;
        state.iterate = 0.5L;
        state.previousIterate = 0.25L;
        const core::TPhAfterState before = state;
        int notices = 0;
        const core::SolverResult r = core::SolveFilteredPh(state, [&](extended) { ++notices; });
        EXPECT_EQ(r.stop, SolverStop::NoFit);
        EXPECT_EQ(r.steps, 0);
        EXPECT_EQ(notices, 0);
        EXPECT_EQ(state.chloridePpb, before.chloridePpb);
        EXPECT_EQ(state.chlorideMolar, before.chlorideMolar);
        EXPECT_EQ(state.pH, before.pH);
        EXPECT_EQ(state.iterate, before.iterate);
        EXPECT_EQ(state.previousIterate, before.previousIterate);
    }
    // Just above the threshold a pH fits again.
    core::TPhAfterState state = AfterState(std::nextafter(threshold, 1.0L), 0);
    const core::SolverResult r = core::SolveFilteredPh(state, {});
    EXPECT_NE(r.stop, SolverStop::NoFit);
    EXPECT_NE(r.stop, SolverStop::Budget);
    EXPECT_TRUE(std::isfinite(r.pH));
}

// From about 3.5e4 µS/cm the literal iterates end two units in the last place apart, never
// within 1e-20 of each other.
TEST(SolveFilteredPh, StopsWhenTheIteratesCycleAtLargeK)
{
    core::TPhAfterState state = AfterState(43000, 0);
    const core::SolverResult r = core::SolveFilteredPh(state, {});
    EXPECT_EQ(r.stop, SolverStop::Cycled);
    EXPECT_LT(r.steps, 1000);
    EXPECT_GE(std::fabs(state.iterate - state.previousIterate), 1e-20L);
    EXPECT_EQ(FormatFixed(r.pH, 2, 5), FormatFixed(-std::log10(43000.0L / 349810), 2, 5));
}

} // namespace
