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

// Reads a decimal number (8-bit text; any byte that is not part of the grammar stops the reading).
// Never fails on malformed text: see the implementation notes for the value it then returns.
// A well-formed text whose value exceeds the extended range raises the overflow fault.
ReadResult ReadNumber(std::string_view text);

// x in fixed notation with exactly `decimals` digits after ".", "-" whenever the sign bit is set,
// left-padded with blanks to at least `width` characters and never cut.
std::string FormatFixed(extended x, int width, int decimals);

} // namespace core
