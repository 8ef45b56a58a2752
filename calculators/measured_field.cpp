#include "calculators/measured_field.h"

#include "controls/form.h"
#include "controls/label.h"
#include "controls/message.h"
#include "core/number_text.h"
#include "core/quantities.h"

#include <QLineEdit>

namespace calculators {

namespace {

const char kPhTooHigh[] = "You inputted pH > 14. Please, repeat again";
constexpr extended kPhHighest = 14;

// The value of a typed text, or nothing when the text is not a number. Only the reading of a
// whole text is trusted: the reader's value for a malformed one is not what the operator meant.
bool ReadTyped(const QString &typed, extended &value)
{
    const QByteArray text = typed.trimmed().toUtf8();
    const core::ReadResult read = core::ReadNumber(std::string_view(text.constData(), text.size()));
    if (!text.isEmpty() && read.errorPosition != 0) {
        controls::ShowMessage(NotANumberMessage(typed.trimmed()));
        return false;
    }
    value = read.value;
    return true;
}

void SetCaption(QLabel *caption, const QString &text)
{
    if (auto *label = dynamic_cast<controls::Label *>(caption))
        label->setText(text); // resizes to the new text
    else
        caption->setText(text);
}

} // namespace

QString NotANumberMessage(const QString &text)
{
    return QStringLiteral("You inputted \"%1\", it is not a number. Please, repeat again")
        .arg(text);
}

MeasuredField::MeasuredField(const controls::Form &window, const FieldSpec &row, FieldSlots where)
    : spec_(row), slots_(where), edit_(window.control<QLineEdit>(row.edit)),
      caption_(window.control<QLabel>(row.caption))
{}

QString MeasuredField::captionFor(extended value) const
{
    if (spec_.kind == FieldKind::PH)
        return QString::fromUtf8(spec_.prefix) +
               QString::fromStdString(core::FormatFixed(value, 2, 3)) + QChar(u'\r');
    return QString::fromUtf8(spec_.prefix) + QString::fromStdString(core::FormatFixed(value, 7, 1));
}

void MeasuredField::Save()
{
    extended value = 0;
    if (!ReadTyped(edit_->text(), value))
        return;
    *slots_.value = value;

    if (spec_.kind == FieldKind::PH) {
        // The high test runs first, so a value above 14 ends as 14 and never meets the low one.
        if (*slots_.value > kPhHighest) {
            controls::ShowMessage(QString::fromUtf8(kPhTooHigh));
            edit_->clear();
            *slots_.value = kPhHighest;
        } else if (*slots_.value < spec_.limits.lowLimit) {
            controls::ShowMessage(QString::fromUtf8(spec_.limits.lowMessage));
            edit_->clear();
            *slots_.value = spec_.limits.lowValue;
        }
    } else if (!(*slots_.value >= 0)) {
        // Negative zero is not below 0: it stays, and so does its text.
        *slots_.value = 0;
        edit_->setText(QStringLiteral("0"));
    }
    commit(*slots_.value);
}

void MeasuredField::New()
{
    edit_->setText(QString::fromUtf8(spec_.resetText));
    const QByteArray text = edit_->text().toUtf8();
    *slots_.value = core::ReadNumber(std::string_view(text.constData(), text.size())).value;
    commit(*slots_.value);
}

void MeasuredField::commit(extended value)
{
    switch (spec_.kind) {
    case FieldKind::Concentration:
        *slots_.molar = core::PpbToMolar(value, spec_.reciprocalMass);
        SetCaption(caption_, captionFor(value));
        break;
    case FieldKind::Conductivity:
        SetCaption(caption_, captionFor(value));
        break;
    case FieldKind::PH:
        SetCaption(caption_, captionFor(value));
        *slots_.hydrogen = core::HydrogenFromPh(value);
        *slots_.hydroxide = core::HydroxideFromHydrogen(*slots_.hydrogen);
        break;
    }
}

} // namespace calculators
