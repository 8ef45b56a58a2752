#include "calculations/calculation.h"
#include "calculations/unicode.h"

#include <exception>
#include <optional>

namespace calculations {

namespace {

// The text named `name`; the last one when it comes twice; nothing for a field never saved.
std::optional<std::string_view> TextOf(std::span<const FieldText> texts, std::string_view name)
{
    std::optional<std::string_view> text;
    for (const FieldText &field : texts) {
        if (field.name == name)
            text = field.text;
    }
    return text;
}

// The edit box after Save, as the window leaves it.
std::string_view BoxAfter(const Saved &saved, std::string_view typed)
{
    switch (saved.box) {
    case Saved::Box::Keep:
        break;
    case Saved::Box::Clear:
        return {};
    case Saved::Box::Zero:
        return "0";
    }
    return typed;
}

// A fresh window's fields: each typed one saved in window order into its slots. Ends early with
// the refusal, or with the fault box of a number beyond range, as the window's Save would.
class FreshFields
{
public:
    FreshFields(std::span<const FieldText> texts,
                const std::function<void(const std::string &)> &notice)
        : texts_(texts), notice_(notice)
    {}

    // Saves the field if a text is given for it; false when the calculation ends here.
    // `box`, when given, receives the edit box's text afterwards ("" for a field never saved).
    bool Save(const FieldRule &rule, const FieldSlots &slots, std::string_view *box = nullptr)
    {
        const std::optional<std::string_view> typed = TextOf(texts_, rule.name);
        if (!typed)
            return true;
        // The window's order: its notice, then the commit.
        Saved saved;
        if (!Guarded([&] { saved = SaveText(rule, *typed); }))
            return false;
        if (saved.refused) {
            ended_.outcome = Outcome::Refused;
            ended_.message = saved.notice;
            return false;
        }
        if (!saved.notice.empty() && notice_)
            notice_(saved.notice);
        if (!Guarded([&] { Commit(rule, saved.value, slots); }))
            return false;
        if (box)
            *box = BoxAfter(saved, *typed);
        // What Save wrote, even where Run then takes another value (pure water's K).
        captions_.emplace_back(&rule, CaptionFor(rule, saved.value));
        return true;
    }

    // The caption the field shows now: Save's, or the design's for a field never saved.
    std::string Caption(const FieldRule &rule) const
    {
        for (const auto &[saved, caption] : captions_) {
            if (saved == &rule)
                return caption;
        }
        return rule.designCaption;
    }

    // How the calculation ended when Save returned false.
    const Calculated &ended() const { return ended_; }

private:
    // False, with the fault box's text, when `step` raised a fault.
    template <class Step> bool Guarded(Step &&step)
    {
        try {
            step();
        } catch (const std::exception &fault) {
            ended_.outcome = Outcome::Fault;
            ended_.message = std::string(fault.what()) + '.';
            return false;
        }
        return true;
    }

    std::span<const FieldText> texts_;
    const std::function<void(const std::string &)> &notice_;
    Calculated ended_;
    std::vector<std::pair<const FieldRule *, std::string>> captions_;
};

using Committed = std::vector<std::pair<std::string, core::extended>>;

// What the Run took, for the caller's record: each field's value and caption in window order.
struct Taken
{
    Committed *committed;
    std::vector<std::string> *captions;
};

void Note(const Taken &taken, const FreshFields &fields, std::span<const FieldRule> rules,
          std::initializer_list<core::extended> values)
{
    const core::extended *value = values.begin();
    for (const FieldRule &rule : rules) {
        if (taken.committed)
            taken.committed->emplace_back(rule.name, *value);
        ++value;
        if (taken.captions)
            taken.captions->push_back(fields.Caption(rule));
    }
}

Calculated FreshConductivityBefore(FreshFields &fields, const Taken &taken)
{
    const std::span<const FieldRule> rules = kConductivityBeforeFields;
    core::TConductivityBeforeState s;
    if (!fields.Save(rules[0],
                     {.value = &s.pH, .hydrogen = &s.hydrogen, .hydroxide = &s.hydroxide}) ||
        !fields.Save(rules[1], {.value = &s.ammoniaPpb, .molar = &s.ammoniaMolar}) ||
        !fields.Save(rules[2], {.value = &s.sodiumPpb, .molar = &s.sodiumMolar}) ||
        !fields.Save(rules[3], {.value = &s.chloridePpb, .molar = &s.chlorideMolar}))
        return fields.ended();
    Note(taken, fields, rules, {s.pH, s.ammoniaPpb, s.sodiumPpb, s.chloridePpb});
    return ConductivityBefore(s);
}

Calculated FreshConductivityAfter(FreshFields &fields, const Taken &taken)
{
    const std::span<const FieldRule> rules = kConductivityAfterFields;
    core::TConductivityAfterState s;
    if (!fields.Save(rules[0],
                     {.value = &s.pH, .hydrogen = &s.hydrogen, .hydroxide = &s.hydroxide}) ||
        !fields.Save(rules[1], {.value = &s.chloridePpb, .molar = &s.chlorideMolar}))
        return fields.ended();
    Note(taken, fields, rules, {s.pH, s.chloridePpb});
    return ConductivityAfter(s);
}

Calculated FreshPhBefore(FreshFields &fields, const Taken &taken)
{
    const std::span<const FieldRule> rules = kPhBeforeFields;
    core::TPhBeforeState s;
    if (!fields.Save(rules[0], {.value = &s.ammoniaPpb, .molar = &s.ammoniaMolar}))
        return fields.ended();
    Note(taken, fields, rules, {s.ammoniaPpb});
    return PhBefore(s);
}

Calculated FreshPhAfter(FreshFields &fields, const Taken &taken,
                        const std::function<void(const std::string &)> &notice)
{
    const std::span<const FieldRule> rules = kPhAfterFields;
    core::TPhAfterState s;
    std::string_view kBox;
    if (!fields.Save(rules[0], {.value = &s.conductivity}, &kBox) ||
        !fields.Save(rules[1], {.value = &s.chloridePpb, .molar = &s.chlorideMolar}))
        return fields.ended();
    // Only an empty box counts: "  " saved is K = 0.
    if (kBox.empty())
        s.conductivity = kPureWaterK;
    Note(taken, fields, rules, {s.conductivity, s.chloridePpb});
    return PhAfter(s, [&](core::extended ppb) {
        if (notice) {
            const std::string box = BoxText(ppb);
            notice(std::string(kChlorideReduced) + " Chloride = " + std::string(Trimmed(box)) +
                   " ppb");
        }
    });
}

} // namespace

Calculated CalculateFresh(const CalculatorInfo &calculator, std::span<const FieldText> texts,
                          const std::function<void(const std::string &notice)> &notice,
                          std::vector<std::pair<std::string, core::extended>> *committed,
                          std::vector<std::string> *captions)
{
    if (committed)
        committed->clear();
    if (captions)
        captions->clear();
    const Taken taken{committed, captions};
    FreshFields fields(texts, notice);
    const std::span<const FieldRule> rules = calculator.fields;
    if (rules.data() == kConductivityBeforeFields)
        return FreshConductivityBefore(fields, taken);
    if (rules.data() == kConductivityAfterFields)
        return FreshConductivityAfter(fields, taken);
    if (rules.data() == kPhBeforeFields)
        return FreshPhBefore(fields, taken);
    return FreshPhAfter(fields, taken, notice);
}

} // namespace calculations
