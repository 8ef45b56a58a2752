/*
 * Builds a fixed dialog that computes the pH of the sample after the H-filter from its
 * conductivity K and its chloride content. Two MeasuredField members bind the K and chloride
 * boxes, their captions and slots of the shared PhAfterState; Save and New only forward to them.
 * Run first fills an empty K box with the pure-water value and opens a journal entry. It then
 * calls calculations::PhAfter with the step budget and a callback that announces each chloride cut
 * and writes it back through the chloride field. Finally it hands the result to EndRun.
 */
#include "calculators/Unit6.h"

#include "calculations/calculation.h"
#include "calculators/Unit9.h"
#include "calculators/calculator_state.h"
#include "calculators/point_chooser.h"
#include "calculators/run_answer.h"
#include "calculators/run_journal.h"
#include "controls/handler.h"
#include "controls/label.h"
#include "controls/message.h"
#include "controls/modal.h"
#include "controls/preload.h"

#include <QAbstractButton>
#include <QLineEdit>

using namespace controls;
using namespace controls::colours;

// Starts null; nothing in this file assigns it.
TpH_after *pH_after = nullptr;

namespace {

// The status bar's top of 369 plus its height of 26 gives the client height of 395.
const FormLayout kForm = {
    .caption = "               pH   after   H  -  filter",
    .position = {161, 66},
    .clientSize = {449, 395},
    .frame = Frame::FixedDialog,
};

// Shared by Label1, Label2, Label3 and Label4.
constexpr Font kHeading = {"Times New Roman", 15, Bold | Italic | Underline, navy};
// For Label5 and Label15, the two subject parts of the heading.
constexpr Font kSubject = {"Times New Roman", 15, Bold, blue};
// For Label9 and Label10, whose texts are the rules' design captions.
constexpr Font kCaption = {"Times New Roman", 13, Bold, black};
// For Label6, Label16 and Label7. They stand out of order in the table, but their tops at y 141,
// 154 and 166 read as one note from top to bottom.
constexpr Font kSample = {"Times New Roman", 11, Bold | Italic, maroon};
// For the four Save and New buttons.
constexpr Font kButton = {"Times New Roman", 12, Bold, black};

// clang-format off
// The fields' rules; their design captions are the caption labels' texts below.
constexpr const calculations::FieldRule *kRules = calculations::kPhAfterFields;

// Row names are the keys used below: the FieldRows take Edit1, Edit4, Label9 and Label10, kClicks
// takes six button names, and the constructor fetches Edit1, BitBtn1 and Edit6. Label10 shows
// kRules[0] for K and Label9 shows kRules[1] for chloride, matching the rows below. The status bar
// row has no panels.
const ControlRow kControls[] = {
    {.kind = Kind::Label, .name = "Label2", .rect = {25, 13, 115, 18},
     .text = "Calculation of the ", .font = kHeading},
    {.kind = Kind::Label, .name = "Label3", .rect = {19, 32, 70, 18}, .text = "from data  ",
     .font = kHeading},
    {.kind = Kind::RoundShape, .name = "Shape1", .rect = {96, 115, 263, 71},
     .fill = rgb(128, 0, 64)},
    {.kind = Kind::Picture, .name = "Image4", .rect = {241, 84, 62, 29},
     .picture = ":/pictures/tag_cl_62x29.svg"},
    {.kind = Kind::RoundShape, .name = "Shape2", .rect = {27, 230, 385, 72},
     .fill = rgb(64, 128, 128)},
    {.kind = Kind::Label, .name = "Label9", .rect = {241, 192, 65, 15},
     .text = kRules[1].designCaption, .font = kCaption},
    {.kind = Kind::Label, .name = "Label10", .rect = {122, 192, 29, 15},
     .text = kRules[0].designCaption, .font = kCaption},
    {.kind = Kind::Label, .name = "Label11", .rect = {366, 261, 15, 15}, .text = "pH",
     .font = {"Times New Roman", 13, Bold, aqua}, .flags = Transparent},
    {.kind = Kind::Label, .name = "Label12", .rect = {314, 134, 21, 15}, .text = "ppb",
     .font = {"Times New Roman", 13, 0, lime}, .flags = Transparent},
    {.kind = Kind::Label, .name = "Label13", .rect = {294, 32, 89, 18},
     .text = "after H - filter", .font = {"Times New Roman", 15, Bold | Italic | Underline, red}},
    {.kind = Kind::RaisedBox, .name = "Bevel2", .rect = {382, 69, 58, 26}},
    {.kind = Kind::RaisedBox, .name = "Bevel3", .rect = {13, 6, 372, 52}},
    {.kind = Kind::Label, .name = "Label4", .rect = {90, 32, 12, 18}, .text = "of",
     .font = kHeading},
    {.kind = Kind::Picture, .name = "Image1", .rect = {38, 128, 33, 14},
     .picture = ":/pictures/arrow.svg"},
    {.kind = Kind::Label, .name = "Label6", .rect = {13, 141, 61, 14}, .text = "Conductivity ",
     .font = kSample},
    {.kind = Kind::Label, .name = "Label7", .rect = {13, 166, 64, 14}, .text = "after H - filter",
     .font = kSample},
    {.kind = Kind::Label, .name = "Label8", .rect = {388, 75, 47, 16}, .text = "t = 25 C",
     .font = {"Arial", 13, Bold | Underline, red}},
    {.kind = Kind::Label, .name = "Label1", .rect = {185, 13, 175, 18},
     .text = "in the drum water of boiler  ", .font = kHeading},
    {.kind = Kind::Label, .name = "Label14", .rect = {152, 13, 22, 19}, .text = "pH",
     .font = {"Times New Roman", 17, Bold | Underline, red}, .flags = AlignRight},
    {.kind = Kind::Label, .name = "Label5", .rect = {115, 32, 57, 17}, .text = "Chloride",
     .font = kSubject},
    {.kind = Kind::Label, .name = "Label15", .rect = {179, 32, 110, 17},
     .text = "and Conductivity", .font = kSubject},
    {.kind = Kind::Label, .name = "Label16", .rect = {19, 154, 45, 14}, .text = "of sample",
     .font = kSample},
    {.kind = Kind::Picture, .name = "Image2", .rect = {120, 84, 63, 26},
     .picture = ":/pictures/tag_k_63x26.svg"},
    {.kind = Kind::Edit, .name = "Edit1", .rect = {122, 128, 64, 24},
     .accessibleName = "Conductivity K in microsiemens per centimetre"},
    {.kind = Kind::Edit, .name = "Edit4", .rect = {238, 128, 65, 24},
     .accessibleName = "Chloride in ppb"},
    {.kind = Kind::PushButton, .name = "Button1", .rect = {122, 154, 32, 20}, .text = "Save",
     .font = kButton, .accessibleName = "Save K"},
    {.kind = Kind::PushButton, .name = "Button2", .rect = {154, 154, 32, 20}, .text = "New",
     .font = kButton, .accessibleName = "New K"},
    {.kind = Kind::PushButton, .name = "Button7", .rect = {237, 154, 33, 20}, .text = "Save",
     .font = kButton, .accessibleName = "Save chloride"},
    {.kind = Kind::PushButton, .name = "Button8", .rect = {270, 154, 33, 20}, .text = "New",
     .font = kButton, .accessibleName = "New chloride"},
    {.kind = Kind::GlyphButton, .name = "BitBtn1", .rect = {51, 250, 174, 40}, .text = "Run",
     .font = {"Verdana", 19, Bold, green}},
    {.kind = Kind::Edit, .name = "Edit6", .rect = {250, 256, 96, 27},
     .font = {"Arial", 16, Bold, black}, .accessibleName = "Result, pH"},
    {.kind = Kind::GlyphButton, .name = "BitBtn2", .rect = {390, 6, 59, 52}, .text = "Help",
     .font = {"Times New Roman", 15, Bold, navy}, .picture = ":/pictures/glyph_question.svg"},
    {.kind = Kind::StatusBar, .name = "StatusBar1", .rect = {0, 369, 449, 26}},
    {.kind = Kind::CancelButton, .name = "BitBtn3", .rect = {164, 320, 137, 35},
     .font = {"Arial", 16, Bold, red}},
};
// clang-format on

core::TPhAfterState &State = calculators::PhAfterState;

// The rules are the calculator's fields in calculations: the command line reads typed text by
// the same rows.

const calculators::FieldRow kConductivity = {
    .rule = &kRules[0],
    .edit = "Edit1",
    .caption = "Label10",
    .record = {.value = &State.conductivity},
};
// Unlike the K row, which binds only a value, the chloride row binds its ppb value and its molar
// form; the Reflect call in Run acts on the field built from this row.
const calculators::FieldRow kChloride = {
    .rule = &kRules[1],
    .edit = "Edit4",
    .caption = "Label9",
    .record = {.value = &State.chloridePpb, .molar = &State.chlorideMolar},
};

// Six entries; the Cancel row has none.
const Click<TpH_after> kClicks[] = {
    {"Button1", &TpH_after::Button1Click}, {"Button2", &TpH_after::Button2Click},
    {"Button7", &TpH_after::Button7Click}, {"Button8", &TpH_after::Button8Click},
    {"BitBtn1", &TpH_after::BitBtn1Click}, {"BitBtn2", &TpH_after::BitBtn2Click},
};

// Right of Cancel, under the result.
const calculators::ChooserPlace kChooser = {.rect = {308, 310, 136, 48}};

} // namespace

// Uses the same tables as the constructor.
void TpH_after::Preload()
{
    controls::Preload(kForm, kControls);
}

// Edit1 is fetched directly, beside the conductivity_ field that also uses it, because Run tests
// whether its text is empty.
TpH_after::TpH_after(QWidget *owner, long stepBudget)
    : Form(kForm, kControls, owner), conductivity_(*this, kConductivity),
      chloride_(*this, kChloride), stepBudget_(stepBudget), Edit1(control<QLineEdit>("Edit1")),
      BitBtn1(control<QAbstractButton>("BitBtn1")), Edit6(control<QLineEdit>("Edit6"))
{
    ConnectClicks(this, kClicks);
    // kChooser begins at x 308, seven pixels past Cancel's right edge at 164 + 137 = 301. Its
    // bottom at 310 + 48 = 358 stays above the status bar at 369.
    calculators::AttachPointChooser(*this, kChooser);
}

// Each Save and New pair only forwards to its field.
void TpH_after::Button1Click()
{
    conductivity_.Save();
}

void TpH_after::Button2Click()
{
    conductivity_.New();
}

void TpH_after::Button7Click()
{
    chloride_.Save();
}

void TpH_after::Button8Click()
{
    chloride_.New();
}

void TpH_after::BitBtn1Click()
{
    // Only an empty box counts: typed but unsaved text leaves the saved K in force.
    if (Edit1->text().isEmpty()) {
        // The default goes straight into State before the run begins, so PhAfter reads it. The box
        // text is a separate literal, so it matches kPureWaterK only while both are kept in step.
        State.conductivity = calculations::kPureWaterK;
        Edit1->setText(QStringLiteral("0.055"));
    }

    // Both fields are handed over after the default K is in place.
    journal::Entry entry = calculators::BeginRun("ph-after", {&conductivity_, &chloride_});
    // Each cut is told the moment the solver makes it, and kept in the chloride's box and caption.
    const calculations::Calculated run = calculations::PhAfter(
        State,
        [this](core::extended ppb) {
            ShowMessage(QString::fromUtf8(calculations::kChlorideReduced));
            chloride_.Reflect(ppb);
        },
        stepBudget_);
    // EndRun gets the result together with the result box and the Run button.
    calculators::EndRun(entry, run, Edit6, BitBtn1);
}

void TpH_after::BitBtn2Click()
{
    // Help_after is also what TConductivity_after's Help button shows.
    ShowModalWindow(Help_after, this);
}
