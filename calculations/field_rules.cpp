#include "calculations/field_rules.h"

namespace calculations {

Saved SaveText(const FieldRule &, std::string_view)
{
    return {};
}

core::extended ResetValue(const FieldRule &)
{
    return 0;
}

std::string CaptionFor(const FieldRule &, core::extended)
{
    return {};
}

std::string NotANumberMessage(std::string_view)
{
    return {};
}

void Commit(const FieldRule &, core::extended value, const FieldSlots &slots)
{
    *slots.value = value;
}

} // namespace calculations
