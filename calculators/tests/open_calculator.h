#pragma once

// Shared by the calculators' tests: a calculator window by the name the journal and the command
// line know it, shown.

#include "calculators/Unit3.h"
#include "calculators/Unit4.h"
#include "calculators/Unit5.h"
#include "calculators/Unit6.h"

#include <QString>
#include <memory>

// `budget` above 0 is pH-after's step budget; 0 the solver's own.
inline std::unique_ptr<QWidget> OpenCalculator(const QString &calculator, long budget = 0)
{
    std::unique_ptr<QWidget> window;
    if (calculator == u"conductivity-before")
        window = std::make_unique<TConductivity_before>(nullptr);
    else if (calculator == u"conductivity-after")
        window = std::make_unique<TConductivity_after>(nullptr);
    else if (calculator == u"ph-before")
        window = std::make_unique<TpH_before>(nullptr);
    else if (budget > 0)
        window = std::make_unique<TpH_after>(nullptr, budget);
    else
        window = std::make_unique<TpH_after>(nullptr);
    window->show();
    return window;
}
