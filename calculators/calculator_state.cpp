#include "calculators/calculator_state.h"

namespace calculators {

core::TConductivityBeforeState ConductivityBeforeState;
core::TConductivityAfterState ConductivityAfterState;
core::TPhBeforeState PhBeforeState;
core::TPhAfterState PhAfterState;

} // namespace calculators
