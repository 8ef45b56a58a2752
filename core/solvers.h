#pragma once

#include "core/extended.h"
#include "core/state_records.h"

#include <functional>

namespace core {

// How a solver ended.
enum class SolverStop
{
    Settled, // the prescribed stop: the iterate came to rest
    Cycled,  // the iterates returned to an earlier value: they can no longer settle at this
             // precision
    NoFit,   // no pH fits the data (filtered solver: K too small for any root); pH is not set
    Budget,  // the step budget ran out (a safety net no settling input reaches at the defaults)
};

// The default step budgets: far above any known input, so that Run always returns.
inline constexpr long kAmmoniaBudget = 1'000'000;
inline constexpr long kFilteredBudget = 50'000'000;

struct SolverResult
{
    extended pH = 0; // of the last iterate, also written to the record's pH; 0 with NoFit
    SolverStop stop = SolverStop::Settled;
    long steps = 0;
};

// pH of an ammonia solution of C mol/L (C ≥ 0) by the shortened-Newton iteration from H = 1.
// Writes the iterate and the previous iterate into `state` at every step and calls onIterate(H)
// after each. Stops Settled when an iterate equals the one before; Cycled when it equals an
// earlier one (about one typed value in 500 ends alternating between neighbouring values);
// Budget after `budget` steps, which no input is known to reach with the default.
// Every stop, Budget included, returns the pH of the last iterate and writes it to state.pH; the
// record's iterate and previousIterate then hold the last two iterates. A budget below 1 takes no
// step: Budget, steps 0, the pH of the start H = 1 (−0), the record's iterates untouched.
// May raise core::FloatingPointFault (an overflowing C; a NaN C gives the invalid-operation fault).
// A fault raised inside a callback is the callback's: the core's flag bracket is closed while
// it runs, and a callback may throw (the record then keeps the values written so far).
SolverResult SolveAmmoniaPh(extended C, TPhBeforeState &state,
                            const std::function<void(extended)> &onIterate,
                            long budget = kAmmoniaBudget);

// pH after the H-filter from state.conductivity (K, µS/cm) and the chloride in state, by Newton's
// method from H = 1. Each time an iterate falls below zero the chloride (both slots) is cut tenfold
// and chlorideReduced(new ppb) is called. With K at or below 2·√(349810 × 1.998864e-9) no pH fits:
// it returns NoFit before the first step, with the record untouched (also for a NaN K).
// Stops Settled when |H − previous| < 1e-20, Cycled when the iterate and both chloride slots
// return to earlier values (from about K = 3.5e4 µS/cm the iterates end two units in the last
// place apart), Budget after `budget` steps, which no input is known to reach with the default.
// With K a hair above the threshold (ten or more significant digits) and some chloride left, the
// iterates can wander round a rootless f for millions of steps before the dip below zero that
// cuts the chloride; after 1,000,000 steps without settling since the last cut the chloride is cut
// (and reported) as that dip would have. No K of fewer digits comes near that many steps.
// Every other stop, Budget included, returns the pH and fills the record as SolveAmmoniaPh does;
// so does a budget below 1. A budget that ends on an iterate below zero (the one that cut the
// chloride, already reported) raises the invalid-operation fault: there is no pH of it.
// May raise core::FloatingPointFault (a NaN chloride gives the invalid-operation fault); callbacks
// as for SolveAmmoniaPh.
SolverResult SolveFilteredPh(TPhAfterState &state,
                             const std::function<void(extended)> &chlorideReduced,
                             long budget = kFilteredBudget);

} // namespace core
