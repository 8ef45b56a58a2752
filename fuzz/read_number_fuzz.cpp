// ReadNumber on any bytes: it fails only by the overflow fault, its error position lies within the
// text (or just past its end), it accepts exactly the grammar of its contract, and a well-formed
// text reads as the nearest extended (few digits, small exponents) or within a bound that grows
// with the number of digits folded in.

#include "core/fpu_fault.h"
#include "core/number_text.h"
#include "fuzz/fuzz_check.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using core::extended;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The grammar, written apart from the reader: blanks, sign, digits, ".", digits, exponent.
struct Parsed
{
    bool wellFormed = false;
    std::size_t stop = 0;           // index of the first byte not used
    std::size_t mantissaDigits = 0; // digits after leading zeros
    bool anyDigit = false;
    long long exponent = 0; // decimal exponent of the value, capped far out
    bool zero = true;       // every mantissa digit is 0
};

Parsed Parse(std::string_view t)
{
    Parsed p;
    std::size_t i = 0;
    while (i < t.size() && t[i] == ' ')
        ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    const bool nothing = i == t.size();
    long long fraction = 0;
    bool point = false;
    while (i < t.size() && (IsDigit(t[i]) || (t[i] == '.' && !point))) {
        if (t[i] == '.') {
            point = true;
        } else {
            p.anyDigit = true;
            if (point)
                ++fraction;
            if (t[i] != '0')
                p.zero = false;
            if (!p.zero)
                ++p.mantissaDigits;
        }
        ++i;
    }
    long long e = 0;
    bool ok = !nothing;
    if (ok && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool minus = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            minus = t[i++] == '-';
        if (i == t.size() || !IsDigit(t[i]))
            ok = false;
        while (i < t.size() && IsDigit(t[i])) {
            if (e < 100'000'000)
                e = e * 10 + (t[i] - '0');
            ++i;
        }
        if (minus)
            e = -e;
    }
    if (i < t.size())
        ok = false;
    p.wellFormed = ok;
    p.stop = i;
    p.exponent = e - fraction;
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const Parsed expected = Parse(text);
    core::ReadResult read;
    try {
        read = core::ReadNumber(text);
    } catch (const core::FloatingPointFault &fault) {
        // Only a value beyond the range, or a mantissa too long to hold, may overflow.
        FUZZ_CHECK(fault.kind() == core::FloatingPointFault::Kind::Overflow);
        const long long magnitude =
            static_cast<long long>(expected.mantissaDigits) + expected.exponent;
        FUZZ_CHECK(!expected.zero);
        FUZZ_CHECK(expected.mantissaDigits >= 4932 || (expected.wellFormed && magnitude >= 4932));
        return 0;
    }

    FUZZ_CHECK(read.errorPosition <= size + 1);
    FUZZ_CHECK(std::isfinite(read.value));
    if (!expected.wellFormed) {
        FUZZ_CHECK(read.errorPosition == expected.stop + 1);
        FUZZ_CHECK(!std::signbit(read.value)); // no sign applied to a malformed text
        return 0;
    }
    FUZZ_CHECK(read.errorPosition == 0);
    if (expected.zero) {
        FUZZ_CHECK(read.value == 0);
        return 0;
    }
    const long long magnitude = static_cast<long long>(expected.mantissaDigits) + expected.exponent;
    if (expected.exponent <= -5120) {
        FUZZ_CHECK(read.value == 0); // beyond the tables: zero by contract
        return 0;
    }

    // The reference: glibc's correctly rounded reader, on the same text without its leading blanks
    // (strtold would also skip other white space, which ReadNumber refuses).
    std::string copy(text);
    errno = 0;
    const extended reference = std::strtold(copy.c_str(), nullptr);
    if (magnitude < -4940 || !std::isnormal(reference))
        return 0; // subnormal results lose digits in each scaling step
    FUZZ_CHECK(std::signbit(read.value) == std::signbit(reference));
    if (expected.mantissaDigits <= 19 && expected.exponent >= -27 && expected.exponent <= 27 &&
        std::fabs(static_cast<double>(expected.exponent)) + expected.mantissaDigits <= 46) {
        // m held exactly (below 10^19 < 2^64) and one exact power of ten: one rounding.
        FUZZ_CHECK(read.value == reference);
        return 0;
    }
    // Each digit folded in and each scaling factor rounds once: about 2^-64 relative apiece.
    const long double bound =
        (static_cast<long double>(expected.mantissaDigits) + 8) * 0x1p-63L * std::fabs(reference);
    FUZZ_CHECK(std::fabs(read.value - reference) <= bound);
    return 0;
}
