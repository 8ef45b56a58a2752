/*
 * Defines the four calculator records and keeps each field's remembered caption in a map keyed by
 * the address of its value slot. ResetRecords zeroes the records and empties the map together.
 */
#include "calculators/calculator_state.h"

#include <map>

namespace calculators {

core::TConductivityBeforeState ConductivityBeforeState;
core::TConductivityAfterState ConductivityAfterState;
core::TPhBeforeState PhBeforeState;
core::TPhAfterState PhAfterState;

namespace {
std::map<const core::extended *, QString> &Captions()
{
    static std::map<const core::extended *, QString> captions;
    return captions;
}
} // namespace

void RememberCaption(const core::extended *slot, const QString &caption)
{
    // Saving the same slot again replaces its caption.
    Captions()[slot] = caption;
}

std::optional<QString> RememberedCaption(const core::extended *slot)
{
    const auto found = Captions().find(slot);
    if (found == Captions().end())
        return std::nullopt;
    return found->second;
}

void ResetRecords()
{
    ConductivityBeforeState = {};
    ConductivityAfterState = {};
    PhBeforeState = {};
    PhAfterState = {};
    Captions().clear();
}

} // namespace calculators
