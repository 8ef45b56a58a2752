#include "calculations/calculation.h"

#include "core/number_text.h"
#include "core/quantities.h"

#include <charconv>
#include <exception>

namespace calculations {

const char kChlorideReduced[] =
    "Please, decrease concentration of Chloride, because in this case Cl-ions must be less...";

namespace {

const char kNoPhFits[] =
    "No pH fits these data: K must exceed about 0.0529 mkSm/cm (pure water gives 0.055). "
    "Please, check K and repeat again";

// Runs `calculate` as a window's Run handler does: a fault abandons the rest and is told in the
// fault box, whose text is the fault's message and a full stop.
template <class Fn> Calculated Guarded(Calculated &calculated, Fn &&calculate)
{
    try {
        calculate();
    } catch (const std::exception &fault) { // core::FloatingPointFault above all
        calculated.outcome = Outcome::Fault;
        calculated.result.clear();
        calculated.value = 0;
        calculated.message = std::string(fault.what()) + '.';
    }
    return calculated;
}

void SetResult(Calculated &calculated, core::extended value, int width, int decimals)
{
    calculated.outcome = Outcome::Result;
    calculated.result = core::FormatFixed(value, width, decimals);
    calculated.value = value;
}

} // namespace

Calculated ConductivityBefore(core::TConductivityBeforeState &state)
{
    Calculated calculated;
    return Guarded(calculated, [&] {
        // Sodium before ammonia: the balance takes Na+ third and NH4+ fourth.
        state.conductivity =
            core::ConductivityBeforeFilter(state.hydrogen, state.hydroxide, state.sodiumMolar,
                                           state.ammoniaMolar, state.chlorideMolar);
        SetResult(calculated, state.conductivity, 5, 4);
    });
}

Calculated ConductivityAfter(core::TConductivityAfterState &state)
{
    Calculated calculated;
    return Guarded(calculated, [&] {
        state.conductivity =
            core::ConductivityAfterFilter(state.hydrogen, state.hydroxide, state.chlorideMolar);
        SetResult(calculated, state.conductivity, 5, 4);
    });
}

Calculated PhBefore(core::TPhBeforeState &state,
                    const std::function<void(core::extended h)> &onIterate, long budget)
{
    Calculated calculated;
    return Guarded(calculated, [&] {
        // The solver writes the pH into the record.
        const core::SolverResult solved =
            core::SolveAmmoniaPh(state.ammoniaMolar, state, onIterate, budget);
        SetResult(calculated, solved.pH, 2, 5);
        calculated.stop = solved.stop;
        calculated.steps = solved.steps;
    });
}

Calculated PhAfter(core::TPhAfterState &state,
                   const std::function<void(core::extended ppb)> &onChlorideReduced, long budget)
{
    Calculated calculated;
    return Guarded(calculated, [&] {
        const core::SolverResult solved = core::SolveFilteredPh(
            state,
            [&](core::extended ppb) {
                ++calculated.chlorideNotices;
                calculated.chlorideLeftPpb = ppb;
                if (onChlorideReduced)
                    onChlorideReduced(ppb);
            },
            budget);
        calculated.stop = solved.stop;
        // Without a root the iteration never ended, one notice after another; now it is refused
        // at once. A spent budget (no known input reaches it) still shows its pH, as the record
        // holds it.
        if (solved.stop == core::SolverStop::NoFit) {
            calculated.outcome = Outcome::NoFit;
            calculated.message = kNoPhFits;
            return;
        }
        SetResult(calculated, solved.pH, 2, 5);
        calculated.steps = solved.steps;
    });
}

const char *StopName(core::SolverStop stop)
{
    switch (stop) {
    case core::SolverStop::Settled:
        return "settled";
    case core::SolverStop::Cycled:
        return "cycled";
    case core::SolverStop::Budget:
        return "budget";
    case core::SolverStop::NoFit:
        break;
    }
    return "";
}

const char *OutcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Result:
        return "result";
    case Outcome::NoFit:
        return "no-fit";
    case Outcome::Fault:
        return "fault";
    case Outcome::Refused:
        return "refused";
    }
    return "";
}

std::string ExactText(core::extended value)
{
    // Not printf: it follows the C locale, which may write a decimal comma.
    char text[64];
    const std::to_chars_result end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 20);
    return std::string(text, end.ptr);
}

} // namespace calculations
