/*
 * Builds the conductivity-before calculator window from a layout and a table of control rows. It
 * ties four input fields, pH, ammonia, sodium and chloride, to
 * calculators::ConductivityBeforeState through FieldRows that carry their calculations rules. Each
 * field's Save and New buttons go to that field's object. Run starts a journal entry over the four
 * fields, computes calculations::ConductivityBefore from the state, and hands the answer to EndRun
 * with the result box and the Run button.
 */
#include "calculators/Unit3.h"

#include "calculations/calculation.h"
#include "calculators/calculator_state.h"
#include "calculators/point_chooser.h"
#include "calculators/run_answer.h"
#include "calculators/run_journal.h"
#include "controls/handler.h"
#include "controls/preload.h"

#include <QAbstractButton>
#include <QLineEdit>

using namespace controls;
using namespace controls::colours;
using calculators::FieldRow;

// This file only defines the pointer, as null.
TConductivity_before *Conductivity_before = nullptr;

namespace {

// Unlike the other calculators, this window is never scaled to the screen's text size.
const FormLayout kForm = {
    .caption = "              Conductivity before H - filter",
    .position = {159, 67},
    .clientSize = {449, 386},
    .frame = Frame::FixedDialog,
    .baseFont = {"System", 13, Bold, black},
};

// Shared by the two heading labels.
constexpr Font kHeading = {"Times New Roman", 19, Bold | Italic | Underline, navy};
// For the three "ppb" unit labels.
constexpr Font kUnit = {"Times New Roman", 16, 0, lime};
// For the four field captions, whose texts are the rules' design captions.
constexpr Font kCaption = {"Times New Roman", 16, Bold, black};
// For each of the eight Save and New buttons.
constexpr Font kFieldButton = {"Times New Roman", 15, Bold, black};

// clang-format off
// The fields' rules; their design captions are the caption labels' texts below.
constexpr const calculations::FieldRule *kRules = calculations::kConductivityBeforeFields;

// Controls are found by name: the FieldRows, kClicks and the constructor's lookups use these
// names, so a renamed row must be renamed there too. Label10, Label7, Label8 and Label9 take
// kRules[0] to kRules[3], matching the edits' left-to-right order of pH, ammonia, sodium and
// chloride.
const ControlRow kControls[] = {
    {.kind = Kind::Label, .name = "Label1", .rect = {30, 64, 393, 19},
     .text = "Please, input data to account and then press button \"Run\"",
     .font = {"Times New Roman", 16, Bold | Italic, maroon}},
    {.kind = Kind::Label, .name = "Label2", .rect = {12, 8, 428, 22},
     .text = "Calculation of the Conductivity drum water of boiler  ", .font = kHeading},
    {.kind = Kind::Label, .name = "Label3", .rect = {38, 34, 88, 22}, .text = "from data  ",
     .font = kHeading},
    // The formula is wider than its control on purpose: the clip hides its last term.
    {.kind = Kind::Picture, .name = "Image1", .rect = {148, 32, 201, 33},
     .picture = ":/pictures/formula.svg"},
    {.kind = Kind::Picture, .name = "Image2", .rect = {24, 102, 57, 25},
     .picture = ":/pictures/tag_ph_57x25.svg"},
    {.kind = Kind::RoundShape, .name = "Shape1", .rect = {6, 144, 437, 89},
     .fill = rgb(0, 128, 192)},
    {.kind = Kind::Picture, .name = "Image3", .rect = {230, 102, 65, 25},
     .picture = ":/pictures/tag_na_65x25.svg"},
    {.kind = Kind::Picture, .name = "Image4", .rect = {344, 102, 57, 25},
     .picture = ":/pictures/tag_cl_57x25.svg"},
    {.kind = Kind::Picture, .name = "Image5", .rect = {126, 102, 57, 25},
     .picture = ":/pictures/tag_nh4_57x25.svg"},
    {.kind = Kind::RoundShape, .name = "Shape2", .rect = {6, 264, 435, 73},
     .fill = rgb(64, 128, 128)},
    {.kind = Kind::Label, .name = "Label4", .rect = {416, 164, 24, 19}, .text = "ppb",
     .font = kUnit, .flags = Transparent},
    {.kind = Kind::Label, .name = "Label5", .rect = {306, 164, 24, 19}, .text = "ppb",
     .font = kUnit, .flags = Transparent},
    {.kind = Kind::Label, .name = "Label6", .rect = {194, 164, 24, 19}, .text = "ppb",
     .font = kUnit, .flags = Transparent},
    {.kind = Kind::Label, .name = "Label7", .rect = {112, 236, 88, 19},
     .text = kRules[1].designCaption, .font = kCaption},
    {.kind = Kind::Label, .name = "Label8", .rect = {224, 236, 74, 19},
     .text = kRules[2].designCaption, .font = kCaption},
    {.kind = Kind::Label, .name = "Label9", .rect = {332, 234, 78, 19},
     .text = kRules[3].designCaption, .font = kCaption},
    {.kind = Kind::Label, .name = "Label10", .rect = {22, 236, 45, 19},
     .text = kRules[0].designCaption, .font = kCaption},
    {.kind = Kind::Label, .name = "Label11", .rect = {366, 288, 31, 17}, .text = "S/cm",
     .font = {"Times New Roman", 15, Bold, aqua}, .flags = Transparent},
    // The micro sign was a Symbol-font "m"; as a real µ it reads the same in any font.
    {.kind = Kind::Label, .rect = {356, 288, 9, 20}, .text = "µ",
     .font = {"Times New Roman", 16, 0, aqua}, .flags = Transparent | AlignCenter},
    {.kind = Kind::LoweredBox, .name = "Bevel1", .rect = {6, 92, 435, 45}},
    {.kind = Kind::LoweredBox, .name = "Bevel2", .rect = {10, 344, 239, 37}},
    {.kind = Kind::Edit, .name = "Edit1", .rect = {14, 160, 81, 24}, .accessibleName = "pH"},
    {.kind = Kind::Edit, .name = "Edit2", .rect = {110, 160, 81, 24},
     .accessibleName = "Ammonia in ppb"},
    {.kind = Kind::Edit, .name = "Edit3", .rect = {222, 160, 81, 24},
     .accessibleName = "Sodium in ppb"},
    {.kind = Kind::Edit, .name = "Edit4", .rect = {332, 160, 81, 24},
     .accessibleName = "Chloride in ppb"},
    {.kind = Kind::PushButton, .name = "Button1", .rect = {14, 186, 41, 25}, .text = "Save",
     .font = kFieldButton, .accessibleName = "Save pH"},
    {.kind = Kind::PushButton, .name = "Button2", .rect = {56, 186, 41, 25}, .text = "New",
     .font = kFieldButton, .accessibleName = "New pH"},
    {.kind = Kind::PushButton, .name = "Button3", .rect = {110, 186, 41, 25}, .text = "Save",
     .font = kFieldButton, .accessibleName = "Save ammonia"},
    {.kind = Kind::PushButton, .name = "Button4", .rect = {152, 186, 41, 25}, .text = "New",
     .font = kFieldButton, .accessibleName = "New ammonia"},
    {.kind = Kind::PushButton, .name = "Button5", .rect = {222, 186, 41, 25}, .text = "Save",
     .font = kFieldButton, .accessibleName = "Save sodium"},
    {.kind = Kind::PushButton, .name = "Button6", .rect = {264, 186, 41, 25}, .text = "New",
     .font = kFieldButton, .accessibleName = "New sodium"},
    {.kind = Kind::PushButton, .name = "Button7", .rect = {332, 186, 41, 25}, .text = "Save",
     .font = kFieldButton, .accessibleName = "Save chloride"},
    {.kind = Kind::PushButton, .name = "Button8", .rect = {374, 186, 41, 25}, .text = "New",
     .font = kFieldButton, .accessibleName = "New chloride"},
    {.kind = Kind::GlyphButton, .name = "BitBtn1", .rect = {36, 278, 167, 41}, .text = "Run",
     .font = {"Verdana", 24, Bold, green}},
    {.kind = Kind::Edit, .name = "Edit6", .rect = {228, 286, 115, 27},
     .font = {"Arial", 16, Bold, black},
     .accessibleName = "Result, conductivity in microsiemens per centimetre"},
    {.kind = Kind::CloseButton, .name = "BitBtn2", .rect = {268, 344, 171, 39},
     .font = {"System", 13, Bold, rgb(215, 70, 0)}},
};
// clang-format on

core::TConductivityBeforeState &State = calculators::ConductivityBeforeState;

// The rules are the calculator's fields in calculations: the command line reads typed text by
// the same rows.

const FieldRow kPh = {
    .rule = &kRules[0],
    .edit = "Edit1",
    .caption = "Label10",
    .record = {.value = &State.pH, .hydrogen = &State.hydrogen, .hydroxide = &State.hydroxide},
};
// Only value and molar are given, so nothing this field saves can reach the pH slots of State.
const FieldRow kAmmonia = {
    .rule = &kRules[1],
    .edit = "Edit2",
    .caption = "Label7",
    .record = {.value = &State.ammoniaPpb, .molar = &State.ammoniaMolar},
};
// Sodium, built like ammonia, on Edit3 and Label8.
const FieldRow kSodium = {
    .rule = &kRules[2],
    .edit = "Edit3",
    .caption = "Label8",
    .record = {.value = &State.sodiumPpb, .molar = &State.sodiumMolar},
};
// Chloride, built like ammonia, on Edit4 and Label9.
const FieldRow kChloride = {
    .rule = &kRules[3],
    .edit = "Edit4",
    .caption = "Label9",
    .record = {.value = &State.chloridePpb, .molar = &State.chlorideMolar},
};

// Buttons come in pairs per field, the odd one Save and the even one New, in the fields' order;
// BitBtn1 is Run.
const Click<TConductivity_before> kClicks[] = {
    {"Button1", &TConductivity_before::Button1Click},
    {"Button2", &TConductivity_before::Button2Click},
    {"Button3", &TConductivity_before::Button3Click},
    {"Button4", &TConductivity_before::Button4Click},
    {"Button5", &TConductivity_before::Button5Click},
    {"Button6", &TConductivity_before::Button6Click},
    {"Button7", &TConductivity_before::Button7Click},
    {"Button8", &TConductivity_before::Button8Click},
    {"BitBtn1", &TConductivity_before::BitBtn1Click},
};

// Nothing near Run is free: the only free face is right of the formulas, above the inputs.
const calculators::ChooserPlace kChooser = {.rect = {352, 33, 92, 30}};

} // namespace

// Loads ahead of the first opening, from the same rows the constructor builds from.
void TConductivity_before::Preload()
{
    controls::Preload(kForm, kControls);
}

// The Form base is built first from kControls, so the four fields and the BitBtn1 and Edit6
// lookups find controls that already exist.
TConductivity_before::TConductivity_before(QWidget *owner)
    : Form(kForm, kControls, owner), pH_(*this, kPh), ammonia_(*this, kAmmonia),
      sodium_(*this, kSodium), chloride_(*this, kChloride),
      BitBtn1(control<QAbstractButton>("BitBtn1")), Edit6(control<QLineEdit>("Edit6"))
{
    // Connects each kClicks button name to its method on this window.
    ConnectClicks(this, kClicks);
    // Places the point chooser in the free face kChooser names.
    calculators::AttachPointChooser(*this, kChooser);
}

// kPh pairs Edit1 with the pH rule and records into State.pH, State.hydrogen and State.hydroxide.
void TConductivity_before::Button1Click()
{
    pH_.Save();
}
// New takes the rule's reset value with no range test, so pH may stand at 0, below its low limit.
void TConductivity_before::Button2Click()
{
    pH_.New();
}
// Ammonia's pair, on Edit2, works as pH's does with its own rule.
void TConductivity_before::Button3Click()
{
    ammonia_.Save();
}
void TConductivity_before::Button4Click()
{
    ammonia_.New();
}
void TConductivity_before::Button5Click()
{
    sodium_.Save();
}
void TConductivity_before::Button6Click()
{
    sodium_.New();
}
void TConductivity_before::Button7Click()
{
    chloride_.Save();
}
void TConductivity_before::Button8Click()
{
    chloride_.New();
}

// Run: the four fields go to BeginRun in window order, and the answer is computed from State.
void TConductivity_before::BitBtn1Click()
{
    // "conductivity-before" names this calculator in the journal entry.
    journal::Entry entry =
        calculators::BeginRun("conductivity-before", {&pH_, &ammonia_, &sodium_, &chloride_});
    // EndRun gets the entry, the answer, the result box Edit6 and the Run button.
    calculators::EndRun(entry, calculations::ConductivityBefore(State), Edit6, BitBtn1);
}
