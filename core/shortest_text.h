#pragma once

#include "core/extended.h"

#include <string>

namespace core {

// The fewest significant digits (1 to 21) that strtold reads back as exactly `x`: what the
// operator typed, as far as the stored value can say, rather than its 21-digit tail ("0.01"
// for the extended nearest 0.01, "9.11", "500"). Fixed notation for magnitudes from 1e-5 up to
// 1e21, exponent form ("1.5e-07", "2.15e+403") beyond; "-" whenever the sign bit is set ("-0");
// "inf", "-inf", "nan" for the rest. The point is always "." whatever the C locale. Raises no
// fault.
std::string ShortestDecimal(extended x);

} // namespace core
