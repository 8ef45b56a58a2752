#pragma once

#include "calculations/calculation.h"

#include <span>

namespace cli {

// The field at which a fresh calculation of `texts` stopped before its Run: the first, in window
// order, whose text Save refuses or ends in the fault box (as calculations::CalculateFresh saves
// them, the last text of a name counting); nullptr when every given text saves, so that the Run
// itself ended the calculation. The field's own rule decides: nothing is judged here.
const calculations::FieldRule *StoppingField(const calculations::CalculatorInfo &calculator,
                                             std::span<const calculations::FieldText> texts);

} // namespace cli
