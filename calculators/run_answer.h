#pragma once

#include "calculations/calculation.h"
#include "journal/entry.h"

class QLineEdit;
class QWidget;

namespace calculators {

// How a window's Run ends: the result in its box, or for a no-fit the box emptied; the Run
// recorded as it ended; then the operator told: the result announced, the no-fit message, or the
// fault box (the box as it was).
void EndRun(journal::Entry &entry, const calculations::Calculated &run, QLineEdit *resultBox,
            QWidget *runButton);

} // namespace calculators
