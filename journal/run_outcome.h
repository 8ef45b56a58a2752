#pragma once

#include "calculations/calculation.h"
#include "journal/entry.h"

namespace journal {

// How a Run ended, into its entry: the result as its box showed it with its full value, the
// solver's stop and steps for a pH result, the no-fit or fault message, the chloride cuts. The
// windows and the command line record alike through it. A refusal is no Run: it sets nothing.
void SetOutcome(Entry &entry, const calculations::Calculated &run);

} // namespace journal
