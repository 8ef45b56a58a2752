// The ammonia solver on any record the pH-before window can produce (the saved ammonia finite and
// not below zero, its molar slot derived as the field derives it): it ends with a pH or a fault. A
// spent iteration budget counts as a failure here: no input should need it.

#include "core/constants.h"
#include "core/fpu_fault.h"
#include "core/quantities.h"
#include "core/solvers.h"
#include "core/state_records.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using core::extended;
using core::SolverStop;

bool Ended(SolverStop stop)
{
    return stop == SolverStop::Settled || stop == SolverStop::Cycled;
}

void Ammonia(fuzz::Input &input)
{
    const auto ppb = input.SavedValue();
    if (!ppb)
        return;
    core::TPhBeforeState state;
    state.ammoniaPpb = *ppb;
    state.ammoniaMolar = core::PpbToMolar(*ppb, core::kReciprocalMassAmmonia);
    long calls = 0;
    extended last = 0;
    try {
        const core::SolverResult result =
            core::SolveAmmoniaPh(state.ammoniaMolar, state, [&](extended h) {
                ++calls;
                last = h;
                // The iterates fall from 1 towards the positive root and never cross it.
                if (*ppb <= 1e12L)
                    FUZZ_CHECK(h > 0 && h <= 1);
            });
        FUZZ_CHECK(Ended(result.stop));
        FUZZ_CHECK(calls == result.steps);
        FUZZ_CHECK(last == state.iterate);
        FUZZ_CHECK(std::isfinite(result.pH) && result.pH == state.pH);
        FUZZ_CHECK(result.pH > 0);
    } catch (const core::FloatingPointFault &) {
        // A fault is an outcome the window shows in its fault box, but no operator's ammonia
        // (up to 10^12 ppb, far past any water) may come to one.
        FUZZ_CHECK(*ppb > 1e12L);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input input(data, size);
    Ammonia(input);
    return 0;
}
