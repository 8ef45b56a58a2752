#pragma once

#include <limits>

namespace core {

// Every stored quantity and every intermediate result is x87 80-bit extended precision:
// the last digits the windows show depend on it.
using extended = long double;

static_assert(std::numeric_limits<extended>::digits == 64,
              "extended must be the x87 80-bit format with a 64-bit significand");

} // namespace core
