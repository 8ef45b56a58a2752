/*
 * Tests ShortestDecimal, which writes an extended with the fewest significant digits that read
 * back to the same value. A table fixes the layout: 0.00001 stays plain while 0.000001 takes an
 * exponent, and 1e20 stays plain while 1e21 takes one. A sweep over forty neighbouring values from
 * each of several starts checks that strtold gives back identical bits and that one digit fewer
 * would not.
 */
#include "core/shortest_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

using core::extended;
using core::ShortestDecimal;

struct Case
{
    extended value;
    const char *text;
};

// What an operator typed comes back as typed; the layout switches to an exponent far out.
const Case kCases[] = {
    {0.01L, "0.01"},
    {9.11L, "9.11"},
    {500, "500"},
    {7, "7"},
    {0, "0"},
    {-0.0L, "-0"},
    {-3.5L, "-3.5"},
    {14, "14"},
    {123456.789L, "123456.789"},
    {0.00001L, "0.00001"},
    {0.000001L, "1e-06"},
    {1.5e-7L, "1.5e-07"},
    {1e20L, "100000000000000000000"},
    {1e21L, "1e+21"},
    {2.15e403L, "2.15e+403"},
    {0.1L, "0.1"},
    {1.0L / 3, "0.33333333333333333334"},
    {std::numeric_limits<extended>::infinity(), "inf"},
    {-std::numeric_limits<extended>::infinity(), "-inf"},
    {std::numeric_limits<extended>::quiet_NaN(), "nan"},
};

TEST(ShortestDecimal, Cases)
{
    for (const Case &c : kCases)
        EXPECT_EQ(ShortestDecimal(c.value), c.text) << "for " << c.text;
}

// Reading the text back gives the value bit for bit, and one digit fewer never would.
TEST(ShortestDecimal, ReadsBackExactlyAndNoShorterWould)
{
    // The starts include the smallest normal, the smallest subnormal and the largest extended,
    // plus sums and quotients that cannot be written exactly.
    const extended values[] = {
        0.01L,
        9.11L,
        1.0L / 3,
        2.0L / 7,
        1e-300L,
        6.02214076e23L,
        299792458,
        std::numeric_limits<extended>::min(),
        std::numeric_limits<extended>::denorm_min(),
        std::numeric_limits<extended>::max(),
        std::nextafter(1.0L, 2.0L),
        0.1L + 0.2L,
    };
    for (extended start : values)
        for (extended x = start, step = 0; step < 40;
             ++step, x = std::nextafter(x, std::numeric_limits<extended>::infinity())) {
            const std::string text = ShortestDecimal(x);
            const extended back = std::strtold(text.c_str(), nullptr);
            // memcmp over the ten value bytes counts a flipped sign or any bit difference, not
            // just numeric inequality.
            ASSERT_EQ(std::memcmp(&back, &x, 10), 0) << text;
            // Significant digits: leading zeros are not.
            int digits = 0;
            // Only the part before any exponent is counted.
            for (const char c : text.substr(0, text.find('e')))
                if ((c >= '1' && c <= '9') || (c == '0' && digits > 0))
                    ++digits;
            // A single significant digit cannot be shortened.
            if (digits <= 1)
                continue;
            char shorter[64];
            // With precision digits − 2, %Le prints digits − 1 significant digits, rounded by the
            // C library, which must then read back to something other than x.
            std::snprintf(shorter, sizeof shorter, "%.*Le", digits - 2, x);
            EXPECT_NE(std::strtold(shorter, nullptr), x) << text << " could be " << shorter;
        }
}

} // namespace
