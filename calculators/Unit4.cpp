/*
 * Builds a fixed dialog that computes the conductivity of the sample after the H-filter from its
 * pH and chloride content. The window comes from the kForm and kControls tables. Each of the two
 * MeasuredField members is bound through a FieldRow to its edit box, its caption label and record
 * slots in the shared State. Save and New only forward to those fields. Run opens a journal entry
 * over both fields, runs calculations::ConductivityAfter on State and hands the result, the result
 * box and the Run button to EndRun; Help shows Help_after modally.
 */
#include "calculators/Unit4.h"

#include "calculations/calculation.h"
#include "calculators/Unit9.h"
#include "calculators/calculator_state.h"
#include "calculators/point_chooser.h"
#include "calculators/run_answer.h"
#include "calculators/run_journal.h"
#include "controls/handler.h"
#include "controls/modal.h"
#include "controls/preload.h"

#include <QAbstractButton>
#include <QLineEdit>

using namespace controls;
using namespace controls::colours;
using calculators::FieldRow;

// Starts null; nothing in this file assigns it.
TConductivity_after *Conductivity_after = nullptr;

namespace {

// The client height of 395 is the status bar's top of 372 plus its height of 23, so the bar sits
// flush with the bottom edge.
const FormLayout kForm = {
    .caption = "              Conductivity after H - filter",
    .position = {158, 67},
    .clientSize = {449, 395},
    .frame = Frame::FixedDialog,
};

// Shared by the five heading labels, Label2, Label3, Label4, Label5 and Label13, which differ only
// in colour.
constexpr unsigned kHeadingStyle = Bold | Italic | Underline;
// Used by Label9 and Label10, whose texts are the rules' design captions.
constexpr Font kCaption = {"Times New Roman", 13, Bold, black};
// For the two lines of the note beside the arrow, Label6 and Label7.
constexpr Font kSampleNote = {"Times New Roman", 11, Bold | Italic, maroon};
// For the four Save and New buttons.
constexpr Font kFieldButton = {"Times New Roman", 12, Bold, black};

// clang-format off
const StatusPanel kPanels[] = {
    {.text = "Demonstration program ", .flags = AlignCenter},
};
// clang-format on

// clang-format off
// The fields' rules; their design captions are the caption labels' texts below.
constexpr const calculations::FieldRule *kRules = calculations::kConductivityAfterFields;

// Row names are the keys the rest of the file uses: the FieldRows use Edit1, Edit4, Label9 and
// Label10, kClicks uses six button names, and the constructor fetches BitBtn1 and Edit6, so
// renaming a row means renaming it there too. Label9 shows kRules[1] and Label10 shows kRules[0],
// the same indices that kChloride and kPh pair with those captions. The µ label has no name, so
// nothing can fetch it.
const ControlRow kControls[] = {
    {.kind = Kind::Label, .name = "Label2", .rect = {25, 6, 333, 18},
     .text = "Calculation of the Conductivity drum water of boiler  ",
     .font = {"Times New Roman", 15, kHeadingStyle, navy}},
    {.kind = Kind::Label, .name = "Label3", .rect = {51, 26, 70, 18}, .text = "from data  ",
     .font = {"Times New Roman", 15, kHeadingStyle, blue}},
    {.kind = Kind::Picture, .name = "Image2", .rect = {124, 78, 63, 33},
     .picture = ":/pictures/tag_ph_63x33.svg"},
    {.kind = Kind::RoundShape, .name = "Shape1", .rect = {102, 115, 264, 71}, .fill = purple},
    {.kind = Kind::Picture, .name = "Image4", .rect = {239, 80, 72, 29},
     .picture = ":/pictures/tag_cl_72x29.svg"},
    {.kind = Kind::RoundShape, .name = "Shape2", .rect = {27, 244, 385, 58},
     .fill = rgb(64, 128, 128)},
    {.kind = Kind::Label, .name = "Label9", .rect = {241, 192, 65, 15},
     .text = kRules[1].designCaption, .font = kCaption},
    {.kind = Kind::Label, .name = "Label10", .rect = {122, 192, 35, 15},
     .text = kRules[0].designCaption, .font = kCaption},
    {.kind = Kind::Label, .name = "Label11", .rect = {370, 269, 26, 15}, .text = "S/cm",
     .font = {"Times New Roman", 12, Bold, aqua}, .flags = Transparent},
    // The micro sign was a Symbol-font "m"; as a real µ it reads the same in any font.
    {.kind = Kind::Label, .rect = {360, 269, 7, 16}, .text = "µ",
     .font = {"Times New Roman", 13, 0, aqua}, .flags = Transparent | AlignCenter},
    {.kind = Kind::Label, .name = "Label12", .rect = {314, 134, 21, 15}, .text = "ppb",
     .font = {"Times New Roman", 13, 0, lime}, .flags = Transparent},
    {.kind = Kind::Label, .name = "Label13", .rect = {230, 26, 89, 18}, .text = "after H - filter",
     .font = {"Times New Roman", 15, kHeadingStyle, red}},
    {.kind = Kind::RaisedBox, .name = "Bevel2", .rect = {19, 4, 353, 46}},
    {.kind = Kind::LoweredBox, .name = "Bevel3", .rect = {13, 0, 365, 58}},
    {.kind = Kind::Label, .name = "Label4", .rect = {122, 26, 12, 18}, .text = "of",
     .font = {"Times New Roman", 15, kHeadingStyle, blue}},
    {.kind = Kind::Label, .name = "Label5", .rect = {147, 26, 54, 18}, .text = "Chloride",
     .font = {"Times New Roman", 15, kHeadingStyle, blue}},
    {.kind = Kind::Picture, .name = "Image1", .rect = {38, 128, 33, 14},
     .picture = ":/pictures/arrow.svg"},
    {.kind = Kind::Label, .name = "Label6", .rect = {19, 147, 66, 14}, .text = "pH of sample ",
     .font = kSampleNote},
    {.kind = Kind::Label, .name = "Label7", .rect = {19, 160, 64, 14}, .text = "after H - filter",
     .font = kSampleNote},
    {.kind = Kind::Label, .name = "Label8", .rect = {387, 64, 47, 16}, .text = "t = 25 C",
     .font = {"Arial", 13, Bold | Underline, red}},
    {.kind = Kind::Edit, .name = "Edit1", .rect = {122, 128, 64, 24},
     .accessibleName = "pH of the sample after the H-filter"},
    {.kind = Kind::Edit, .name = "Edit4", .rect = {238, 128, 65, 24},
     .accessibleName = "Chloride in ppb"},
    {.kind = Kind::PushButton, .name = "Button1", .rect = {122, 154, 32, 20}, .text = "Save",
     .font = kFieldButton, .accessibleName = "Save pH"},
    {.kind = Kind::PushButton, .name = "Button2", .rect = {154, 154, 32, 20}, .text = "New",
     .font = kFieldButton, .accessibleName = "New pH"},
    {.kind = Kind::PushButton, .name = "Button7", .rect = {237, 154, 33, 20}, .text = "Save",
     .font = kFieldButton, .accessibleName = "Save chloride"},
    {.kind = Kind::PushButton, .name = "Button8", .rect = {270, 154, 33, 20}, .text = "New",
     .font = kFieldButton, .accessibleName = "New chloride"},
    {.kind = Kind::GlyphButton, .name = "BitBtn1", .rect = {51, 257, 174, 33}, .text = "Run",
     .font = {"Verdana", 19, Bold, green}},
    {.kind = Kind::Edit, .name = "Edit6", .rect = {250, 261, 96, 24},
     .accessibleName = "Result, conductivity in microsiemens per centimetre"},
    {.kind = Kind::GlyphButton, .name = "BitBtn2", .rect = {390, 2, 59, 51}, .text = "Help",
     .font = {"Times New Roman", 15, Bold, navy}, .picture = ":/pictures/glyph_question.svg"},
    {.kind = Kind::CancelButton, .name = "BitBtn3", .rect = {158, 312, 143, 39},
     .font = {"Arial", 13, Bold, red}},
    {.kind = Kind::StatusBar, .name = "StatusBar1", .rect = {0, 372, 449, 23}, .panels = kPanels},
};
// clang-format on

core::TConductivityAfterState &State = calculators::ConductivityAfterState;

// The rules are the calculator's fields in calculations: the command line reads typed text by
// the same rows.

const FieldRow kPh = {
    .rule = &kRules[0],
    .edit = "Edit1",
    .caption = "Label10",
    .record = {.value = &State.pH, .hydrogen = &State.hydrogen, .hydroxide = &State.hydroxide},
};
// The pH row fills three State slots (value, hydrogen and hydroxide), while this row fills two:
// the ppb value and its molar form. Each kRules index must stay matched to the caption label whose
// text came from the same rule.
const FieldRow kChloride = {
    .rule = &kRules[1],
    .edit = "Edit4",
    .caption = "Label9",
    .record = {.value = &State.chloridePpb, .molar = &State.chlorideMolar},
};

// ConnectClicks in the constructor binds each name to its member on this form; BitBtn3, the Cancel
// row, has no entry here.
const Click<TConductivity_after> kClicks[] = {
    {"Button1", &TConductivity_after::Button1Click},
    {"Button2", &TConductivity_after::Button2Click},
    {"Button7", &TConductivity_after::Button7Click},
    {"Button8", &TConductivity_after::Button8Click},
    {"BitBtn1", &TConductivity_after::BitBtn1Click},
    {"BitBtn2", &TConductivity_after::BitBtn2Click},
};

// Right of Cancel, under the result.
const calculators::ChooserPlace kChooser = {.rect = {308, 308, 136, 48}};

} // namespace

// Passes the same tables the constructor builds from, so what is loaded ahead matches what the
// form shows.
void TConductivity_after::Preload()
{
    controls::Preload(kForm, kControls);
}

// The Form base is built first, so the named controls exist before pH_, chloride_ and the
// control<>() lookups look for them; the members follow the header's declaration order.
TConductivity_after::TConductivity_after(QWidget *owner)
    : Form(kForm, kControls, owner), pH_(*this, kPh), chloride_(*this, kChloride),
      BitBtn1(control<QAbstractButton>("BitBtn1")), Edit6(control<QLineEdit>("Edit6"))
{
    ConnectClicks(this, kClicks);
    // kChooser starts at x 308, seven pixels past Cancel's right edge at 158 + 143 = 301, and ends
    // at 444, inside the width of 449. Its bottom at 308 + 48 = 356 stays above the status bar at
    // 372.
    calculators::AttachPointChooser(*this, kChooser);
}

// Each Save and New pair only forwards to its field; what saving or renewing does lives in
// MeasuredField.
void TConductivity_after::Button1Click()
{
    pH_.Save();
}
void TConductivity_after::Button2Click()
{
    pH_.New();
}
void TConductivity_after::Button7Click()
{
    chloride_.Save();
}
void TConductivity_after::Button8Click()
{
    chloride_.New();
}

void TConductivity_after::BitBtn1Click()
{
    // The entry is opened before the calculation and closed after it, with both fields passed as
    // they stand when Run is pressed.
    journal::Entry entry = calculators::BeginRun("conductivity-after", {&pH_, &chloride_});
    // ConductivityAfter reads the shared State that the fields' records point into, and EndRun
    // receives the Run button together with the result box.
    calculators::EndRun(entry, calculations::ConductivityAfter(State), Edit6, BitBtn1);
}

void TConductivity_after::BitBtn2Click()
{
    // The same help window that the pH-after form opens.
    ShowModalWindow(Help_after, this);
}
