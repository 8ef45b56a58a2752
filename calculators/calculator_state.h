#pragma once

#include "core/state_records.h"

#include <QString>
#include <optional>

// The four calculators' records: one each for the whole run, zero at start, outliving every window
// so that a reopened calculator still computes from what was saved before.
namespace calculators {

extern core::TConductivityBeforeState ConductivityBeforeState;
extern core::TConductivityAfterState ConductivityAfterState;
extern core::TPhBeforeState PhBeforeState;
extern core::TPhAfterState PhAfterState;

// The caption a field last showed for its committed value, known by the field's value slot: a
// reopened window shows it again, so that what the window says is what Run computes from. Nothing
// for a field not saved or reset since start, which keeps its design caption.
void RememberCaption(const core::extended *slot, const QString &caption);
std::optional<QString> RememberedCaption(const core::extended *slot);

// Every record back to zero and every field untouched, as at start.
void ResetRecords();

} // namespace calculators
