#pragma once

#include "core/extended.h"

#include <string>
#include <string_view>

// How the calculators' fields read typed text: one set of rules for the windows' Save and New and
// for the command line. Qt-free; every text is UTF-8.
namespace calculations {

enum class FieldKind
{
    Concentration, // ppb, with its molar concentration
    Conductivity,  // µS/cm
    PH,            // with [H+] and [OH−]
};

// The low end of a pH field: below lowLimit the window shows lowMessage and takes lowValue.
struct PhLimits
{
    core::extended lowLimit = 0, lowValue = 0;
    const char *lowMessage = "";
};

// How one field reads typed text: the rules its Save and New follow in the window and on the
// command line.
struct FieldRule
{
    FieldKind kind;
    const char *name;      // "ph", "ammonia", "sodium", "chloride", "k"
    const char *prefix;    // caption text before the value ("pH = ", "Ammonia\rin ppb = " ...)
    const char *resetText; // what "New" writes into the edit box: "" or "0"
    core::extended reciprocalMass = 0; // concentrations only
    PhLimits limits = {};              // pH fields only
    // The caption the window is drawn with, until the field is first saved: its layout shows it,
    // and the journal records it for a field a Run took without a Save.
    const char *designCaption = "";
};

// What Save makes of a typed text.
struct Saved
{
    enum class Box
    {
        Keep,  // the box keeps the text as typed
        Clear, // emptied: a pH limit took over
        Zero,  // "0": a negative value became 0
    };
    bool refused = false;     // not a number: nothing is committed; `notice` is the refusal message
    core::extended value = 0; // the committed value (after the pH limits, negatives as 0)
    std::string
        notice; // the refusal or the pH-limit message, as the window's box shows it; "" if none
    Box box = Box::Keep; // what the edit box shows afterwards
};

// Reads a typed text as the field's Save does: blanks around it (as QString::trimmed() knows
// them) are ignored and an empty text is 0; a text that is not a number is refused with
// NotANumberMessage of the trimmed text. A pH above 14 becomes 14 with its message, below the
// field's low limit its low value with the low message (the high test first); other fields take a
// negative value as 0 (negative zero stays, it is not below 0).
// Raises core::FloatingPointFault (overflow) for a number beyond the extended range, as the
// window's Save does; nothing is committed then.
Saved SaveText(const FieldRule &rule, std::string_view typed);

// The value New commits: the reset text read, with no range test (0 for "" and "0").
core::extended ResetValue(const FieldRule &rule);

// The caption as Save writes it: the prefix, then the value in 7 places with one decimal, or for
// pH in 2 places with three decimals and a final "\r".
std::string CaptionFor(const FieldRule &rule, core::extended value);

// The edit box's text for a value the calculation itself wrote into the record (pH-after's reduced
// chloride): 7 places with one decimal, blanks before it included.
std::string BoxText(core::extended value);

// The refusal of a text that is not a number. The text is quoted as given (SaveText gives it
// trimmed), with invisible characters written out (\u200B, \U000E0031) so the quote never looks
// like a valid number, and cut after 39 characters with an ellipsis when longer than 40 (an
// escape counts as its length). Bytes that are not UTF-8 (the windows never send them, a
// command line may) are written out as \xNN, one escape per byte; a surrogate encoded on its own
// in three bytes (as the windows encode a lone UTF-16 surrogate) is written \uD800 and the like.
// A text that one "." in place of its only "," would make a number gets a note on the separator.
std::string NotANumberMessage(std::string_view typed);

// The derived slots of a committed value, as the window's Save fills them.
struct FieldSlots
{
    core::extended *value;
    core::extended *molar = nullptr;     // concentrations
    core::extended *hydrogen = nullptr;  // pH
    core::extended *hydroxide = nullptr; // pH
};

// Writes value and its derived slots (molar concentration; [H+] and [OH−]) for the field's kind.
// May raise core::FloatingPointFault from the conversions; the slots written before it stay.
void Commit(const FieldRule &rule, core::extended value, const FieldSlots &slots);

} // namespace calculations
