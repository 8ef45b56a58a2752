#pragma once

#include "calculations/calculation.h"

#include <ostream>
#include <span>
#include <string>
#include <vector>

// The calculators' answers for typed texts, with the digits and messages the windows show for
// the same texts. calculation_test runs them through CalculateFresh, the command line's test
// through `drumwater calc`: one table, so that the two can never pin different figures.
namespace calculations::cases {

extern const char kBeforeTooLow[];
extern const char kAfterTooLow[];
extern const char kTooHigh[];
extern const char kNoPhFits[];
extern const char kOverflow[];

struct FreshCase
{
    const char *name; // letters, digits and '_' only: it names a test
    const char *calculator;
    std::vector<FieldText> texts; // in the order typed; a name twice: the last counts
    Outcome outcome;
    std::string result; // or the message
    std::vector<std::string> notices = {};
};

std::span<const FreshCase> FreshCases();

// The row's name, not its bytes, in failures and in test names.
void PrintTo(const FreshCase &c, std::ostream *os);

} // namespace calculations::cases
