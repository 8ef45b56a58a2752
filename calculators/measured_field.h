#pragma once

#include "core/extended.h"

#include <QString>

class QLabel;
class QLineEdit;

namespace controls {
class Form;
}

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

// One row of a window's field table.
struct FieldSpec
{
    FieldKind kind;
    const char *edit; // control names in the window's layout table
    const char *caption;
    const char *prefix;          // caption text before the value; "pH = " for a pH field
    const char *resetText;       // what "New" writes into the edit box: "" or "0"
    extended reciprocalMass = 0; // concentrations only
    PhLimits limits = {};        // pH fields only
};

// Where the field keeps its values in the calculator's record.
struct FieldSlots
{
    extended *value;
    extended *molar = nullptr;     // concentrations
    extended *hydrogen = nullptr;  // pH
    extended *hydroxide = nullptr; // pH
};

class MeasuredField
{
public:
    // (The slots parameter is not called "slots": Qt defines that word away, leaving it unnamed.)
    MeasuredField(const controls::Form &window, const FieldSpec &row, FieldSlots where);

    // Commits the typed text. Blanks around it are ignored and an empty box reads as 0; text that
    // is not a number is refused with a notice, leaving the slots, the caption and the text as
    // they were. Negative values become 0, out-of-range pH is announced and replaced.
    void Save();
    // Writes the reset text into the box and commits it, with no range test.
    void New();

    // The caption for a value, as Save would write it.
    QString captionFor(extended value) const;

private:
    void commit(extended value);

    FieldSpec spec_;
    FieldSlots slots_;
    QLineEdit *edit_;
    QLabel *caption_;
};

// The message that refuses a text that is not a number.
QString NotANumberMessage(const QString &text);

} // namespace calculators
