#include "core/number_text.h"

#include "core/fault_scope.h"
#include "core/powers_of_ten.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace core {

using detail::FaultScope;
using detail::kPow10;
using detail::kPow10By32;
using detail::kPow10By512;
using detail::kPow10Limit;
using detail::Launder;

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Far beyond any exponent that can matter, and far below overflow of the arithmetic on it.
constexpr long long kExponentCeiling = 1'000'000'000'000'000LL;

// m × 10^n (n ≥ 0) or m / 10^−n: one step up to 31, otherwise the factors 10^a, 10^(32b),
// 10^(512c) with |n| = a + 32·b + 512·c, applied in that order.
extended Scale(extended m, long long n)
{
    const unsigned long long magnitude = n < 0 ? -static_cast<unsigned long long>(n) : n;
    const extended p1 = kPow10[magnitude % 32];
    const unsigned b = (magnitude / 32) % 16;
    const unsigned c = magnitude / 512;
    if (n >= 0) {
        m = m * p1;
        if (b != 0)
            m = m * kPow10By32[b];
        if (c != 0)
            m = m * kPow10By512[c];
    } else {
        m = m / p1;
        if (b != 0)
            m = m / kPow10By32[b];
        if (c != 0)
            m = m / kPow10By512[c];
    }
    return m;
}

} // namespace

ReadResult ReadNumber(std::string_view text)
{
    FaultScope scope;
    ReadResult result;
    const std::size_t length = text.size();
    std::size_t i = 0;
    while (i < length && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < length && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Nothing at all, only blanks, or only a sign: an error just past the end.
    const bool empty = i == length;

    extended m = 0;
    Launder(m);
    long long fractionDigits = 0;
    while (i < length && IsDigit(text[i])) {
        m = m * 10 + static_cast<extended>(text[i] - '0');
        ++i;
    }
    if (i < length && text[i] == '.') {
        ++i;
        while (i < length && IsDigit(text[i])) {
            m = m * 10 + static_cast<extended>(text[i] - '0');
            ++fractionDigits;
            ++i;
        }
    }

    bool wellFormed = !empty;
    long long exponent = 0;
    if (wellFormed && i < length && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool exponentNegative = false;
        if (i < length && (text[i] == '-' || text[i] == '+')) {
            exponentNegative = text[i] == '-';
            ++i;
        }
        if (i == length || !IsDigit(text[i])) {
            wellFormed = false;
        } else {
            while (i < length && IsDigit(text[i])) {
                exponent = exponent * 10 + (text[i] - '0');
                if (exponent > kExponentCeiling)
                    exponent = kExponentCeiling;
                ++i;
            }
        }
        if (exponentNegative)
            exponent = -exponent;
    }
    if (i < length)
        wellFormed = false;

    if (!wellFormed) {
        // The operator's malformed text is taken as its digits, unscaled and unsigned.
        result.value = m;
        result.errorPosition = i + 1;
    } else {
        const long long n = exponent - fractionDigits;
        extended value = 0;
        if (m != 0) {
            if (n >= kPow10Limit)
                scope.Raise(FloatingPointFault::Kind::Overflow);
            if (n > -kPow10Limit)
                value = Scale(m, n);
        }
        result.value = negative ? -value : value;
    }
    Launder(result.value);
    scope.Leave();
    return result;
}

namespace {

// |x| / 10^k for any k from 0 to 4932: one division up to 39, the three table factors beyond.
extended ScaleDown(extended magnitude, int k)
{
    if (k < 40)
        return magnitude / kPow10[k];
    return Scale(magnitude, -static_cast<long long>(k));
}

// Adds one unit to a string of decimal digits.
void Increment(std::string &digits)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

// Patterns the FPU refuses as operands: a signalling NaN, and any pattern with the integer bit
// clear above the subnormal range (unnormals, pseudo-NaNs, pseudo-infinities). No arithmetic makes
// them, but even comparing one raises the invalid flag; none of them is a number.
bool IsRefusedOperand(extended x)
{
    unsigned char bytes[sizeof(extended)];
    std::memcpy(bytes, &x, sizeof bytes);
    std::uint64_t significand;
    std::uint16_t top;
    std::memcpy(&significand, bytes, sizeof significand);
    std::memcpy(&top, bytes + sizeof significand, sizeof top);
    const unsigned exponent = top & 0x7FFFu;
    if (exponent != 0 && (significand >> 63) == 0)
        return true;
    const bool quiet = ((significand >> 62) & 1) != 0;
    return exponent == 0x7FFFu && !quiet && (significand << 2) != 0;
}

std::string Pad(std::string text, int width)
{
    if (width > 0 && text.size() < static_cast<std::size_t>(width))
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

} // namespace

std::string FormatFixed(extended x, int width, int decimals)
{
    if (IsRefusedOperand(x))
        return Pad("NAN", width);
    FaultScope scope;
    Launder(x);
    if (decimals < 0)
        decimals = 0;
    const bool negative = std::signbit(x);
    if (std::isnan(x)) {
        scope.Leave();
        return Pad("NAN", width);
    }
    if (std::isinf(x)) {
        scope.Leave();
        return Pad(negative ? "-INF" : "INF", width);
    }

    // Stage one: the magnitude as an integer N of up to 18 digits with N × 10^(k−17) ≈ |x|.
    const extended magnitude = fabsl(x);
    int k = 0;
    extended scaled = magnitude;
    if (magnitude >= 10 && magnitude < kPow10[39]) {
        while (k < 38 && magnitude >= kPow10[k + 1])
            ++k;
        scaled = ScaleDown(magnitude, k);
    } else if (magnitude >= kPow10[39]) {
        k = static_cast<int>(floorl(log10l(magnitude)));
        scaled = ScaleDown(magnitude, k);
        // The logarithm may miss by one next to a power of ten; one correction is enough, and a
        // quotient a rounding beside [1, 10) still gives an integer of at most 19 digits.
        if (scaled >= 10) {
            ++k;
            scaled = ScaleDown(magnitude, k);
        } else if (scaled < 1) {
            --k;
            scaled = ScaleDown(magnitude, k);
        }
    }
    extended rounded = rintl(scaled * kPow10[17]);
    Launder(rounded);
    scope.Leave();

    const std::uint64_t integer = static_cast<std::uint64_t>(rounded);
    std::string digits = integer == 0 ? std::string() : std::to_string(integer);
    // Stage two: N × 10^(k−17) rounded to `decimals` places, halves away from zero.
    const long long shift = static_cast<long long>(k) - 17 + decimals;
    if (shift >= 0) {
        if (!digits.empty())
            digits.append(static_cast<std::size_t>(shift), '0');
    } else {
        const std::size_t dropped = static_cast<std::size_t>(-shift);
        if (dropped > digits.size()) {
            digits.clear();
        } else {
            const bool up = digits[digits.size() - dropped] >= '5';
            digits.resize(digits.size() - dropped);
            if (up)
                Increment(digits);
        }
    }
    const std::size_t places = static_cast<std::size_t>(decimals);
    if (digits.size() < places + 1)
        digits.insert(0, places + 1 - digits.size(), '0');

    std::string text;
    text.reserve(digits.size() + 2);
    if (negative)
        text += '-';
    text.append(digits, 0, digits.size() - places);
    if (places > 0) {
        text += '.';
        text.append(digits, digits.size() - places, places);
    }
    return Pad(std::move(text), width);
}

} // namespace core
