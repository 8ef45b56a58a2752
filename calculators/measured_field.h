#pragma once

#include "calculations/field_rules.h"
#include "core/extended.h"

#include <QString>

class QLineEdit;

namespace journal {
struct Input;
}

namespace controls {
class Form;
class Label;
} // namespace controls

// The one behaviour shared by every input field of the four calculators: an edit box, "Save" and
// "New" buttons, a caption that shows the committed value, and slots in the calculator's record.
// How typed text is read is the calculations' (the command line reads it the same way); this is
// the boxes, the captions and the notices around it.
namespace calculators {

using core::extended;

// One row of a window's field table.
struct FieldRow
{
    const calculations::FieldRule *rule; // a row of the calculator's fields in calculations
    const char *edit;                    // control names in the window's layout table
    const char *caption;
    calculations::FieldSlots record; // in the calculator's record
};

class MeasuredField
{
public:
    // Takes the row's edit box and caption from the window; a field saved or reset since start
    // shows its committed value in the caption, an untouched one keeps the design text.
    MeasuredField(const controls::Form &window, const FieldRow &row);

    // Commits the typed text as calculations::SaveText reads it: a refused text leaves the slots,
    // the caption and the text as they were; each notice comes in a message box. A number beyond
    // range raises the overflow fault with nothing committed.
    void Save();
    // Writes the reset text into the box and commits it, with no range test.
    void New();
    // Shows a value the calculation itself put into the record (the pH-after solver's reduced
    // chloride) in the box and the caption, as Save would have written them.
    void Reflect(extended value);

    // The caption for a value, as Save would write it.
    QString captionFor(extended value) const;

    // The field as a Run uses it, for the journal: its name, its caption as shown, its value.
    journal::Input committed() const;

private:
    void commit(extended value);
    void showCaption(extended value);

    FieldRow row_;
    QLineEdit *edit_;
    controls::Label *caption_;
};

} // namespace calculators
