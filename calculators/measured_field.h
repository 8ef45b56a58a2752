#pragma once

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
namespace calculators {

using core::extended;

enum class FieldKind
{
    Concentration, // ppb, with its molar concentration
    Conductivity,  // µS/cm
    PH,            // with [H+] and [OH−]
};

// The low end of a pH field: below lowLimit the window shows lowMessage and takes lowValue.
struct PhLimits
{
    extended lowLimit = 0;
    extended lowValue = 0;
    const char *lowMessage = "";
};

// Where the field keeps its values in the calculator's record.
struct FieldSlots
{
    extended *value;
    extended *molar = nullptr;     // concentrations
    extended *hydrogen = nullptr;  // pH
    extended *hydroxide = nullptr; // pH
};

// One row of a window's field table.
struct FieldSpec
{
    FieldKind kind;
    const char *name; // as the journal and the command line know it: "ph", "ammonia", "k" ...
    const char *edit; // control names in the window's layout table
    const char *caption;
    const char *prefix;          // caption text before the value; "pH = " for a pH field
    const char *resetText;       // what "New" writes into the edit box: "" or "0"
    FieldSlots record;           // in the calculator's record
    extended reciprocalMass = 0; // concentrations only
    PhLimits limits = {};        // pH fields only
};

class MeasuredField
{
public:
    // Takes the row's edit box and caption from the window; a field saved or reset since start
    // shows its committed value in the caption, an untouched one keeps the design text.
    MeasuredField(const controls::Form &window, const FieldSpec &row);

    // Commits the typed text. Blanks around it are ignored and an empty box reads as 0; text that
    // is not a number is refused with a notice, leaving the slots, the caption and the text as
    // they were. Negative values become 0, out-of-range pH is announced and replaced.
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

    FieldSpec spec_;
    QLineEdit *edit_;
    controls::Label *caption_;
};

// The message that refuses a text that is not a number. The text is quoted as typed, but with
// control and invisible characters written out (\u200B) and cut short with an ellipsis, so the
// quote never looks like a valid number nor runs off the screen.
QString NotANumberMessage(const QString &text);

} // namespace calculators
