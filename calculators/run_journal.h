#pragma once

#include "calculations/calculation.h"
#include "journal/entry.h"

#include <initializer_list>

namespace journal {
class Journal;
}

// Every Run of the four calculators goes to the laboratory journal, results, no-fits and faults
// alike. Recording never waits and never stops a calculation.
namespace calculators {

class MeasuredField;

// Where Runs go from now on. Until start-up has decided, entries wait (a few hundred at most);
// nullptr turns recording off and forgets them. The journal must outlive its use here: set
// nullptr before destroying it.
void SetRunJournal(journal::Journal *journal);

// A Run's entry, begun when Run is pressed: the calculator (as calculations names it), its unit
// and its fields as committed.
journal::Entry BeginRun(const char *calculator,
                        std::initializer_list<const MeasuredField *> fields);

// Records `entry` as the Run ended: its result, no-fit or fault with their texts, the solver's stop
// and steps for a pH result, the chloride cuts.
void RecordRun(journal::Entry &entry, const calculations::Calculated &run);

} // namespace calculators
