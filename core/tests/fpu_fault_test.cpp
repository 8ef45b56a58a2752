/*
 * Checks that core calls report floating-point faults as core::FloatingPointFault and leave the
 * FPU status flags as they found them. A table pairs each call with the fault kind it must raise,
 * or with none. One test runs every row, catches the exception, compares its kind and then checks
 * that no flag is left raised. Other tests check the message of each kind, that flags the caller
 * raised earlier survive a core call and are not blamed on it, and that arithmetic or exceptions
 * inside solver callbacks stay the callback's.
 */
#include "core/fpu_fault.h"
#include "core/number_text.h"
#include "core/quantities.h"
#include "core/solvers.h"

#include <cfenv>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>

namespace {

using core::extended;
using Kind = core::FloatingPointFault::Kind;

// One row of the fault table: a label shown by SCOPED_TRACE, a call without arguments, and the
// fault kind it must raise.
struct FaultCase
{
    const char *name;
    std::function<void()> call;
    std::optional<Kind> fault; // none: the call must raise nothing
};

// Each call's inputs come from volatile reads, so nothing is folded away at compile time: the
// arithmetic happens at run time inside the core, under the optimiser of the build at hand.
volatile extended zero = 0, one = 1, minusOne = -1, huge = 1e4930L, largest = 1e4932L,
                  hugePh = -20000, quietNaN = std::numeric_limits<extended>::quiet_NaN();

// Rows are run in order by EachCallReportsExactlyItsOwnFault. The rows with nullopt require that
// underflow, malformed text and formatting throw nothing.
const FaultCase kFaultCases[] = {
    {"Kw / 0", [] { core::HydroxideFromHydrogen(zero); }, Kind::DivisionByZero},
    {"log 0", [] { core::PhFromHydrogen(zero); }, Kind::DivisionByZero},
    {"log -1", [] { core::PhFromHydrogen(minusOne); }, Kind::Invalid},
    {"e^46000", [] { core::HydrogenFromPh(hugePh); }, Kind::Overflow},
    {"1e5000", [] { core::ReadNumber("1e5000"); }, Kind::Overflow},
    {"balance before of 1e4930",
     [] { core::ConductivityBeforeFilter(huge, huge, huge, huge, huge); }, Kind::Overflow},
    {"balance after of 1e4930", [] { core::ConductivityAfterFilter(huge, huge, huge); },
     Kind::Overflow},
    {"ppb × 1e-6 × 1e10", [] { core::PpbToMolar(huge, 1e10L); }, Kind::Overflow},
    {"ammonia of 1e4932 mol/L (C × 4 overflows)",
     [] {
         // A fresh record that starts at zero; only the fault matters here, not what the solver
         // writes.
         core::TPhBeforeState state;
         core::SolveAmmoniaPh(largest, state, {});
     },
     Kind::Overflow},
    {"filtered with 1e4930 chloride",
     [] {
         core::TPhAfterState state;
         // K = 1 µS/cm lies above the NoFit threshold 2·√(349810 × 1.998864e-9) ≈ 0.0529, so the
         // solver gets past that check and into the iteration.
         state.conductivity = 1;
         state.chlorideMolar = huge;
         core::SolveFilteredPh(state, {});
     },
     Kind::Invalid},
    // A quiet NaN raises no flag on its way through the arithmetic (a signalling one does): there
    // is no pH of it all the same, and the window must not show one.
    {"ammonia of a quiet NaN",
     [] {
         core::TPhBeforeState state;
         core::SolveAmmoniaPh(quietNaN, state, {});
     },
     Kind::Invalid},
    {"filtered with a quiet NaN chloride",
     [] {
         core::TPhAfterState state;
         state.conductivity = 1;
         state.chlorideMolar = quietNaN;
         core::SolveFilteredPh(state, {});
     },
     Kind::Invalid},
    {"plain Kw / 1", [] { core::HydroxideFromHydrogen(one); }, std::nullopt},
    {"plain log 1", [] { core::PhFromHydrogen(one); }, std::nullopt},
    {"underflow passes", [] { core::HydroxideFromHydrogen(huge); }, std::nullopt},
    {"underflow reading", [] { core::ReadNumber("1e-4950"); }, std::nullopt},
    {"e^-46000 underflows", [] { core::HydrogenFromPh(-hugePh); }, std::nullopt},
    {"malformed text", [] { core::ReadNumber("1e5000x"); }, std::nullopt},
    {"formatting", [] { core::FormatFixed(huge, 1, 1); }, std::nullopt},
};

TEST(FloatingPointFault, EachCallReportsExactlyItsOwnFault)
{
    // Flags are checked after every row, so a row that leaves a flag raised fails under its own
    // name.
    for (const FaultCase &c : kFaultCases) {
        SCOPED_TRACE(c.name);
        // Stays empty unless a FloatingPointFault is caught; an exception of another type would
        // escape and fail the test.
        std::optional<Kind> raised;
        try {
            c.call();
        } catch (const core::FloatingPointFault &fault) {
            raised = fault.kind();
        }
        // Comparing optionals means a row expecting nullopt passes only when nothing was thrown.
        EXPECT_EQ(raised, c.fault);
        // The core's own flags never reach the caller.
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
    }
}

TEST(FloatingPointFault, CarriesThePlatformMessage)
{
    // Compared character for character with strcmp, so the text of each kind must match exactly.
    EXPECT_STREQ(core::FloatingPointFault(Kind::Invalid).what(),
                 "Invalid floating point operation");
    EXPECT_STREQ(core::FloatingPointFault(Kind::DivisionByZero).what(),
                 "Floating point division by zero");
    EXPECT_STREQ(core::FloatingPointFault(Kind::Overflow).what(), "Floating point overflow");
}

TEST(FloatingPointFault, CallersFlagsAreKeptAndNotBlamedOnTheCore)
{
    // Starts clean, then raises division-by-zero and invalid itself, as a caller's own earlier
    // arithmetic would.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_DIVBYZERO | FE_INVALID);
    // Calls that raise nothing must not throw even with those flags already set.
    EXPECT_NO_THROW(core::HydroxideFromHydrogen(one));
    EXPECT_NO_THROW(core::ReadNumber("7.5"));
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_DIVBYZERO | FE_INVALID);
    // A real core fault still throws, and afterwards the caller's two flags are back exactly as
    // they were.
    EXPECT_THROW(core::PhFromHydrogen(zero), core::FloatingPointFault);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_DIVBYZERO | FE_INVALID);
    // Cleared so that the tests after this one start without flags.
    std::feclearexcept(FE_ALL_EXCEPT);
}

// The window's callbacks run outside the core's bracket: their arithmetic is theirs.
TEST(FloatingPointFault, CallbackArithmeticIsNotTheCores)
{
    std::feclearexcept(FE_ALL_EXCEPT);
    core::TPhBeforeState before;
    int calls = 0;
    // The callback divides 1 by 0 on every call. The solver must not throw for it, and the flag
    // must still be visible after the solver returns.
    EXPECT_NO_THROW(core::SolveAmmoniaPh(1e-5L, before, [&](extended) {
        ++calls;
        volatile extended r = one / zero;
        (void)r;
    }));
    EXPECT_GT(calls, 0);
    // Only the division-by-zero bit is required; other bits are masked off.
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT) & FE_DIVBYZERO, FE_DIVBYZERO);
    std::feclearexcept(FE_ALL_EXCEPT);

    core::TPhAfterState after;
    after.conductivity = 1;
    // With K = 1 and 1000 ppb of chloride, chlorideReduced must run at least once, or the invalid
    // flag checked below could not be raised.
    after.chloridePpb = 1000;
    after.chlorideMolar = core::PpbToMolar(1000, core::kReciprocalMassChloride);
    EXPECT_NO_THROW(core::SolveFilteredPh(after, [&](extended) {
        volatile extended r = minusOne;
        // The square root of −1 raises the invalid flag inside the callback, outside the core's
        // bracket.
        r = std::sqrt(static_cast<extended>(r));
    }));
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT) & FE_INVALID, FE_INVALID);
    std::feclearexcept(FE_ALL_EXCEPT);
}

// An exception type the core does not know, thrown from the callbacks.
struct Stop
{};

TEST(FloatingPointFault, AThrowingCallbackLeavesTheFlagsSane)
{
    std::feclearexcept(FE_ALL_EXCEPT);
    core::TPhBeforeState before;
    // The throw from the first onIterate call ends the solve after one step, and the flags must be
    // clean once the exception has passed out.
    EXPECT_THROW(core::SolveAmmoniaPh(1e-5L, before, [](extended) { throw Stop{}; }), Stop);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
    // After one step from H = 1, previousIterate holds the start value 1, so the record keeps what
    // was written before the throw.
    EXPECT_EQ(before.previousIterate, 1);

    core::TPhAfterState after;
    after.conductivity = 1;
    after.chloridePpb = 1000;
    after.chlorideMolar = core::PpbToMolar(1000, core::kReciprocalMassChloride);
    // Here the first callback call comes at the first chloride cut.
    EXPECT_THROW(core::SolveFilteredPh(after, [](extended) { throw Stop{}; }), Stop);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
    // The reduction happened before the callback was told.
    EXPECT_EQ(after.chloridePpb, 1000 * 0.1L);
    // And the core works normally afterwards.
    EXPECT_THROW(core::HydroxideFromHydrogen(zero), core::FloatingPointFault);
    // After faults and thrown callbacks, a plain call still throws nothing and leaves no flag
    // raised.
    EXPECT_NO_THROW(core::HydroxideFromHydrogen(one));
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
}

} // namespace
