#pragma once

#include "core/extended.h"

// Units: ppb (µg/L) for mass concentrations, mol/L for molar ones, µS/cm for conductivity, 25 °C.
// Every function may raise core::FloatingPointFault (see core/fpu_fault.h) when its arithmetic
// overflows, divides by zero or is invalid; none raises anything else.
namespace core {

// Reciprocal molar masses, each rounded to extended once (by the compiler): 1/17.0304,
// 1/22.98977, 1/35.453. Constant, so the calculators' field tables are too.
inline constexpr extended kReciprocalMassAmmonia = 1.0L / 17.0304L;
inline constexpr extended kReciprocalMassSodium = 1.0L / 22.98977L;
inline constexpr extended kReciprocalMassChloride = 1.0L / 35.453L;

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
