#pragma once

#include "core/extended.h"

// The physical constants at 25 °C, each the extended value nearest to its literal, and the products
// the ammonia solver uses, each formed once as an extended product (the compiler rounds them
// exactly as the FPU would). Kw·Kb is one unit in the last place below the extended value nearest
// to 1.77408e-19; the solver's last digits depend on using the product, not the literal.
namespace core {

inline constexpr extended kKw = 1.008e-14L; // ionic product of water, (mol/L)²
inline constexpr extended kKb = 1.76e-5L;   // base constant of ammonia, mol/L

inline constexpr extended kKwKb = kKw * kKb;
inline constexpr extended kKw2 = kKw * kKw;
inline constexpr extended k3Kb = 3.0L * kKb;
inline constexpr extended k2Kw = 2.0L * kKw;

// Limiting molar conductivities, S·cm²/mol.
inline constexpr extended kLambdaH = 349.81L;
inline constexpr extended kLambdaOH = 198.3L;
inline constexpr extended kLambdaNa = 50.1L;
inline constexpr extended kLambdaNH4 = 73.55L;
inline constexpr extended kLambdaCl = 76.35L;

inline constexpr extended kPpbFactor = 1e-6L;           // g/L per ppb
inline constexpr extended kConductivityScale = 1000.0L; // (mol/L)·(S·cm²/mol) to µS/cm

// ln 10, the extended value nearest to it (equal to logl(10)).
inline constexpr extended kLn10 = 2.302585092994045684017991454684364208L;

// The after-filter balance multiplied by H: 1000·λH, 1000·λOH·Kw, 1000·λCl, 2·1000·λH.
inline constexpr extended kFilterH = 349810.0L;
inline constexpr extended kFilterOH = 1.998864e-9L;
inline constexpr extended kFilterCl = 76350.0L;
inline constexpr extended kFilterH2 = 699620.0L;
inline constexpr extended kChlorideCut = 0.1L;
inline constexpr extended kFilterTolerance = 1e-20L;

} // namespace core
