// The after-filter solver on any record the pH-after window can produce (K and chloride finite and
// not below zero, the molar chloride derived as the field derives it, possibly cut by earlier
// runs): it ends with a pH, a fault or the no-fit outcome. A spent iteration budget counts as a
// failure here: no input should need it.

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

void Filtered(fuzz::Input &input)
{
    const auto conductivity = input.SavedValue();
    const auto chloride = input.SavedValue();
    if (!conductivity || !chloride)
        return;
    core::TPhAfterState state;
    state.conductivity = *conductivity;
    state.chloridePpb = *chloride;
    state.chlorideMolar = core::PpbToMolar(*chloride, core::kReciprocalMassChloride);
    // Reductions of earlier runs stay in the record.
    for (int cuts = input.Byte() % 4; cuts > 0; --cuts) {
        state.chlorideMolar = state.chlorideMolar * 0.1L;
        state.chloridePpb = state.chloridePpb * 0.1L;
    }
    const core::TPhAfterState before = state;
    long reductions = 0;
    extended ppb = state.chloridePpb, molar = state.chlorideMolar;
    try {
        const core::SolverResult result = core::SolveFilteredPh(state, [&](extended newPpb) {
            ++reductions;
            // Each cut is tenfold on both slots, and the notice shows the record's new ppb.
            ppb = ppb * 0.1L;
            molar = molar * 0.1L;
            FUZZ_CHECK(newPpb == ppb && state.chloridePpb == ppb && state.chlorideMolar == molar);
        });
        // No root below 2·√(349810 × 1.998864e-9) = 0.05288557 µS/cm, whatever the chloride.
        const bool fits = *conductivity > 0.0528856L;
        const bool borderline = fabsl(*conductivity - 0.05288557L) < 1e-7L;
        if (result.stop == SolverStop::NoFit) {
            FUZZ_CHECK(!fits || borderline);
            FUZZ_CHECK(std::memcmp(&before, &state, sizeof state) == 0);
            return;
        }
        FUZZ_CHECK(fits || borderline);
        FUZZ_CHECK(Ended(result.stop));
        FUZZ_CHECK(std::isfinite(result.pH) && result.pH == state.pH);
        FUZZ_CHECK(state.chloridePpb == ppb && state.chlorideMolar == molar);
        FUZZ_CHECK(state.iterate > 0);
    } catch (const core::FloatingPointFault &) {
        // No operator's K (up to 10^7 µS/cm) and chloride (up to 10^12 ppb) may come to a fault.
        FUZZ_CHECK(*conductivity > 1e7L || *chloride > 1e12L);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input input(data, size);
    Filtered(input);
    return 0;
}
