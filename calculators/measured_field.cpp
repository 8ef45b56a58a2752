/*
 * Binds one calculator field's edit box and caption label to its rule and record slots. Save
 * converts the box text with TypedUtf8, lets calculations::SaveText judge it, shows any notice and
 * commits. New commits the rule's reset value, and Reflect only displays a value already in the
 * record. Every commit and every Reflect also remembers the caption by the value slot, which the
 * constructor of a later window reads back.
 */
#include "calculators/measured_field.h"

#include "calculators/calculator_state.h"
#include "controls/form.h"
#include "controls/label.h"
#include "controls/message.h"
#include "journal/entry.h"

#include <QLineEdit>
#include <string>

namespace calculators {

namespace {

// Picks 1 to 4 bytes by range: U+00E9 is below 0x800, so it becomes 0xC3 0xA9; a lone surrogate
// falls in the three-byte branch.
void AppendUtf8(std::string &utf8, char32_t c)
{
    if (c < 0x80) {
        utf8 += char(c);
    } else if (c < 0x800) {
        utf8 += char(0xC0 | (c >> 6));
        utf8 += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        utf8 += char(0xE0 | (c >> 12));
        utf8 += char(0x80 | ((c >> 6) & 0x3F));
        utf8 += char(0x80 | (c & 0x3F));
    } else {
        utf8 += char(0xF0 | (c >> 18));
        utf8 += char(0x80 | ((c >> 12) & 0x3F));
        utf8 += char(0x80 | ((c >> 6) & 0x3F));
        utf8 += char(0x80 | (c & 0x3F));
    }
}

// The box's text in UTF-8 for the calculations. A paste can leave a lone surrogate in the box:
// it goes on as its own three bytes, which the refusal quotes as \uD800 and the like, where
// toUtf8() would put a replacement character in its place.
std::string TypedUtf8(const QString &text)
{
    std::string utf8;
    utf8.reserve(std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // Only a high surrogate directly followed by a low one is joined into one code point; any
        // other surrogate is encoded alone.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        AppendUtf8(utf8, c);
    }
    return utf8;
}

} // namespace

MeasuredField::MeasuredField(const controls::Form &window, const FieldRow &row)
    : row_(row), edit_(window.control<QLineEdit>(row.edit)),
      caption_(window.control<controls::Label>(row.caption))
{
    // A caption remembered for this slot replaces the design text.
    if (const std::optional<QString> caption = RememberedCaption(row_.record.value))
        caption_->setCaption(*caption);
}

QString MeasuredField::captionFor(extended value) const
{
    return QString::fromStdString(calculations::CaptionFor(*row_.rule, value));
}

journal::Input MeasuredField::committed() const
{
    return {.field = QString::fromLatin1(row_.rule->name),
            .caption = caption_->text(),
            .value = *row_.record.value};
}

void MeasuredField::Save()
{
    const calculations::Saved saved = calculations::SaveText(*row_.rule, TypedUtf8(edit_->text()));
    // The notice comes before the refusal check, so a refused text still gets its message.
    if (!saved.notice.empty())
        controls::ShowMessage(QString::fromStdString(saved.notice));
    if (saved.refused)
        return;
    switch (saved.box) {
    case calculations::Saved::Box::Keep:
        break;
    case calculations::Saved::Box::Clear:
        edit_->clear();
        break;
    case calculations::Saved::Box::Zero:
        edit_->setText(QStringLiteral("0"));
        break;
    }
    commit(saved.value);
}

void MeasuredField::New()
{
    // The box takes the rule's reset text and the record takes ResetValue, so the two are set
    // separately.
    edit_->setText(QString::fromUtf8(row_.rule->resetText));
    commit(calculations::ResetValue(*row_.rule));
}

void MeasuredField::Reflect(extended value)
{
    edit_->setText(QString::fromStdString(calculations::BoxText(value)));
    showCaption(value);
}

void MeasuredField::showCaption(extended value)
{
    const QString caption = captionFor(value);
    caption_->setCaption(caption);
    RememberCaption(row_.record.value, caption);
}

void MeasuredField::commit(extended value)
{
    calculations::Commit(*row_.rule, value, row_.record);
    showCaption(value);
}

} // namespace calculators
