/*
 * Checks how calculations::SaveText turns a typed text into a saved value for the conductivity and
 * pH fields, and the helpers around it. Two tables drive parameterized tests: kSaveCases holds
 * accepted texts, each with the value, edit-box action and notice expected, and kRefusalCases
 * holds refused texts, each with the exact message, checked under three rules. Separate tests then
 * pin the overflow fault, ResetValue, CaptionFor's caption format and which slots Commit writes
 * for each kind of field.
 */
#include "calculations/calculation.h"
#include "calculations/field_rules.h"
#include "core/fpu_fault.h"
#include "core/number_text.h"
#include "core/quantities.h"

#include <cmath>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

using calculations::FieldRule;
using calculations::Saved;
using core::extended;

const FieldRule &kPhBefore = calculations::kConductivityBeforeFields[0]; // low: 7, taken as 7
const FieldRule &kPhAfter = calculations::kConductivityAfterFields[0];   // low: 6, taken as 0
// Chloride and K carry no range messages in the tables: a negative one is saved as 0 with
// Box::Zero and no notice.
const FieldRule &kChloride = calculations::kConductivityAfterFields[1];
const FieldRule &kK = calculations::kPhAfterFields[0];

// The notices are compared whole, so each must match the rule's text to the byte, spacing
// included.
const char kTooHigh[] = "You inputted pH > 14. Please, repeat again";
const char kBeforeTooLow[] = "You inputted pH <7. Please, repeat again";
const char kAfterTooLow[] =
    "At this calculation less than 6 pH is impossible. About details check in HELP";

// The message for a text that is not a number. quoted is the text as the refusal writes it:
// trimmed, with invisible characters and stray bytes escaped.
std::string Refused(const std::string &quoted)
{
    return "You inputted \"" + quoted + "\", it is not a number. Please, repeat again";
}

// The message when the one comma would make a number if it were a point: "7,5" and "7," get it,
// while "1,2,3" and "1,000.5" get the plain Refused message.
std::string CommaRefused(const std::string &quoted)
{
    return "You inputted \"" + quoted +
           "\", it is not a number: the decimal separator is \".\". Please, repeat again";
}

// == alone takes -0 and +0 as equal, so the sign bit is compared too. Same(-0.0L, 0) is false,
// which tells "-0" kept on chloride from pH's 0.
bool Same(extended a, extended b)
{
    return a == b && std::signbit(a) == std::signbit(b);
}

struct SaveCase
{
    const char *name;
    const FieldRule &rule;
    std::string typed;
    extended value;
    // What the edit box gets after the save: in these rows Keep for accepted values, Zero where a
    // negative chloride or K becomes 0, Clear where a pH lies outside its range.
    Saved::Box box;
    std::string notice = {};
};

// Range checks follow reading. "1e300" on pH after is only too high and gives 14. An empty
// pH-after text reads 0, which is below 6, so it is cleared with the low message, while an empty
// chloride text just keeps 0.
const SaveCase kSaveCases[] = {
    {"ppb", kChloride, "100", 100, Saved::Box::Keep},
    {"exponent", kChloride, "1e3", 1000, Saved::Box::Keep},
    {"blanks around", kChloride, "  7.5  ", 7.5L, Saved::Box::Keep},
    {"tab and newline around", kChloride, "\t7.5\n", 7.5L, Saved::Box::Keep},
    {"no-break and ideographic spaces around", kChloride, "\u00A07.5\u3000", 7.5L,
     Saved::Box::Keep},
    {"next line and line separator around", kK, "\u00857.5\u2028", 7.5L, Saved::Box::Keep},
    {"empty reads 0", kChloride, "", 0, Saved::Box::Keep},
    {"blanks only read 0", kK, " \t ", 0, Saved::Box::Keep},
    {"negative becomes 0", kChloride, "-5", 0, Saved::Box::Zero},
    {"negative K becomes 0", kK, "-0.5", 0, Saved::Box::Zero},
    {"negative zero stays", kChloride, "-0", -0.0L, Saved::Box::Keep},
    {"pH", kPhBefore, "9.2", 9.2L, Saved::Box::Keep},
    {"pH 14 passes", kPhBefore, "14", 14, Saved::Box::Keep},
    {"pH above 14", kPhAfter, "15", 14, Saved::Box::Clear, kTooHigh},
    {"pH far above 14 is not also low", kPhAfter, "1e300", 14, Saved::Box::Clear, kTooHigh},
    {"pH at the low limit passes", kPhAfter, "6", 6, Saved::Box::Keep},
    {"pH below 6 taken as 0", kPhAfter, "5.99", 0, Saved::Box::Clear, kAfterTooLow},
    {"pH below 7 taken as 7", kPhBefore, "6.5", 7, Saved::Box::Clear, kBeforeTooLow},
    {"pH negative", kPhBefore, "-1", 7, Saved::Box::Clear, kBeforeTooLow},
    {"pH empty reads 0, which is low", kPhAfter, "", 0, Saved::Box::Clear, kAfterTooLow},
    {"pH negative zero is low", kPhAfter, "-0", 0, Saved::Box::Clear, kAfterTooLow},
};

// The row's name, not its bytes, in failures and in ctest's test names.
void PrintTo(const SaveCase &c, std::ostream *os)
{
    *os << c.name;
}

class SaveText : public testing::TestWithParam<SaveCase>
{};

TEST_P(SaveText, CommitsAsTheWindowsSave)
{
    const SaveCase &c = GetParam();
    const Saved saved = calculations::SaveText(c.rule, c.typed);
    // Every row here must be accepted; refused texts have their own table.
    EXPECT_FALSE(saved.refused);
    EXPECT_TRUE(Same(saved.value, c.value)) << double(saved.value);
    EXPECT_EQ(saved.box, c.box);
    EXPECT_EQ(saved.notice, c.notice);
}

// Test names allow only letters, digits and '_', so every other byte becomes '_': "pH 14 passes"
// names pH_14_passes. The cast keeps negative char values away from std::isalnum.
INSTANTIATE_TEST_SUITE_P(Typed, SaveText, testing::ValuesIn(kSaveCases), [](const auto &info) {
    std::string name = info.param.name;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

struct RefusalCase
{
    const char *name;
    std::string typed;
    std::string message;
};

// The cut form of a long text: 39 characters and an ellipsis, forty in all.
const std::string kForty = std::string(39, 'x') + "\u2026";

const RefusalCase kRefusalCases[] = {
    {"letter after the number", "12.5x", Refused("12.5x")},
    {"word", "abc", Refused("abc")},
    {"sign alone", "-", Refused("-")},
    {"exponent without digits", "1e", Refused("1e")},
    {"blanks around a wrong text are not quoted", " 12.5x ", Refused("12.5x")},
    {"blank inside", "7 5", Refused("7 5")},
    {"second point", "9.2.1", Refused("9.2.1")},
    // What looks like a valid number must not be quoted as one.
    {"zero-width space inside", "1\u200B2", Refused("1\\u200B2")},
    {"no-break space inside", "7\u00A05", Refused("7\\u00A05")},
    {"tab inside", "7\t5", Refused("7\\u00095")},
    {"nul inside",
     std::string("7\0"
                 "5",
                 3),
     Refused("7\\u00005")},
    {"right-to-left mark", "9\u200F", Refused("9\\u200F")},
    {"private use", "5\uE000", Refused("5\\uE000")},
    {"tag character", "5\U000E0031", Refused("5\\U000E0031")},
    {"unassigned", "5\U0003FFFF", Refused("5\\U0003FFFF")},
    {"lone surrogate as the windows pass it", "5\xED\xA0\x80", Refused("5\\uD800")},
    {"letters of other scripts stay", "5\u0436", Refused("5\u0436")},
    {"emoji stays", "5\U0001F600", Refused("5\U0001F600")},
    // Bytes that are not UTF-8, from a command line: one escape each, never passed on.
    {"stray byte", "7\xFF", Refused("7\\xFF")},
    {"latin-1 byte", "7\xB5g", Refused("7\\xB5g")},
    {"cut sequence", "7\xE2\x80", Refused("7\\xE2\\x80")},
    {"overlong slash", "7\xC0\xAF", Refused("7\\xC0\\xAF")},
    {"beyond U+10FFFF", "7\xF4\x90\x80\x80", Refused("7\\xF4\\x90\\x80\\x80")},
    // Long texts are cut to one line; exactly forty characters are not.
    {"forty characters", std::string(39, '1') + "x", Refused(std::string(39, '1') + "x")},
    {"forty characters, one of two bytes", std::string(39, '1') + "\u0436",
     Refused(std::string(39, '1') + "\u0436")},
    {"10000 characters", std::string(10000, 'x'), Refused(kForty)},
    {"escapes count their length", std::string(36, '1') + "\u200B" + std::string(10, '1'),
     Refused(std::string(36, '1') + "\u2026")},
    {"byte escapes count their length", std::string(36, '1') + "\xFF" + std::string(10, '1'),
     Refused(std::string(36, '1') + "\u2026")},
    {"decimal comma", "7,5", CommaRefused("7,5")},
    {"comma, no digits after", "7,", CommaRefused("7,")},
    {"two commas are no decimal comma", "1,2,3", Refused("1,2,3")},
    {"comma beside a point", "1,000.5", Refused("1,000.5")},
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class Refusal : public testing::TestWithParam<RefusalCase>
{};

TEST_P(Refusal, QuotesTheTrimmedText)
{
    const RefusalCase &c = GetParam();
    // Each text is refused the same way under rules with different ranges, so refusal comes before
    // any range test, and the box is always kept.
    for (const FieldRule *rule : {&kChloride, &kK, &kPhAfter}) {
        const Saved saved = calculations::SaveText(*rule, c.typed);
        EXPECT_TRUE(saved.refused) << rule->name;
        EXPECT_EQ(saved.notice, c.message) << rule->name;
        EXPECT_EQ(saved.box, Saved::Box::Keep) << rule->name;
    }
}

INSTANTIATE_TEST_SUITE_P(Typed, Refusal, testing::ValuesIn(kRefusalCases), [](const auto &info) {
    std::string name = info.param.name;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

// A number past the range of extended throws core::FloatingPointFault of kind Overflow instead of
// being saved or refused, with or without blanks around it.
TEST(SaveText, BeyondTheRangeIsTheOverflowFault)
{
    for (const char *typed : {"1e5000", " 1e5000 "}) {
        try {
            calculations::SaveText(kChloride, typed);
            ADD_FAILURE() << typed << " saved";
        } catch (const core::FloatingPointFault &fault) {
            EXPECT_EQ(fault.kind(), core::FloatingPointFault::Kind::Overflow);
        }
    }
}

TEST(ResetValue, IsTheResetTextReadWithNoRangeTest)
{
    // pH 0 is far below either low limit, yet New takes it.
    for (const FieldRule *rule : {&kPhBefore, &kPhAfter, &kChloride, &kK})
        EXPECT_TRUE(Same(calculations::ResetValue(*rule), 0)) << rule->name;
}

TEST(CaptionFor, WritesThePrefixAndTheValueAsSaveDoes)
{
    // A "\r" splits each caption in two. Ppb and K values are right-aligned in seven characters
    // with one decimal, so 0.055 shows as 0.1 and -0 keeps its sign. A pH takes three decimals and
    // no padding.
    EXPECT_EQ(calculations::CaptionFor(kChloride, 100), "Chloride\rin ppb =   100.0");
    EXPECT_EQ(calculations::CaptionFor(kChloride, -0.0L), "Chloride\rin ppb =    -0.0");
    EXPECT_EQ(calculations::CaptionFor(kK, 0.055L), "K =\rin mkSm/cm =     0.1");
    EXPECT_EQ(calculations::CaptionFor(kPhBefore, 9.2L), "pH = 9.200\r");
    EXPECT_EQ(calculations::CaptionFor(kPhAfter, 14), "pH = 14.000\r");
}

// Every slot starts at its own odd value, so a slot written by mistake shows.
TEST(Commit, FillsTheDerivedSlotsOfItsKind)
{
    extended value = 41, molar = 42, hydrogen = 43, hydroxide = 44;
    const calculations::FieldSlots slots{
        .value = &value, .molar = &molar, .hydrogen = &hydrogen, .hydroxide = &hydroxide};

    // Chloride writes its ppb and the molar value from the chloride reciprocal mass, leaving the
    // pH slots alone.
    calculations::Commit(kChloride, 100, slots);
    EXPECT_TRUE(value == 100 && molar == core::PpbToMolar(100, core::kReciprocalMassChloride));
    EXPECT_TRUE(hydrogen == 43 && hydroxide == 44);

    molar = 42;
    // K writes only its value, so the molar reset just above must survive.
    calculations::Commit(kK, 0.055L, slots);
    EXPECT_TRUE(value == 0.055L && molar == 42 && hydrogen == 43 && hydroxide == 44);

    // A pH writes hydrogen from the pH and hydroxide from that hydrogen, and leaves molar alone.
    calculations::Commit(kPhBefore, 9, slots);
    EXPECT_TRUE(value == 9 && molar == 42);
    EXPECT_EQ(hydrogen, core::HydrogenFromPh(9));
    EXPECT_EQ(hydroxide, core::HydroxideFromHydrogen(core::HydrogenFromPh(9)));
}

} // namespace
