#pragma once

#include "core/state_records.h"

// The four calculators' records: one each for the whole run, zero at start, outliving every window
// so that a reopened calculator still computes from what was saved before.
namespace calculators {

extern core::TConductivityBeforeState ConductivityBeforeState;
extern core::TConductivityAfterState ConductivityAfterState;
extern core::TPhBeforeState PhBeforeState;
extern core::TPhAfterState PhAfterState;

} // namespace calculators
