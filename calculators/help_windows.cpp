/*
 * Stores the one HelpWindows in a function-local static; until SetHelpWindows runs, both callbacks
 * are empty.
 */
#include "calculators/help_windows.h"

namespace calculators {

namespace {
HelpWindows &Registered()
{
    static HelpWindows windows;
    return windows;
}
} // namespace

void SetHelpWindows(HelpWindows windows)
{
    Registered() = std::move(windows);
}

const HelpWindows &CurrentHelpWindows()
{
    return Registered();
}

} // namespace calculators
