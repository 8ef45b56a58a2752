#include "core/solvers.h"

#include "core/constants.h"
#include "core/fault_scope.h"
#include "core/quantities.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace core {

using detail::FaultScope;
using detail::Launder;

namespace {

// With K a hair above the threshold and a little chloride left, f has no root and the iterates
// wander chaotically round its vertex, dipping below zero (the cue for the next cut) only after
// millions of steps, or never at this precision. An operator's K (up to ten digits) needs far
// fewer than this between cuts.
constexpr long kFilteredStall = 1'000'000;

// The last few iterates of a solver. The iteration is a fixed function of its state, so meeting an
// earlier state again (other than the one just before, which is the settled stop) means the
// iterates go round that cycle for ever.
template <class State> class History
{
public:
    bool Contains(const State &state) const
    {
        for (std::size_t i = 0; i < count_; ++i) {
            if (states_[i] == state)
                return true;
        }
        return false;
    }
    void Push(const State &state)
    {
        states_[next_] = state;
        next_ = (next_ + 1) % states_.size();
        if (count_ < states_.size())
            ++count_;
    }

private:
    std::array<State, 16> states_{};
    std::size_t next_ = 0, count_ = 0;
};

// Runs a callback outside the core's bracket: the window's own arithmetic is not the core's, and a
// fault the core raised so far is reported before the callback sees a broken value.
void CallOutside(FaultScope &scope, const std::function<void(extended)> &callback, extended value)
{
    scope.Leave();
    callback(value);
    scope.Enter();
}

struct FilteredState
{
    extended hydrogen, chlorideMolar, chloridePpb;
    bool operator==(const FilteredState &) const = default;
};

// Whatever the stop, the answer is the pH of the last iterate, in the result and the record.
void Finish(FaultScope &scope, extended H, SolverResult &result, extended &recordPh)
{
    scope.Leave();
    // Only a quiet NaN among the inputs gets here without a flag: there is no pH of it.
    if (!std::isfinite(H))
        throw FloatingPointFault(FloatingPointFault::Kind::Invalid);
    result.pH = PhFromHydrogen(H);
    recordPh = result.pH;
}

} // namespace

SolverResult SolveAmmoniaPh(extended C, TPhBeforeState &state,
                            const std::function<void(extended)> &onIterate, long budget)
{
    FaultScope scope;
    Launder(C);
    SolverResult result;
    result.stop = SolverStop::Budget;
    History<extended> history;
    extended H = 1;
    while (result.steps < budget) {
        const extended previous = H;
        state.previousIterate = previous;
        extended numerator = ((kKb * H) * H) * H;
        numerator = numerator + (kKw * H) * H;
        numerator = numerator + ((C * kKb) * H) * H;
        numerator = numerator - kKwKb * H;
        numerator = numerator - kKw2;
        extended divisor = (k3Kb * H) * H;
        divisor = divisor + k2Kw * H;
        divisor = divisor + ((C * 4) * kKb) * H;
        H = H - numerator / divisor;
        Launder(H);
        ++result.steps;
        state.iterate = H;
        if (!std::isfinite(H))
            break;
        if (onIterate) {
            CallOutside(scope, onIterate, H);
            Launder(H);
            Launder(C);
        }
        if (H - previous == 0) {
            result.stop = SolverStop::Settled;
            break;
        }
        if (history.Contains(H)) {
            result.stop = SolverStop::Cycled;
            break;
        }
        history.Push(previous);
    }
    Finish(scope, H, result, state.pH);
    return result;
}

SolverResult SolveFilteredPh(TPhAfterState &state,
                             const std::function<void(extended)> &chlorideReduced, long budget)
{
    FaultScope scope;
    extended K = state.conductivity;
    Launder(K);
    SolverResult result;
    // f(H) = 349810·H² + 1.998864e-9 − (K − 76350·Cl)·H has a positive root only when
    // K − 76350·Cl reaches 2·√(349810 × 1.998864e-9); cutting the chloride cannot help below that.
    const extended threshold = 2 * sqrtl(kFilterH * kFilterOH);
    if (std::isnan(K) || K <= threshold) {
        scope.Leave();
        result.stop = SolverStop::NoFit;
        return result;
    }

    result.stop = SolverStop::Budget;
    History<FilteredState> history;
    extended chlorideMolar = state.chlorideMolar;
    extended chloridePpb = state.chloridePpb;
    Launder(chlorideMolar);
    Launder(chloridePpb);
    extended H = 1;
    long lastCut = 0;
    auto cut = [&] {
        chlorideMolar = chlorideMolar * kChlorideCut;
        chloridePpb = chloridePpb * kChlorideCut;
        Launder(chlorideMolar);
        Launder(chloridePpb);
        state.chlorideMolar = chlorideMolar;
        state.chloridePpb = chloridePpb;
        lastCut = result.steps;
        if (chlorideReduced) {
            CallOutside(scope, chlorideReduced, chloridePpb);
            Launder(H);
            Launder(K);
            Launder(chlorideMolar);
            Launder(chloridePpb);
        }
    };
    while (result.steps < budget) {
        const extended previous = H;
        state.previousIterate = previous;
        extended numerator = (H * kFilterH) * H;
        numerator = numerator + kFilterOH;
        numerator = numerator - K * H;
        numerator = numerator + (chlorideMolar * kFilterCl) * H;
        extended divisor = H * kFilterH2;
        divisor = divisor - K;
        divisor = divisor + chlorideMolar * kFilterCl;
        H = H - numerator / divisor;
        Launder(H);
        ++result.steps;
        state.iterate = H;
        if (!std::isfinite(H))
            break;
        if (H < 0)
            cut();
        if (fabsl(H - previous) < kFilterTolerance) {
            result.stop = SolverStop::Settled;
            break;
        }
        const FilteredState now{H, chlorideMolar, chloridePpb};
        if (history.Contains(now)) {
            result.stop = SolverStop::Cycled;
            break;
        }
        history.Push(now);
        // Wandering without a dip below zero for this long: cut as that dip would have.
        if (result.steps - lastCut >= kFilteredStall && chlorideMolar != 0)
            cut();
    }
    Finish(scope, H, result, state.pH);
    return result;
}

} // namespace core
