/*
 * Tests the conversions between text and extended. ReadNumber returns a value and an error
 * position; FormatFixed writes a value with a minimum width and a fixed count of decimals. A table
 * of typed texts fixes the value and position for well-formed and malformed input. Further tests
 * cover negative zero, overflow to FloatingPointFault, accuracy against strtold for long mantissas
 * and far exponents, and the power-of-ten tables in core::detail. FormatFixed is checked against a
 * table of cases, huge values, byte patterns the FPU refuses, and a round trip through ReadNumber.
 */
#include "core/fpu_fault.h"
#include "core/number_text.h"
#include "core/powers_of_ten.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using core::extended;
using core::FormatFixed;
using core::ReadNumber;

struct ReadCase
{
    // Only spaces are skipped in front: "  7" reads 7, but "\t7" fails at place 1.
    const char *text;
    extended value;
    // 0 when the whole text reads. Otherwise it is the 1-based place of the first rejected
    // character, or one past the end when the text stops early: "7,5" gives 2, "1e" gives 3, ""
    // gives 1. A malformed text reads as its digits so far, with the point, sign and exponent
    // dropped: "12.5x" gives 125, "-3x" gives 3, "1e5x" gives 1.
    std::size_t errorPosition;
};

// The operator's texts, well-formed and malformed; a malformed text reads as its digits so far.
const ReadCase kReadCases[] = {
    {"", 0, 1},
    {"7", 7, 0},
    {"  7", 7, 0},
    {"7.5", 7.5L, 0},
    {".5", 0.5L, 0},
    {"7.", 7, 0},
    {"-3", -3, 0},
    {"+2", 2, 0},
    {"1e3", 1000, 0},
    {"1E-2", 0.01L, 0},
    {"7,5", 7, 2},
    {"7.5 ", 75, 4},
    {"12.5x", 125, 5},
    {"-3x", 3, 3},
    {"abc", 0, 1},
    {"-", 0, 2},
    {"+", 0, 2},
    {"   ", 0, 4},
    {" - 3", 0, 3},
    {"+-3", 0, 2},
    {".", 0, 0},
    {"e5", 0, 0},
    {"E-7", 0, 0},
    {"1e", 1, 3},
    {"1e+", 1, 4},
    {"25e-", 25, 5},
    {"1ex", 1, 3},
    {"1e5x", 1, 4},
    {"1.5e1.5", 15, 6},
    {"\t7", 0, 1},
    {"7\n", 7, 2},
    {"0.055", 0.055L, 0},
    {"9.2", 9.2L, 0},
    {"1000", 1000, 0},
    {"100.000", 100, 0},
    {"349810", 349810, 0},
    {"1.008e-14", 1.008e-14L, 0},
    {"6.998269", 6.998269L, 0},
    {"0.0529", 0.0529L, 0},
    {"1e31", 1e31L, 0},
    {"1e-31", 1e-31L, 0},
    {"1e-4000", 1e-4000L, 0},
    {"1e-5119", 0, 0},
    {"1e-5120", 0, 0},
    {"1e-99999999999999999999999", 0, 0},
    {"0e99999999999999999999999", 0, 0},
};

// Values are compared exactly, so short texts such as "0.055" or "1.008e-14" must read to the same
// extended as the compiler's literal. "1e-5119" and smaller underflow to 0 without a fault; "0e"
// followed by a huge exponent stays 0.
TEST(ReadNumber, ReadsEveryCaseOfTheTable)
{
    for (const ReadCase &c : kReadCases) {
        SCOPED_TRACE(std::string("text |") + c.text + "|");
        const core::ReadResult r = ReadNumber(c.text);
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.errorPosition, c.errorPosition);
    }
}

TEST(ReadNumber, MinusBeforeZeroGivesNegativeZero)
{
    // Each text is well-formed, reads as zero and keeps the sign bit. This includes "-1e-6000",
    // which underflows, and "-0e6000", whose huge exponent does not overflow a zero mantissa.
    for (const char *text : {"-0", "-0.0", "-.", "-e5", "-1e-6000", "-0e6000"}) {
        SCOPED_TRACE(text);
        const core::ReadResult r = ReadNumber(text);
        EXPECT_EQ(r.errorPosition, 0u);
        EXPECT_EQ(r.value, 0);
        EXPECT_TRUE(std::signbit(r.value));
    }
    EXPECT_FALSE(std::signbit(ReadNumber("0").value));
    // A malformed text never carries the sign.
    EXPECT_FALSE(std::signbit(ReadNumber("-0x").value));
}

TEST(ReadNumber, ValuesBeyondTheRangeRaiseTheOverflowFault)
{
    for (const char *text : {"1e5000", "1e4933", "-1e4933", "1e5120", "1e99999999999999999999",
                             "0.001e9999", "1189731495357231765100000e4908"}) {
        SCOPED_TRACE(text);
        try {
            ReadNumber(text);
            FAIL() << "no fault";
        } catch (const core::FloatingPointFault &fault) {
            EXPECT_EQ(fault.kind(), core::FloatingPointFault::Kind::Overflow);
        }
    }
}

TEST(ReadNumber, LongMantissasAndFarExponentsStayWithinAFewUnitsInTheLastPlace)
{
    // The mantissa rounds once it passes 2^64 and the far powers take up to three rounded
    // factors, so these are not always the nearest extended; they stay within a few units.
    for (const char *text :
         {"123456789012345678901234567890", "1e4000", "1e-4000", "3.14159265358979323846264338e100",
          "1.18973149535723176502e4932", "6.02214076e23", "1.602176634e-19", "2.5e-4940"}) {
        SCOPED_TRACE(text);
        // strtold gives the correctly rounded reference. ulp is the spacing just above it, found
        // by stepping toward 2 × nearest, which is away from zero for these positive values;
        // "2.5e-4940" is subnormal.
        const extended nearest = std::strtold(text, nullptr);
        const extended read = ReadNumber(text).value;
        const extended ulp = std::nextafter(nearest, 2 * nearest) - nearest;
        EXPECT_LE(std::fabs(read - nearest), 4 * ulp);
    }
}

TEST(ReadNumber, ScalesByOneRoundingUpToThirtyOne)
{
    // m × 10^n with |n| ≤ 31 is a single correctly rounded operation on an exactly read m.
    for (int n = -31; n <= 31; ++n) {
        // For n from −31 to 31 the expected value is 7 × 10^n or 7 / 10^−n using one kPow10 entry.
        // ReadNumber must match that single rounding bit for bit.
        const std::string text = "7e" + std::to_string(n);
        SCOPED_TRACE(text);
        const extended expected =
            n >= 0 ? 7.0L * core::detail::kPow10[n] : 7.0L / core::detail::kPow10[-n];
        EXPECT_EQ(ReadNumber(text).value, expected);
    }
}

TEST(PowersOfTen, EachTableEntryIsTheNearestExtended)
{
    // The reference is strtold of "1e<k>". The three tables cover 10^0 to 10^39, 10^(32b) up to
    // 10^480, and 10^(512c) up to 10^4608.
    auto nearest = [](int k) { return std::strtold(("1e" + std::to_string(k)).c_str(), nullptr); };
    for (int k = 0; k < 40; ++k)
        EXPECT_EQ(core::detail::kPow10[k], nearest(k)) << k;
    for (int b = 0; b < 16; ++b)
        EXPECT_EQ(core::detail::kPow10By32[b], nearest(32 * b)) << b;
    for (int c = 0; c < 10; ++c)
        EXPECT_EQ(core::detail::kPow10By512[c], nearest(512 * c)) << c;
    // Up to 10^27 the powers are exact: 10^27 = 2^27 × 5^27 and 5^27 < 2^64.
    extended exact = 1;
    // exact is multiplied by 10 with no rounding through 10^27, so every entry up to there is
    // compared with a value that owes nothing to strtold.
    for (int k = 0; k <= 27; ++k, exact *= 10)
        EXPECT_EQ(core::detail::kPow10[k], exact) << k;
}

struct FormatCase
{
    // width is a minimum: shorter texts are padded on the left with spaces ("    0.0"), and longer
    // ones are not cut (349810 at width 5 gives "349810.0000").
    extended x;
    int width, decimals;
    const char *text;
};

// Exact ties round away from zero, not to even: 0.25 gives 0.3 and 2.5 gives " 3". A negative
// value that rounds to zero keeps its "-". Only the first eighteen significant digits are written,
// and zeros follow: 12345678901234567890 becomes 123456789012345679 followed by 00. Infinities and
// NaN print as INF and NAN, padded to the width.
const FormatCase kFormatCases[] = {
    {0, 7, 1, "    0.0"},
    {7, 2, 3, "7.000"},
    {-5, 7, 1, "   -5.0"},
    {-0.0L, 7, 1, "   -0.0"},
    {349810, 5, 4, "349810.0000"},
    {0.05497L, 5, 4, "0.0550"},
    {6.998269L, 2, 5, "6.99827"},
    {0.25L, 7, 1, "    0.3"},
    {100, 7, 1, "  100.0"},
    {9.2L, 2, 3, "9.200"},
    {0.055L, 7, 1, "    0.1"},
    {0.05L, 7, 1, "    0.1"},
    {0.04L, 7, 1, "    0.0"},
    {-0.04L, 7, 1, "   -0.0"},
    {1e-20L, 5, 4, "0.0000"},
    {-1e-20L, 5, 4, "-0.0000"},
    {1e-7L, 2, 5, "0.00000"},
    {0.15L, 7, 1, "    0.2"}, // 0.1499999999999999999945… becomes 15000000000000000 in stage one
    {0.35L, 7, 1, "    0.4"},
    {2.5L, 2, 0, " 3"},
    {9.9999L, 2, 3, "10.000"},
    {9.99949L, 2, 3, "9.999"},
    {99.95L, 7, 1, "  100.0"},
    {999999.95L, 7, 1, "1000000.0"},
    {1234.5678L, 1, 2, "1234.57"},
    {12345678901234567890.0L, 1, 1, "12345678901234567900.0"},
    {1e30L, 1, 1, "1000000000000000000000000000000.0"},
    {1e40L, 1, 0, "10000000000000000000000000000000000000000"},
    {-1e40L, 1, 0, "-10000000000000000000000000000000000000000"},
    {1.0L / 0.0L, 7, 1, "    INF"},
    {-1.0L / 0.0L, 7, 1, "   -INF"},
    {NAN, 7, 1, "    NAN"},
};

TEST(FormatFixed, WritesEveryCaseOfTheTable)
{
    for (const FormatCase &c : kFormatCases) {
        SCOPED_TRACE(::testing::Message()
                     << static_cast<double>(c.x) << " (" << c.width << ", " << c.decimals << ")");
        EXPECT_EQ(FormatFixed(c.x, c.width, c.decimals), c.text);
    }
}

TEST(FormatFixed, HugeValuesAreDigitsThenZeros)
{
    // Digits past the first eighteen come out as zeros, not as the exact expansion of the binary
    // value. So 1.5e300 is "15" followed by 299 zeros.
    EXPECT_EQ(FormatFixed(1.5e300L, 1, 0), "15" + std::string(299, '0'));
    EXPECT_EQ(FormatFixed(1e4000L, 1, 2), "1" + std::string(4000, '0') + ".00");
    // The largest extended has 4933 integer digits: eighteen significant ones followed by zeros.
    const std::string largest = FormatFixed(1.18973149535723176502e4932L, 1, 0);
    EXPECT_EQ(largest.size(), 4933u);
    EXPECT_EQ(largest.substr(0, 18), "118973149535723176");
    EXPECT_EQ(largest.substr(18), std::string(4933 - 18, '0'));
    // 2^120 itself: the first eighteen digits of 1329227995784915872903807060280344576.
    EXPECT_EQ(FormatFixed(0x1p120L, 1, 0), "1329227995784915870000000000000000000");
}

// No arithmetic makes these patterns, but even comparing one raised the invalid-operation fault.
TEST(FormatFixed, PatternsTheFpuRefusesAreNanWithoutAFault)
{
    // Ten bytes each, the size of the extended value, copied into x because arithmetic cannot
    // produce them.
    const unsigned char signalling[10] = {1, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F};
    const unsigned char unnormal[10] = {0, 0x30, 0x33, 0x33, 0x33, 0x33, 0x33, 0x13, 0x02, 0x40};
    const unsigned char pseudoInfinity[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    for (const unsigned char *bytes : {signalling, unnormal, pseudoInfinity}) {
        // x starts at 0 and memcpy overwrites only the ten value bytes.
        extended x = 0;
        std::memcpy(&x, bytes, 10);
        // Each pattern must print as NAN padded to width 7, and must not throw.
        EXPECT_EQ(FormatFixed(x, 7, 1), "    NAN");
    }
}

TEST(FormatFixed, ReadsBackWhatItWrites)
{
    // The decimals are counted from the text and the width is 1, so there is no padding and the
    // output must equal the input text exactly.
    for (const char *text : {"0.0550", "6.99827", "349810.0000", "0.1", "100.0", "9.200"}) {
        const extended x = ReadNumber(text).value;
        const std::string decimals = std::string(text).substr(std::string(text).find('.') + 1);
        EXPECT_EQ(FormatFixed(x, 1, static_cast<int>(decimals.size())), text);
    }
}

} // namespace
