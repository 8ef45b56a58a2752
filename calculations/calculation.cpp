#include "calculations/calculation.h"

namespace calculations {

const char kChlorideReduced[] =
    "Please, decrease concentration of Chloride, because in this case Cl-ions must be less...";

Calculated ConductivityBefore(core::TConductivityBeforeState &)
{
    return {};
}
Calculated ConductivityAfter(core::TConductivityAfterState &)
{
    return {};
}
Calculated PhBefore(core::TPhBeforeState &, const std::function<void(core::extended)> &, long)
{
    return {};
}
Calculated PhAfter(core::TPhAfterState &, const std::function<void(core::extended)> &, long)
{
    return {};
}
const char *StopName(core::SolverStop)
{
    return "";
}
const FieldRule kConductivityBeforeFields[4] = {};
const FieldRule kConductivityAfterFields[2] = {};
const FieldRule kPhBeforeFields[1] = {};
const FieldRule kPhAfterFields[2] = {};
std::span<const CalculatorInfo> Calculators()
{
    return {};
}
const CalculatorInfo *FindCalculator(std::string_view)
{
    return nullptr;
}
Calculated CalculateFresh(const CalculatorInfo &, std::span<const FieldText>,
                          const std::function<void(const std::string &)> &,
                          std::vector<std::pair<std::string, core::extended>> *)
{
    return {};
}
std::string ExactText(core::extended)
{
    return {};
}

} // namespace calculations
