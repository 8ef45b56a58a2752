#pragma once

#include <functional>

class QWidget;

// The help windows belong to the shell; the calculators open them through these, set at start-up,
// so that this layer does not depend on the one above it.
namespace calculators {

struct HelpWindows
{
    std::function<void(QWidget *owner)> afterFilter; // THelp_after
    std::function<void(QWidget *owner)> phBefore;    // THelp_pH_before
};

void SetHelpWindows(HelpWindows windows);
const HelpWindows &CurrentHelpWindows();

} // namespace calculators
