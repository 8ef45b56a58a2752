#include "calculators/measured_field.h"

#include "calculators/calculator_state.h"
#include "controls/form.h"
#include "controls/label.h"
#include "controls/message.h"
#include "core/number_text.h"
#include "core/quantities.h"
#include "journal/entry.h"

#include <QLineEdit>

namespace calculators {

namespace {

const char kPhTooHigh[] = "You inputted pH > 14. Please, repeat again";
constexpr extended kPhHighest = 14;

// Long enough for any number an operator means, short enough for one line of the box.
constexpr qsizetype kQuotedLength = 40;

// Reads a whole text; false when the reader stopped before its end.
bool ReadWhole(const QString &text, extended &value)
{
    const QByteArray utf8 = text.toUtf8();
    const core::ReadResult read = core::ReadNumber(std::string_view(utf8.constData(), utf8.size()));
    value = read.value;
    return read.errorPosition == 0;
}

// The value of a typed text, or nothing when the text is not a number. Only the reading of a
// whole text is trusted: the reader's value for a malformed one is not what the operator meant.
bool ReadTyped(const QString &typed, extended &value)
{
    const QString text = typed.trimmed();
    if (!ReadWhole(text, value) && !text.isEmpty()) {
        controls::ShowMessage(NotANumberMessage(text));
        return false;
    }
    return true;
}

// Characters that show as nothing, or as a plain blank, and would make the quote lie.
bool Invisible(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    case QChar::Separator_Space:
        return c != U' ';
    default:
        return false;
    }
}

// The text as the message quotes it: one piece per character, invisible ones written out.
QStringList QuotedPieces(const QString &text)
{
    QStringList pieces;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        qsizetype length = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            length = 2;
        }
        if (!Invisible(c))
            pieces << text.mid(i, length);
        else if (c > 0xFFFF)
            pieces << QStringLiteral("\\U") +
                          QString::number(uint(c), 16).toUpper().rightJustified(8, u'0');
        else
            pieces << QStringLiteral("\\u") +
                          QString::number(uint(c), 16).toUpper().rightJustified(4, u'0');
        i += length - 1;
    }
    return pieces;
}

// "7,5" and the like: a text that one decimal point in place of its comma would make a number.
bool HasDecimalComma(const QString &text)
{
    if (text.count(u',') != 1)
        return false;
    QString withPoint = text;
    withPoint.replace(u',', u'.');
    extended ignored = 0;
    return ReadWhole(withPoint, ignored);
}

} // namespace

QString NotANumberMessage(const QString &text)
{
    QString quoted;
    qsizetype shown = 0; // characters of the quote, an escape counting as its length
    const QStringList pieces = QuotedPieces(text);
    qsizetype total = 0;
    for (const QString &piece : pieces)
        total += piece.startsWith(u'\\') ? piece.size() : 1;
    for (const QString &piece : pieces) {
        const qsizetype width = piece.startsWith(u'\\') ? piece.size() : 1;
        if (total > kQuotedLength && shown + width > kQuotedLength - 1) {
            quoted += QChar(0x2026); // …
            break;
        }
        quoted += piece;
        shown += width;
    }
    QString message = QStringLiteral("You inputted \"%1\", it is not a number").arg(quoted);
    if (HasDecimalComma(text))
        message += QStringLiteral(": the decimal separator is \".\"");
    return message + QStringLiteral(". Please, repeat again");
}

MeasuredField::MeasuredField(const controls::Form &window, const FieldSpec &row)
    : spec_(row), edit_(window.control<QLineEdit>(row.edit)),
      caption_(window.control<controls::Label>(row.caption))
{
    if (const std::optional<QString> caption = RememberedCaption(spec_.record.value))
        caption_->setCaption(*caption);
}

QString MeasuredField::captionFor(extended value) const
{
    if (spec_.kind == FieldKind::PH)
        return QString::fromUtf8(spec_.prefix) +
               QString::fromStdString(core::FormatFixed(value, 2, 3)) + QChar(u'\r');
    return QString::fromUtf8(spec_.prefix) + QString::fromStdString(core::FormatFixed(value, 7, 1));
}

journal::Input MeasuredField::committed() const
{
    return {.field = QString::fromLatin1(spec_.name),
            .caption = caption_->text(),
            .value = *spec_.record.value};
}

void MeasuredField::Save()
{
    extended value = 0;
    if (!ReadTyped(edit_->text(), value))
        return;
    extended &slot = *spec_.record.value;
    slot = value;

    if (spec_.kind == FieldKind::PH) {
        // The high test runs first, so a value above 14 ends as 14 and never meets the low one.
        if (slot > kPhHighest) {
            controls::ShowMessage(QString::fromUtf8(kPhTooHigh));
            edit_->clear();
            slot = kPhHighest;
        } else if (slot < spec_.limits.lowLimit) {
            controls::ShowMessage(QString::fromUtf8(spec_.limits.lowMessage));
            edit_->clear();
            slot = spec_.limits.lowValue;
        }
    } else if (!(slot >= 0)) {
        // Negative zero is not below 0: it stays, and so does its text.
        slot = 0;
        edit_->setText(QStringLiteral("0"));
    }
    commit(slot);
}

void MeasuredField::New()
{
    edit_->setText(QString::fromUtf8(spec_.resetText));
    extended value = 0;
    ReadWhole(edit_->text(), value);
    *spec_.record.value = value;
    commit(value);
}

void MeasuredField::Reflect(extended value)
{
    edit_->setText(QString::fromStdString(core::FormatFixed(value, 7, 1)));
    showCaption(value);
}

void MeasuredField::showCaption(extended value)
{
    const QString caption = captionFor(value);
    caption_->setCaption(caption);
    RememberCaption(spec_.record.value, caption);
}

void MeasuredField::commit(extended value)
{
    switch (spec_.kind) {
    case FieldKind::Concentration:
        *spec_.record.molar = core::PpbToMolar(value, spec_.reciprocalMass);
        showCaption(value);
        break;
    case FieldKind::Conductivity:
        showCaption(value);
        break;
    case FieldKind::PH:
        showCaption(value);
        *spec_.record.hydrogen = core::HydrogenFromPh(value);
        *spec_.record.hydroxide = core::HydroxideFromHydrogen(*spec_.record.hydrogen);
        break;
    }
}

} // namespace calculators
