#include "core/shortest_text.h"

#include <charconv>
#include <cstdlib>

namespace core {

std::string ShortestDecimal(extended x)
{
    // to_chars, not printf: printf follows the C locale, which QCoreApplication takes from the
    // environment. Without a precision it gives the shortest digits that read back exactly.
    char text[128];
    const std::to_chars_result end =
        std::to_chars(text, text + sizeof text, x, std::chars_format::scientific);
    const std::string scientific(text, end.ptr);
    const std::size_t e = scientific.find('e');
    if (e == std::string::npos) // inf, nan
        return scientific;
    const bool negative = scientific.front() == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (scientific[i] != '.')
            digits += scientific[i];
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    if (exponent < -5 || exponent >= 21)
        return scientific;
    std::string fixed = negative ? "-" : "";
    if (exponent < 0) {
        fixed += "0.";
        fixed.append(std::size_t(-exponent - 1), '0');
        fixed += digits;
    } else if (std::size_t(exponent) + 1 >= digits.size()) {
        fixed += digits;
        fixed.append(std::size_t(exponent) + 1 - digits.size(), '0');
    } else {
        fixed += digits.substr(0, std::size_t(exponent) + 1);
        fixed += '.';
        fixed += digits.substr(std::size_t(exponent) + 1);
    }
    return fixed;
}

} // namespace core
