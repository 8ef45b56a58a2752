#pragma once

// Internal to the core: the powers of ten of the number-text conversions, each the extended
// value nearest to its literal. 10^0 to 10^27 are exact in a 64-bit significand; the rest are not.

#include "core/extended.h"

namespace core::detail {

// 10^0 .. 10^39: a power up to 31 scales a read number in one step; FormatFixed scales
// magnitudes up to 10^40 in one step.
inline constexpr extended kPow10[40] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
    1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
    1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L, 1e28L, 1e29L,
    1e30L, 1e31L, 1e32L, 1e33L, 1e34L, 1e35L, 1e36L, 1e37L, 1e38L, 1e39L,
};

// 10^(32·b), b = 0 .. 15.
inline constexpr extended kPow10By32[16] = {
    1e0L,   1e32L,  1e64L,  1e96L,  1e128L, 1e160L, 1e192L, 1e224L,
    1e256L, 1e288L, 1e320L, 1e352L, 1e384L, 1e416L, 1e448L, 1e480L,
};

// 10^(512·c), c = 0 .. 9.
inline constexpr extended kPow10By512[10] = {
    1e0L, 1e512L, 1e1024L, 1e1536L, 1e2048L, 1e2560L, 1e3072L, 1e3584L, 1e4096L, 1e4608L,
};

// Decimal exponents from this magnitude on are outside every table combination.
inline constexpr long long kPow10Limit = 5120;

} // namespace core::detail
