/*
 * Tests the chemistry constants and conversions in core. The constant products must equal products
 * formed once in extended, and the literals must be the nearest extended. pH, [H+], [OH−] and
 * ppb-to-molar conversions must give the laboratory values, with pH checked to the last bit. The
 * two conductivity balances must reproduce the windows' shown results and add their terms in a
 * fixed order.
 */
#include "core/constants.h"
#include "core/number_text.h"
#include "core/quantities.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using core::extended;
using core::FormatFixed;

TEST(Constants, ProductsAreFormedOnceInExtended)
{
    // Kw·Kb is the product, one unit in the last place below the value nearest to 1.77408e-19.
    EXPECT_EQ(core::kKwKb, std::nextafter(1.77408e-19L, 0.0L));
    EXPECT_NE(core::kKwKb, 1.77408e-19L);
    // Kw² and the two doubled or tripled constants land exactly on their decimal literals in
    // extended.
    EXPECT_EQ(core::kKw2, 1.016064e-28L);
    EXPECT_EQ(core::k3Kb, 5.28e-5L);
    EXPECT_EQ(core::k2Kw, 2.016e-14L);
    // The compile-time products agree with the FPU's.
    volatile extended kw = 1.008e-14L, kb = 1.76e-5L;
    EXPECT_EQ(core::kKwKb, kw * kb);
    EXPECT_EQ(core::kKw2, kw * kw);
}

TEST(Constants, LiteralsAreTheNearestExtended)
{
    EXPECT_EQ(core::kLn10, std::log(10.0L));
    EXPECT_EQ(core::kKw, std::strtold("1.008e-14", nullptr));
    EXPECT_EQ(core::kFilterOH, std::strtold("1.998864e-9", nullptr));
    volatile extended one = 1;
    // volatile one forces a run-time division, so each reciprocal mass must equal 1/M rounded
    // once.
    EXPECT_EQ(core::kReciprocalMassAmmonia, one / 17.0304L);
    EXPECT_EQ(core::kReciprocalMassSodium, one / 22.98977L);
    EXPECT_EQ(core::kReciprocalMassChloride, one / 35.453L);
}

TEST(Quantities, ConversionsOfTheLaboratoryValues)
{
    // pH 7 gives [H+] = 1e-7 to within 1e-22, compared in double.
    EXPECT_NEAR(static_cast<double>(core::HydrogenFromPh(7)), 1e-7, 1e-22);
    // [OH−] = Kw / [H+]. At pH 7 this is 1.008e-7; scaled by 1e7 and written with 15 decimals it
    // shows 1.008 with no visible error.
    EXPECT_EQ(FormatFixed(core::HydroxideFromHydrogen(core::HydrogenFromPh(7)) * 1e7L, 1, 15),
              "1.008000000000000");
    EXPECT_EQ(core::HydrogenFromPh(0), 1);
    // At pH 0, [H+] is exactly 1, so [OH−] equals Kw bit for bit.
    EXPECT_EQ(core::HydroxideFromHydrogen(core::HydrogenFromPh(0)), 1.008e-14L);
    // 1000 ppb of ammonia is 1000 × 1e-6 / 17.0304 ≈ 5.8719e-5 mol/L.
    EXPECT_NEAR(static_cast<double>(core::PpbToMolar(1000, core::kReciprocalMassAmmonia)),
                5.8719e-5, 1e-9);
    // (ppb × 1e-6) × 1/M, in that order.
    volatile extended ppb = 500;
    // EXPECT_EQ is exact, so a different order of the two multiplications could differ in the last
    // bit and fail.
    EXPECT_EQ(core::PpbToMolar(ppb, core::kReciprocalMassAmmonia),
              (ppb * 1e-6L) * core::kReciprocalMassAmmonia);
    EXPECT_EQ(core::PhFromHydrogen(1), 0);
    EXPECT_EQ(FormatFixed(core::PhFromHydrogen(core::HydrogenFromPh(9.2L)), 2, 3), "9.200");
    EXPECT_TRUE(std::signbit(core::PhFromHydrogen(1))); // −(0 / ln 10)
}

// All 64 bits, not only the digits shown: the record keeps every bit, and −(ln H / ln 10) and
// log10 H differ in the last place for some H (1e-7 gives 7 exactly, log10 one unit above).
TEST(Quantities, PhFromHydrogenToTheLastBit)
{
    // Expected pH values are hex-float literals, so all 64 mantissa bits are fixed.
    const struct
    {
        extended hydrogen, pH;
    } cases[] = {
        {1e-7L, 7},
        {1e-3L, 3},
        {0xd.79b0bb062a0c87ep-27L, 0xd.ff1d35e7c34e2f4p-1L}, // the ammonia root without ammonia
        {2.5e-9L, 0x8.9a209a84fbcff7ap+0L},
        {0.5L, 0x9.a209a84fbcff799p-5L},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<double>(c.hydrogen));
        EXPECT_EQ(core::PhFromHydrogen(c.hydrogen), c.pH);
    }
}

struct BalanceCase
{
    const char *name;
    extended pH; // < 0: not saved, [H+] and [OH−] stay 0
    extended ammoniaPpb, sodiumPpb, chloridePpb;
    // Selects ConductivityAfterFilter, which takes only [H+], [OH−] and chloride.
    bool afterFilter;
    const char *shown; // FormatFixed(κ, 5, 4)
};

// The conductivity windows' examples, computed through the core as their Run does.
const BalanceCase kBalanceCases[] = {
    {"nothing saved", -1, 0, 0, 0, false, "0.0000"},
    {"pH 7 alone", 7, 0, 0, 0, false, "0.0550"},
    {"pH 9, ammonia 500", 9, 500, 0, 0, false, "4.1586"},
    {"chloride 1000 alone", -1, 0, 0, 1000, false, "2.1536"},
    {"after: pH 6", 6, 0, 0, 0, true, "0.3518"},
    {"after: pH 6, chloride 100", 6, 0, 0, 100, true, "0.5672"},
    {"after: pH 0", 0, 0, 0, 0, true, "349810.0000"},
    {"after: nothing saved", -1, 0, 0, 0, true, "0.0000"},
};

TEST(Quantities, ConductivityBalancesOfTheWindows)
{
    for (const BalanceCase &c : kBalanceCases) {
        SCOPED_TRACE(c.name);
        extended h = 0, oh = 0;
        // A negative pH in the table means no pH was saved, so [H+] and [OH−] stay 0. For pH 7
        // alone, (349.81 × 1e-7 + 198.3 × 1.008e-7) × 1000 = 0.05497 µS/cm, shown as 0.0550. After
        // the filter at pH 0, 349.81 × 1 × 1000 gives 349810.
        if (c.pH >= 0) {
            h = core::HydrogenFromPh(c.pH);
            oh = core::HydroxideFromHydrogen(h);
        }
        const extended nh3 = core::PpbToMolar(c.ammoniaPpb, core::kReciprocalMassAmmonia);
        const extended na = core::PpbToMolar(c.sodiumPpb, core::kReciprocalMassSodium);
        const extended cl = core::PpbToMolar(c.chloridePpb, core::kReciprocalMassChloride);
        const extended kappa = c.afterFilter ? core::ConductivityAfterFilter(h, oh, cl)
                                             : core::ConductivityBeforeFilter(h, oh, na, nh3, cl);
        EXPECT_EQ(FormatFixed(kappa, 5, 4), c.shown);
    }
    EXPECT_EQ(FormatFixed(core::ConductivityBeforeFilter(1e-7L, 1.008e-7L, 0, 0, 0), 1, 5),
              "0.05497");
}

TEST(Quantities, BalancesAccumulateLeftToRightConstantFirst)
{
    // volatile keeps both sides at run time. The expected sum starts with the hydrogen term, adds
    // each term left to right and multiplies by 1000 last, and the comparison is exact, so any
    // other order could fail.
    volatile extended h = 1.234e-5L, oh = 8.17e-10L, na = 3.3e-6L, nh4 = 2.9e-5L, cl = 7.1e-6L;
    extended sum = 349.81L * h;
    sum = sum + 198.3L * oh;
    sum = sum + 50.1L * na;
    sum = sum + 73.55L * nh4;
    sum = sum + 76.35L * cl;
    EXPECT_EQ(core::ConductivityBeforeFilter(h, oh, na, nh4, cl), sum * 1000);
    extended after = 349.81L * h;
    after = after + 198.3L * oh;
    after = after + 76.35L * cl;
    EXPECT_EQ(core::ConductivityAfterFilter(h, oh, cl), after * 1000);
}

} // namespace
