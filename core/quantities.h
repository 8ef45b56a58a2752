#pragma once

#include "core/extended.h"

// Units: ppb (µg/L) for mass concentrations, mol/L for molar ones, µS/cm for conductivity, 25 °C.
// Every function may raise core::FloatingPointFault (see core/fpu_fault.h) when its arithmetic
// overflows, divides by zero or is invalid; none raises anything else.
namespace core {

// Reciprocal molar masses, each rounded to extended once: 1/17.0304, 1/22.98977, 1/35.453.
extern const extended kReciprocalMassAmmonia;
extern const extended kReciprocalMassSodium;
extern const extended kReciprocalMassChloride;

// (ppb × 1e-6) × reciprocalMass, in that order.
extended PpbToMolar(extended ppb, extended reciprocalMass);

// e^((ln 10) × (−pH)).
extended HydrogenFromPh(extended pH);

// Kw / H. H = 0 raises the division-by-zero fault.
extended HydroxideFromHydrogen(extended hydrogen);

// −(ln H / ln 10). H = 0 raises division by zero, H < 0 the invalid-operation fault.
extended PhFromHydrogen(extended hydrogen);

// (λH·H + λOH·OH + λNa·Na + λNH4·NH4 + λCl·Cl) × 1000, accumulated left to right.
extended ConductivityBeforeFilter(extended hydrogen, extended hydroxide, extended sodium,
                                  extended ammonium, extended chloride);

// (λH·H + λOH·OH + λCl·Cl) × 1000, accumulated left to right.
extended ConductivityAfterFilter(extended hydrogen, extended hydroxide, extended chloride);

} // namespace core
