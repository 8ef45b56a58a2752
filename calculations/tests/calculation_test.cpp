// The calculators' Runs from typed texts, with the digits the windows show for the same texts.

#include "calculations/calculation.h"
#include "calculations/tests/fresh_cases.h"
#include "core/quantities.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using calculations::Calculated;
using calculations::FieldText;
using calculations::Outcome;
using core::extended;

using calculations::cases::FreshCase;

// Parameterised over FreshCases(): each case gives a calculator name, typed texts, the expected
// outcome with its result or message, and the notices in order.
class CalculateFresh : public testing::TestWithParam<FreshCase>
{};

TEST_P(CalculateFresh, GivesTheWindowsAnswer)
{
    const FreshCase &c = GetParam();
    const calculations::CalculatorInfo *calculator = calculations::FindCalculator(c.calculator);
    // ASSERT stops the case on an unknown name, so the null pointer is never dereferenced below.
    ASSERT_TRUE(calculator);
    std::vector<std::string> notices;
    // No committed or captions lists here; the notices are gathered in the order CalculateFresh
    // sends them.
    const Calculated calculated = calculations::CalculateFresh(
        *calculator, c.texts, [&](const std::string &notice) { notices.push_back(notice); });
    EXPECT_EQ(calculated.outcome, c.outcome);
    if (c.outcome == Outcome::Result) {
        EXPECT_EQ(calculated.result, c.result);
        EXPECT_EQ(calculated.message, "");
    } else {
        EXPECT_EQ(calculated.result, "");
        EXPECT_EQ(calculated.message, c.result);
    }
    EXPECT_EQ(notices, c.notices);
    // Each chloride cut is told as a notice beginning with kChlorideReduced, while pH-limit
    // notices do not, so counting that prefix must give chlorideNotices.
    int cuts = 0;
    for (const std::string &notice : c.notices)
        cuts += notice.starts_with(calculations::kChlorideReduced);
    EXPECT_EQ(calculated.chlorideNotices, cuts);
}

// Test names come from each case's name, so those must be unique valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Figures, CalculateFresh,
                         testing::ValuesIn(calculations::cases::FreshCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CalculateFresh, CommittedListsEveryFieldAsTheRunTookIt)
{
    using Committed = std::vector<std::pair<std::string, extended>>;
    Committed committed;
    // pH 6.5 is below the limit 7 and becomes 7; sodium -3 becomes 0; ammonia and chloride are
    // never saved and are listed as 0.
    const FieldText before[] = {{"ph", "6.5"}, {"sodium", "-3"}};
    calculations::CalculateFresh(*calculations::FindCalculator("conductivity-before"), before, {},
                                 &committed);
    EXPECT_EQ(committed, (Committed{{"ph", 7}, {"ammonia", 0}, {"sodium", 0}, {"chloride", 0}}));

    // The chloride as the Run began, before its cuts; pure water's K.
    const FieldText after[] = {{"chloride", "100"}};
    // No "k" text, so the K box stays empty and the Run takes 0.055. Committed keeps chloride 100
    // as saved, while the three cuts leave 0.1.
    const Calculated cut = calculations::CalculateFresh(*calculations::FindCalculator("ph-after"),
                                                        after, {}, &committed);
    EXPECT_EQ(committed, (Committed{{"k", 0.055L}, {"chloride", 100}}));
    EXPECT_EQ(cut.chlorideNotices, 3);
    EXPECT_EQ(calculations::ExactText(cut.chlorideLeftPpb), calculations::ExactText(0.1L));

    // No Run, nothing to record.
    const FieldText refused[] = {{"ph", "9"}, {"chloride", "x"}};
    // The "x" is refused after pH was saved. CalculateFresh clears the list filled by the call
    // above, and no Run means nothing is added, so it ends empty.
    calculations::CalculateFresh(*calculations::FindCalculator("conductivity-after"), refused, {},
                                 &committed);
    EXPECT_TRUE(committed.empty());
}

TEST(CalculateFresh, CaptionsAreTheWindowsWhenRunIsPressed)
{
    using calculations::CaptionFor;
    std::vector<std::pair<std::string, extended>> committed;
    std::vector<std::string> captions;
    // Save's caption shows the pH limit's 7; a field never saved keeps the design's.
    const FieldText before[] = {{"ph", "6.5"}, {"sodium", "-3"}};
    const auto &beforeFields = calculations::kConductivityBeforeFields;
    // The pH caption shows the limit's 7, not 6.5; sodium shows 0; ammonia and chloride keep their
    // design captions.
    calculations::CalculateFresh(*calculations::FindCalculator("conductivity-before"), before, {},
                                 &committed, &captions);
    EXPECT_EQ(captions, (std::vector<std::string>{
                            CaptionFor(beforeFields[0], 7), beforeFields[1].designCaption,
                            CaptionFor(beforeFields[2], 0), beforeFields[3].designCaption}));

    // A K box saved empty: the Run takes pure water, the caption shows what Save wrote.
    const FieldText empty[] = {{"k", ""}};
    // A K saved as "" leaves the box empty, so the Run takes 0.055 while the caption shows the 0
    // Save wrote.
    calculations::CalculateFresh(*calculations::FindCalculator("ph-after"), empty, {}, &committed,
                                 &captions);
    EXPECT_EQ(committed.front().second, calculations::kPureWaterK);
    EXPECT_EQ(captions, (std::vector<std::string>{CaptionFor(calculations::kPhAfterFields[0], 0),
                                                  calculations::kPhAfterFields[1].designCaption}));

    // No Run, no captions.
    const FieldText refused[] = {{"ph", "9"}, {"chloride", "x"}};
    calculations::CalculateFresh(*calculations::FindCalculator("conductivity-after"), refused, {},
                                 &committed, &captions);
    EXPECT_TRUE(captions.empty());
}

TEST(CalculateFresh, KeepsTheFullValueAndTheSolversStop)
{
    const FieldText ammonia[] = {{"ammonia", "100"}};
    // The Run is compared with the solver called directly on the molar ammonia Save would commit,
    // so value, stop and step count must match.
    const Calculated pH =
        calculations::CalculateFresh(*calculations::FindCalculator("ph-before"), ammonia, {});
    core::TPhBeforeState state;
    state.ammoniaMolar = core::PpbToMolar(100, core::kReciprocalMassAmmonia);
    const core::SolverResult solved = core::SolveAmmoniaPh(state.ammoniaMolar, state, {});
    EXPECT_EQ(pH.value, solved.pH);
    EXPECT_EQ(pH.stop, solved.stop);
    EXPECT_EQ(pH.steps, solved.steps);
    EXPECT_EQ(calculations::StopName(pH.stop), std::string("settled"));
}

TEST(Runs, WriteTheResultSlotAsTheWindowsRunDoes)
{
    core::TConductivityAfterState after;
    after.hydrogen = core::HydrogenFromPh(6);
    after.hydroxide = core::HydroxideFromHydrogen(after.hydrogen);
    // Only [H+] and [OH−] are set, from pH 6; the result text is the 4-decimal answer, and value
    // is the slot the Run wrote.
    const Calculated conductivity = calculations::ConductivityAfter(after);
    EXPECT_EQ(conductivity.result, "0.3518");
    EXPECT_EQ(conductivity.value, after.conductivity);

    core::TPhBeforeState before;
    std::vector<extended> iterates;
    // A default state; onIterate is called once per solver step.
    const Calculated pH =
        calculations::PhBefore(before, [&](extended h) { iterates.push_back(h); });
    EXPECT_EQ(pH.result, "6.99827");
    EXPECT_EQ(pH.value, before.pH);
    // ASSERT first, so back() is never taken on an empty list.
    ASSERT_EQ(long(iterates.size()), pH.steps);
    EXPECT_EQ(iterates.back(), before.iterate);
}

// A budget that ends on the iterate below zero: the cut is made and told, then the fault.
TEST(Runs, AFaultKeepsWhatCameBeforeIt)
{
    // With a budget of 22, the iterate ends below zero: the one cut from 1000 to 100 is told, then
    // the fault. The state and chlorideLeftPpb keep the 100 written before it.
    core::TPhAfterState state;
    state.conductivity = 1;
    state.chloridePpb = 1000;
    state.chlorideMolar = core::PpbToMolar(1000, core::kReciprocalMassChloride);
    std::vector<extended> cuts;
    const Calculated faulted = calculations::PhAfter(
        state, [&](extended ppb) { cuts.push_back(ppb); }, 22);
    EXPECT_EQ(faulted.outcome, Outcome::Fault);
    EXPECT_EQ(faulted.message, "Invalid floating point operation.");
    EXPECT_EQ(faulted.result, "");
    EXPECT_EQ(cuts, std::vector<extended>{100});
    EXPECT_EQ(faulted.chlorideNotices, 1);
    EXPECT_EQ(faulted.chlorideLeftPpb, 100);
    EXPECT_EQ(state.chloridePpb, 100);
}

TEST(Calculators, NameTheirFieldsInWindowOrder)
{
    struct Expected
    {
        const char *name, *unit;
        std::vector<std::string> fields;
    };
    const Expected expected[] = {
        {"conductivity-before", "\u00B5S/cm", {"ph", "ammonia", "sodium", "chloride"}},
        {"conductivity-after", "\u00B5S/cm", {"ph", "chloride"}},
        {"ph-before", "pH", {"ammonia"}},
        {"ph-after", "pH", {"k", "chloride"}},
    };
    ASSERT_EQ(calculations::Calculators().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const calculations::CalculatorInfo &c = calculations::Calculators()[i];
        EXPECT_EQ(std::string(c.name), expected[i].name);
        EXPECT_EQ(std::string(c.unit), expected[i].unit);
        std::vector<std::string> fields;
        for (const calculations::FieldRule &rule : c.fields)
            fields.push_back(rule.name);
        EXPECT_EQ(fields, expected[i].fields);
        // FindCalculator must return the table's own entry, so the pointers compare equal.
        EXPECT_EQ(calculations::FindCalculator(expected[i].name), &c);
    }
    EXPECT_EQ(calculations::FindCalculator("ph"), nullptr);
    EXPECT_EQ(calculations::FindCalculator(""), nullptr);
}

// One digit before the point and 20 after, in exponent form; the sign of negative zero is kept.
TEST(ExactText, WritesTwentyOneSignificantDigits)
{
    // 9.2 lies between two extended values: the 21st digit tells which one this is.
    EXPECT_EQ(calculations::ExactText(9.2L), "9.19999999999999999983e+00");
    EXPECT_EQ(calculations::ExactText(0), "0.00000000000000000000e+00");
    EXPECT_EQ(calculations::ExactText(-0.0L), "-0.00000000000000000000e+00");
    EXPECT_EQ(calculations::ExactText(349810), "3.49810000000000000000e+05");
}

TEST(StopName, NamesEachStop)
{
    EXPECT_EQ(std::string(calculations::StopName(core::SolverStop::Settled)), "settled");
    EXPECT_EQ(std::string(calculations::StopName(core::SolverStop::Cycled)), "cycled");
    EXPECT_EQ(std::string(calculations::StopName(core::SolverStop::Budget)), "budget");
    // NoFit has no name, so the journal writes "" for it.
    EXPECT_EQ(std::string(calculations::StopName(core::SolverStop::NoFit)), "");
}

} // namespace
