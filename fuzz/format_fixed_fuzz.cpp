// FormatFixed on any 80-bit pattern with the widths and decimals a window could ask for: it raises
// no fault, never cuts, pads to the width with blanks only, and writes exactly the two-stage
// rounding of the value, computed here from glibc's exact decimal expansion; the text reads back
// with ReadNumber as that rounded value.
//
// One property is relaxed: stage one (the 18-digit integer) is formed by FormatFixed in extended
// arithmetic (a scaling by a power of ten, a product with 1e17, each rounded), so it may lie a unit
// or two from the exactly rounded integer; a text is accepted when it is the stage-two rounding of
// an integer within two units of the exact one. The exact integer is taken when it is met.

#include "core/fpu_fault.h"
#include "core/number_text.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using core::extended;

// Adds delta (−2..2) to a string of decimal digits (no sign), which stays non-negative.
std::string AddUnits(std::string digits, int delta)
{
    if (digits.empty())
        digits = "0";
    for (; delta > 0; --delta) {
        std::size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';
        if (i == 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[i - 1];
    }
    for (; delta < 0; ++delta) {
        if (digits.find_first_not_of('0') == std::string::npos)
            return {};
        std::size_t i = digits.size();
        while (digits[i - 1] == '0')
            digits[--i] = '9';
        --digits[i - 1];
    }
    return digits;
}

// Stage one, exactly: |x| as an integer N of at most 18 digits (19 after a carry) and k with
// N·10^(k−17) the value, ties to even. `exact` is glibc's exact expansion "I.F".
void StageOne(const std::string &exact, std::string &n, int &k)
{
    const std::size_t point = exact.find('.');
    const std::string integer = exact.substr(0, point);
    const std::string fraction = exact.substr(point + 1);
    std::string all = integer + fraction; // digits of |x|·10^fraction.size()
    std::size_t keep;                     // digits of `all` that form N
    if (integer.size() == 1) {
        k = 0; // below 10: unscaled, N = |x|·1e17
        keep = 1 + 17;
    } else {
        k = static_cast<int>(integer.size()) - 1;
        keep = 18;
    }
    if (all.size() < keep)
        all.append(keep - all.size(), '0');
    n = all.substr(0, keep);
    const std::string rest = all.substr(keep);
    bool up = false;
    if (!rest.empty() && rest[0] > '5') {
        up = true;
    } else if (!rest.empty() && rest[0] == '5') {
        const bool beyondHalf = rest.find_first_not_of('0', 1) != std::string::npos;
        up = beyondHalf || (n.back() - '0') % 2 == 1;
    }
    if (up)
        n = AddUnits(n, 1);
    const std::size_t lead = n.find_first_not_of('0');
    n = lead == std::string::npos ? std::string() : n.substr(lead);
}

// Stage two: N·10^(k−17) to `decimals` places, halves away from zero, as "I.F" without sign.
std::string StageTwo(const std::string &n, int k, int decimals)
{
    // The value as a digit string with `decimals + 1` extra places, then cut.
    const long long scale = static_cast<long long>(k) - 17; // value = N·10^scale
    std::string digits = n.empty() ? std::string("0") : n;
    long long places = -scale; // digits of `digits` after the point
    if (places < decimals + 1) {
        digits.append(static_cast<std::size_t>(decimals + 1 - places), '0');
        places = decimals + 1;
    }
    // Round to `decimals` places: look at the first dropped digit only (halves away from zero).
    const std::size_t drop = static_cast<std::size_t>(places - decimals);
    if (drop >= digits.size() + 1) {
        digits = "0";
    } else {
        const bool up = drop <= digits.size() && digits[digits.size() - drop] >= '5';
        digits.resize(digits.size() - drop);
        if (digits.empty())
            digits = "0";
        if (up)
            digits = AddUnits(digits, 1);
    }
    if (digits.size() < static_cast<std::size_t>(decimals) + 1)
        digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    std::string text = digits.substr(0, digits.size() - decimals);
    if (decimals > 0)
        text += "." + digits.substr(digits.size() - decimals);
    return text;
}

std::string ExactExpansion(extended magnitude)
{
    // Every bit of a value from 1e-18 up lies within 130 places after the point.
    std::vector<char> buffer(5200);
    const int length = std::snprintf(buffer.data(), buffer.size(), "%.130Lf", magnitude);
    FUZZ_CHECK(length > 0 && static_cast<std::size_t>(length) < buffer.size());
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input input(data, size);
    const extended x = input.AnyPattern();
    const int width = input.Byte() % 24;
    const int decimals = static_cast<int>(input.Byte() % 24) - 2;

    std::string text;
    try {
        text = core::FormatFixed(x, width, decimals);
    } catch (const core::FloatingPointFault &) {
        FUZZ_CHECK(!"FormatFixed raised a fault");
    }

    // Padded with blanks to the width, never cut, and no blank beyond the padding.
    FUZZ_CHECK(text.size() >= static_cast<std::size_t>(width));
    const std::size_t start = text.find_first_not_of(' ');
    FUZZ_CHECK(start != std::string::npos);
    FUZZ_CHECK(start == 0 || text.size() == static_cast<std::size_t>(width));
    const std::string shown = text.substr(start);
    FUZZ_CHECK(shown.find(' ') == std::string::npos);

    const int places = decimals < 0 ? 0 : decimals;
    const bool negative = std::signbit(x);
    if (std::isnan(x)) {
        FUZZ_CHECK(shown == "NAN");
        return 0;
    }
    if (std::isinf(x)) {
        FUZZ_CHECK(shown == (negative ? "-INF" : "INF"));
        return 0;
    }
    FUZZ_CHECK(negative == (shown[0] == '-'));
    const std::string unsigned_ = negative ? shown.substr(1) : shown;

    std::string n;
    int k = 0;
    const extended magnitude = std::fabs(x);
    if (magnitude < 1e-18L) {
        n.clear(); // |x|·1e17 rounds to 0
    } else {
        StageOne(ExactExpansion(magnitude), n, k);
    }
    bool matched = unsigned_ == StageTwo(n, k, places);
    for (int delta = -2; delta <= 2 && !matched; ++delta)
        matched = delta != 0 && unsigned_ == StageTwo(AddUnits(n, delta), k, places);
    if (!matched)
        std::fprintf(stderr, "x=%.25Lg width=%d decimals=%d text=[%s] expected=[%s]\n", x, width,
                     decimals, text.c_str(), StageTwo(n, k, places).c_str());
    FUZZ_CHECK(matched);

    // Read back: well-formed, the same sign, and the value of the digits shown. A text of more
    // than 4932 digits overflows the reader's mantissa, as its contract says.
    std::size_t digitCount = 0;
    for (char c : shown)
        digitCount += c >= '0' && c <= '9';
    try {
        const core::ReadResult back = core::ReadNumber(text);
        FUZZ_CHECK(back.errorPosition == 0);
        FUZZ_CHECK(std::signbit(back.value) == negative);
        const core::ReadResult direct = core::ReadNumber(shown);
        FUZZ_CHECK(back.value == direct.value);
        // Within half a unit of the last place shown (stage one keeps about 18 digits, and none
        // below 1e-17 for a value under 10).
        if (magnitude < 1e300L) {
            const extended half = 0.5L * powl(10.0L, -places);
            const extended slack = half * 0x1p-60L + magnitude * 0x1p-55L + 1e-17L;
            FUZZ_CHECK(fabsl(back.value - x) <= half + slack);
        }
    } catch (const core::FloatingPointFault &fault) {
        FUZZ_CHECK(fault.kind() == core::FloatingPointFault::Kind::Overflow);
        FUZZ_CHECK(digitCount > 4931);
    }
    return 0;
}
