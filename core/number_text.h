#pragma once

#include "core/extended.h"

#include <string>
#include <string_view>

namespace core {

struct ReadResult
{
    extended value = 0;
    // 1-based position of the first character that could not be used; 0 when the whole text was.
    std::size_t errorPosition = 0;
};

// Reads a decimal number (8-bit text; any byte that is not part of the grammar stops the reading):
// leading blanks (code 32 only), one optional sign, digits with an optional ".", an optional
// exponent ("E" or "e", optional sign, digits). The decimal point is always ".".
// Well-formed text: the value m × 10^n, negated after a "-" (so "-0" is negative zero), position 0.
// Powers up to 10^31 scale in one correctly rounded step; farther ones take up to three rounded
// factors, so such values may lie a few units in the last place from the nearest extended.
// Beyond the tables: n ≥ 5120 with a nonzero mantissa raises the overflow fault (the value is
// out of range anyway), n ≤ −5120 gives zero with the sign; a zero mantissa is zero for any n.
// Malformed text (any other byte, a text that is empty, only blanks, or ends after a sign or an
// "E"): never a fault; the value is the mantissa read so far as a whole number, digits after the
// "." unscaled and no sign applied ("12.5x" gives 125, "-3x" gives 3), and the position is that of
// the offending byte, or the length + 1 when the text ended too early.
// A well-formed text whose value exceeds the extended range raises the overflow fault, and so does
// a mantissa of more than about 4932 digits, which overflows while it is read.
ReadResult ReadNumber(std::string_view text);

// x in fixed notation with exactly `decimals` digits after ".", "-" whenever the sign bit is set,
// left-padded with blanks to at least `width` characters and never cut.
// Rounding in two stages, as the operator has always seen it: |x| (unscaled below 10, otherwise
// divided by the power of ten that brings it into [1, 10)) is multiplied by 1e17 and rounded to an
// integer, ties to even; those digits are then rounded to `decimals` places, halves away from zero.
// So 0.25 gives 0.3, and 0.15 (stored just below) gives 0.2 with one decimal.
// Magnitudes of 1e39 and more are scaled with the three-factor powers of ten and written in the
// same fixed form: their eighteen or so leading digits, then zeros up to the point ("1e40" gives a
// 1 and forty zeros). Infinities are "INF" and "-INF", a NaN is "NAN" (padded like numbers), and
// so is any pattern the FPU refuses as an operand (a signalling NaN, an unnormal).
// Negative `decimals` count as 0 (and then no "." is written). Raises no fault.
std::string FormatFixed(extended x, int width, int decimals);

} // namespace core
