/*
 * Converts between ppb, molar concentrations, pH and conductivity. Each function opens a
 * FaultScope, launders its inputs and its result so the arithmetic stays between clearing and
 * reading the flags, and Leave restores the caller's flags, then throws FloatingPointFault on an
 * invalid operation, division by zero or overflow.
 */
#include "core/quantities.h"

#include "core/constants.h"
#include "core/fault_scope.h"

#include <cmath>

namespace core {

using detail::FaultScope;
using detail::Launder;

extended PpbToMolar(extended ppb, extended reciprocalMass)
{
    FaultScope scope;
    Launder(ppb);
    Launder(reciprocalMass);
    extended molar = (ppb * kPpbFactor) * reciprocalMass;
    Launder(molar);
    scope.Leave();
    return molar;
}

extended HydrogenFromPh(extended pH)
{
    FaultScope scope;
    Launder(pH);
    // Raising e to ln 10 × (−pH) gives 10^−pH: pH 7 gives about 1e-7 mol/L, and a large enough
    // negative pH overflows into the fault.
    extended hydrogen = expl(kLn10 * (-pH));
    Launder(hydrogen);
    scope.Leave();
    return hydrogen;
}

extended HydroxideFromHydrogen(extended hydrogen)
{
    FaultScope scope;
    Launder(hydrogen);
    extended hydroxide = kKw / hydrogen;
    Launder(hydroxide);
    scope.Leave();
    return hydroxide;
}

extended PhFromHydrogen(extended hydrogen)
{
    FaultScope scope;
    Launder(hydrogen);
    // Dividing the natural logarithm by ln 10 gives log10 H, so H of about 1e-7 gives a pH of
    // about 7.
    extended pH = -(logl(hydrogen) / kLn10);
    Launder(pH);
    scope.Leave();
    return pH;
}

extended ConductivityBeforeFilter(extended hydrogen, extended hydroxide, extended sodium,
                                  extended ammonium, extended chloride)
{
    FaultScope scope;
    Launder(hydrogen);
    Launder(hydroxide);
    Launder(sodium);
    Launder(ammonium);
    Launder(chloride);
    extended sum = kLambdaH * hydrogen;
    sum = sum + kLambdaOH * hydroxide;
    sum = sum + kLambdaNa * sodium;
    sum = sum + kLambdaNH4 * ammonium;
    sum = sum + kLambdaCl * chloride;
    // The factor 1000 turns (mol/L)·(S·cm²/mol) into µS/cm; the left-to-right order of the
    // additions fixes the last digits.
    extended conductivity = sum * kConductivityScale;
    Launder(conductivity);
    scope.Leave();
    return conductivity;
}

extended ConductivityAfterFilter(extended hydrogen, extended hydroxide, extended chloride)
{
    FaultScope scope;
    Launder(hydrogen);
    Launder(hydroxide);
    Launder(chloride);
    extended sum = kLambdaH * hydrogen;
    sum = sum + kLambdaOH * hydroxide;
    sum = sum + kLambdaCl * chloride;
    extended conductivity = sum * kConductivityScale;
    Launder(conductivity);
    scope.Leave();
    return conductivity;
}

} // namespace core
