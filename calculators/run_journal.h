#pragma once

#include "core/extended.h"
#include "core/solvers.h"
#include "journal/entry.h"

#include <QString>
#include <functional>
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

// A Run's entry, begun when Run is pressed: the calculator, its unit and its fields as committed.
journal::Entry BeginRun(const char *calculator, const char *unit,
                        std::initializer_list<const MeasuredField *> fields);

// How a solver stopped, as the journal writes it: "settled", "cycled", "budget" ("" for NoFit).
QString StopName(core::SolverStop stop);

// Sets the result as the result box shows it and its full value.
void SetResult(journal::Entry &entry, const QString &shown, core::extended value);

// Runs `calculate`, then records `entry`: as it left it, or, when a fault escapes it, with the
// fault's message as the fault box shows it (and rethrows, so the box comes).
void RecordRun(journal::Entry &entry, const std::function<void()> &calculate);

} // namespace calculators
