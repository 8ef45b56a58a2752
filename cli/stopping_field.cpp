#include "cli/stopping_field.h"

#include <exception>
#include <optional>

namespace cli {

const calculations::FieldRule *StoppingField(const calculations::CalculatorInfo &calculator,
                                             std::span<const calculations::FieldText> texts)
{
    for (const calculations::FieldRule &rule : calculator.fields) {
        std::optional<std::string_view> typed;
        for (const calculations::FieldText &text : texts) {
            if (text.name == rule.name)
                typed = text.text;
        }
        if (!typed)
            continue;
        try {
            if (calculations::SaveText(rule, *typed).refused)
                return &rule;
        } catch (const std::exception &) {
            return &rule; // the fault box's case: a number beyond the extended range
        }
    }
    return nullptr;
}

} // namespace cli
