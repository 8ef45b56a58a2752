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
        // Save's two steps, as the calculation takes them: read the text, then commit the value
        // with its derived slots (scratch here), either of which may end in the fault box.
        try {
            const calculations::Saved saved = calculations::SaveText(rule, *typed);
            if (saved.refused)
                return &rule;
            core::extended value = 0, molar = 0, hydrogen = 0, hydroxide = 0;
            calculations::Commit(
                rule, saved.value,
                {.value = &value, .molar = &molar, .hydrogen = &hydrogen, .hydroxide = &hydroxide});
        } catch (const std::exception &) {
            return &rule;
        }
    }
    return nullptr;
}

} // namespace cli
