/*
 * Builds a fixed dialog that computes the pH of drum water before the H-filter from its ammonia
 * content, with a clock in the status bar. One MeasuredField binds the ammonia box, its caption
 * and two slots of the shared PhBeforeState. Run opens a journal entry and calls
 * calculations::PhBefore with the step budget given at construction and a callback that writes
 * each iterate of H into Label3. It then hands the result to EndRun. A one-second timer, started
 * in the constructor, rewrites the clock panel on each tick.
 */
#include "calculators/Unit5.h"

#include "calculations/calculation.h"
#include "calculators/Unit10.h"
#include "calculators/calculator_state.h"
#include "calculators/point_chooser.h"
#include "calculators/run_answer.h"
#include "calculators/run_journal.h"
#include "controls/clock_text.h"
#include "controls/handler.h"
#include "controls/label.h"
#include "controls/modal.h"
#include "controls/preload.h"
#include "controls/status_bar.h"
#include "core/number_text.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTime>
#include <QTimer>

using namespace controls;
using namespace controls::colours;

// Starts null; nothing in this file assigns it.
TpH_before *pH_before = nullptr;

namespace {

// The status bar's top of 369 plus its height of 27 gives the client height of 396.
const FormLayout kForm = {
    .caption = "                   pH  before  H  -  filter",
    .position = {161, 66},
    .clientSize = {451, 396},
    .frame = Frame::FixedDialog,
};

// Shared by Label1, Label2, Label3 and Label4; Label13 repeats the same style in red.
constexpr Font kHeading = {"Times New Roman", 15, Bold | Italic | Underline, navy};
// For the ammonia field's Save and New buttons.
constexpr Font kButton = {"Times New Roman", 12, Bold, black};

// clang-format off
const StatusPanel kPanels[] = {
    {.width = 50},
    {.width = 50},
    {.width = 50, .flags = AlignCenter}, // the clock
};
// clang-format on

// clang-format off
// The fields' rules; their design captions are the caption labels' texts below.
constexpr const calculations::FieldRule *kRules = calculations::kPhBeforeFields;

// Label3 is the row that Run rewrites: its text "from data  " shows only until the first iterate
// replaces it, and nothing here sets it back. Label4 spans x 90 to 102, inside Label3's span of 70
// to 140. Label9 shows kRules[0], the rule that kAmmonia pairs with that caption.
const ControlRow kControls[] = {
    {.kind = Kind::Label, .name = "Label2", .rect = {38, 13, 115, 18},
     .text = "Calculation of the ", .font = kHeading},
    {.kind = Kind::Label, .name = "Label3", .rect = {70, 32, 70, 18}, .text = "from data  ",
     .font = kHeading},
    {.kind = Kind::RoundShape, .name = "Shape1", .rect = {96, 115, 167, 71},
     .fill = rgb(128, 0, 64)},
    {.kind = Kind::Picture, .name = "Image4", .rect = {133, 82, 70, 29},
     .picture = ":/pictures/tag_nh4_70x29.svg"},
    {.kind = Kind::RoundShape, .name = "Shape2", .rect = {33, 220, 385, 67},
     .fill = rgb(64, 128, 128)},
    {.kind = Kind::Label, .name = "Label9", .rect = {126, 192, 69, 15},
     .text = kRules[0].designCaption, .font = {"Times New Roman", 13, Bold, black}},
    {.kind = Kind::Label, .name = "Label11", .rect = {366, 243, 15, 15}, .text = "pH",
     .font = {"Times New Roman", 13, Bold, aqua}, .flags = Transparent},
    {.kind = Kind::Label, .name = "Label12", .rect = {218, 134, 21, 15}, .text = "ppb",
     .font = {"Times New Roman", 13, 0, lime}, .flags = Transparent},
    {.kind = Kind::Label, .name = "Label13", .rect = {230, 32, 91, 18},
     .text = "befor H - filter", .font = {"Times New Roman", 15, Bold | Italic | Underline, red}},
    {.kind = Kind::RaisedBox, .name = "Bevel2", .rect = {384, 60, 61, 27}},
    {.kind = Kind::RaisedBox, .name = "Bevel3", .rect = {32, 6, 346, 46}},
    // Opaque and after Label3: it hides part of the iterate written there, as it always has.
    {.kind = Kind::Label, .name = "Label4", .rect = {90, 32, 12, 18}, .text = "of",
     .font = kHeading},
    {.kind = Kind::Label, .name = "Label8", .rect = {392, 65, 47, 16}, .text = "t = 25 C",
     .font = {"Arial", 13, Bold | Underline, red}},
    {.kind = Kind::Label, .name = "Label1", .rect = {198, 13, 175, 18},
     .text = "in the drum water of boiler  ", .font = kHeading},
    {.kind = Kind::Label, .name = "Label14", .rect = {164, 13, 22, 19}, .text = "pH",
     .font = {"Times New Roman", 17, Bold | Underline, red}, .flags = AlignRight},
    {.kind = Kind::Label, .name = "Label5", .rect = {147, 32, 62, 17}, .text = "Ammonia",
     .font = {"Times New Roman", 15, Bold, blue}},
    {.kind = Kind::LoweredBox, .name = "Bevel1", .rect = {26, 0, 359, 58}},
    {.kind = Kind::Edit, .name = "Edit4", .rect = {130, 128, 64, 24},
     .accessibleName = "Ammonia in ppb"},
    {.kind = Kind::PushButton, .name = "Button7", .rect = {128, 154, 33, 20}, .text = "Save",
     .font = kButton, .accessibleName = "Save ammonia"},
    {.kind = Kind::PushButton, .name = "Button8", .rect = {162, 154, 32, 20}, .text = "New",
     .font = kButton, .accessibleName = "New ammonia"},
    {.kind = Kind::GlyphButton, .name = "BitBtn1", .rect = {55, 229, 174, 42}, .text = "Run",
     .font = {"Verdana", 19, Bold, green}},
    {.kind = Kind::Edit, .name = "Edit6", .rect = {252, 235, 96, 27},
     .font = {"Arial", 16, Bold, black}, .accessibleName = "Result, pH"},
    {.kind = Kind::GlyphButton, .name = "BitBtn2", .rect = {387, 4, 59, 54}, .text = "Help",
     .font = {"Times New Roman", 15, Bold, navy}, .picture = ":/pictures/glyph_question.svg"},
    {.kind = Kind::StatusBar, .name = "StatusBar1", .rect = {0, 369, 451, 27}, .panels = kPanels},
    {.kind = Kind::CancelButton, .name = "BitBtn3", .rect = {180, 316, 101, 37},
     .font = {"Arial", 16, Bold, red}},
};
// clang-format on

core::TPhBeforeState &State = calculators::PhBeforeState;

// The rule is the calculator's field in calculations: the command line reads typed text by the
// same row.
const calculators::FieldRow kAmmonia = {
    .rule = &kRules[0],
    .edit = "Edit4",
    .caption = "Label9",
    .record = {.value = &State.ammoniaPpb, .molar = &State.ammoniaMolar},
};

// Four entries for four buttons; the Cancel row has none.
const Click<TpH_before> kClicks[] = {
    {"Button7", &TpH_before::Button7Click},
    {"Button8", &TpH_before::Button8Click},
    {"BitBtn1", &TpH_before::BitBtn1Click},
    {"BitBtn2", &TpH_before::BitBtn2Click},
};

// Right of Cancel, under the result.
const calculators::ChooserPlace kChooser = {.rect = {290, 306, 150, 48}};

} // namespace

// Uses the same tables as the constructor, so what is loaded ahead matches the window.
void TpH_before::Preload()
{
    controls::Preload(kForm, kControls);
}

// stepBudget_ is kept and passed to every Run. Timer1 has this form as its Qt parent, so it is
// deleted with the form.
TpH_before::TpH_before(QWidget *owner, long stepBudget)
    : Form(kForm, kControls, owner), ammonia_(*this, kAmmonia), stepBudget_(stepBudget),
      Label3(control<Label>("Label3")), BitBtn1(control<QAbstractButton>("BitBtn1")),
      Edit6(control<QLineEdit>("Edit6")), StatusBar1(control<StatusBar>("StatusBar1")),
      Timer1(new QTimer(this))
{
    ConnectClicks(this, kClicks);
    // kChooser starts at x 290, nine pixels past Cancel's right edge at 180 + 101 = 281. Its
    // bottom at 306 + 48 = 354 clears the status bar at 369.
    calculators::AttachPointChooser(*this, kChooser);

    // The name lets QObject::findChild reach the timer.
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TpH_before::Timer1Timer);
    // Ticks every 1000 ms from construction on, so the clock panel gets its first time only about
    // one second after the form is built.
    Timer1->start();
}

// Save and New only forward to the ammonia field.
void TpH_before::Button7Click()
{
    ammonia_.Save();
}

void TpH_before::Button8Click()
{
    ammonia_.New();
}

void TpH_before::BitBtn1Click()
{
    // Opened before the solver runs, so the entry and EndRun bracket the whole calculation.
    journal::Entry entry = calculators::BeginRun("ph-before", {&ammonia_});
    // Every iterate is written, but the window repaints only after the solver returns: the label
    // ends showing the last one. The solver writes the pH into the record.
    const calculations::Calculated run = calculations::PhBefore(
        State,
        [this](core::extended h) {
            // FormatFixed turns each iterate into text, which replaces Label3's design caption.
            Label3->setCaption(QStringLiteral("H = ") +
                               QString::fromStdString(core::FormatFixed(h, 2, 5)));
        },
        stepBudget_);
    // EndRun gets the solver's result together with the result box and the Run button.
    calculators::EndRun(entry, run, Edit6, BitBtn1);
}

void TpH_before::BitBtn2Click()
{
    // Opens Help_pH_before, not the Help_after window that the after-filter forms use.
    ShowModalWindow(Help_pH_before, this);
}

void TpH_before::Timer1Timer()
{
    // Panel 2 is the third entry of kPanels, the one marked as the clock; the time is formatted in
    // the form's locale.
    StatusBar1->setPanelText(2, LongTimeText(locale(), QTime::currentTime()));
}
