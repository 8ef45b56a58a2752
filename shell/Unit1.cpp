/*
 * Builds the main window from the layout tables below, wires its buttons to the calculator, About
 * and Help windows, and keeps a status bar whose first panel shows a journal notice first, else an
 * unacknowledged excursion, else the plant's name. ShowJournalNotice, ShowExcursion and
 * AcknowledgeExcursion only store text and call ShowStatus. ShowStatus alone rebuilds the panel,
 * the tooltip and the acknowledge action's visibility from the four stored strings. A one-second
 * timer rewrites the date and time panels, and the event filter on the status bar turns a left
 * click on the first panel into an acknowledgement.
 */
#include "shell/Unit1.h"

#include "calculators/Unit3.h"
#include "calculators/Unit4.h"
#include "calculators/Unit5.h"
#include "calculators/Unit6.h"
#include "calculators/point_choice.h"
#include "controls/clock_text.h"
#include "controls/handler.h"
#include "controls/modal.h"
#include "controls/status_bar.h"
#include "shell/Unit2.h"
#include "shell/Unit7.h"
#include "shell/journal_opening.h"

#include <QAbstractButton>
#include <QAction>
#include <QDateTime>
#include <QKeySequence>
#include <QMouseEvent>
#include <QTimer>

using namespace controls;
using namespace controls::colours;

// Starts null; nothing here assigns it.
TForm1 *Form1 = nullptr;

namespace {

const FormLayout kForm = {
    .caption = "       Demo-version of the programme ",
    .position = {156, 66},
    .clientSize = {453, 397},
    .frame = Frame::Sizeable,
    .icon = ":/pictures/app_icon.svg",
};

constexpr Font kTitle = {"Times New Roman", 17, Bold | Italic, maroon};
constexpr Font kHeading = {"Times New Roman", 21, Bold | Italic | Underline, red};
constexpr Font kInfoButton = {"Times New Roman", 15, Bold, navy};

// Default text of panel 0, which ShowStatus restores whenever both the journal line and the
// excursion line are empty.
constexpr const char *kPlant = "Kestrow Power Plant";
// Nothing on the window itself may say it, so the status bar's tooltip and the menu do.
constexpr const char *kJournalHint = "Journal: Ctrl+J, or right-click the window";
// Put in the tooltip only while an excursion waits, just above the journal hint.
constexpr const char *kAcknowledgeHint = "Click here or press Ctrl+K to acknowledge.";

// clang-format off
const StatusPanel kPanels[] = {
    {.text = kPlant, .width = 220, .flags = AlignCenter},
    {.text = "Date:", .width = 60, .flags = AlignRight},
    {.text = "", .width = 70},
    {.text = "", .width = 50},
};
// clang-format on

// clang-format off
const ControlRow kControls[] = {
    {.kind = Kind::Picture, .name = "Image1", .rect = {3, 0, 102, 101},
     .picture = ":/pictures/dedication.svg"},
    {.kind = Kind::LoweredBox, .name = "Bevel3", .rect = {112, 93, 335, 4}},
    {.kind = Kind::RaisedFrame, .name = "Bevel4", .rect = {288, 8, 161, 83}},
    {.kind = Kind::RoundShape, .name = "Shape1", .rect = {294, 13, 143, 70}, .fill = olive},
    {.kind = Kind::RoundShape, .name = "Shape3", .rect = {112, 6, 170, 83}, .fill = white},
    {.kind = Kind::Label, .name = "Label4", .rect = {153, 59, 81, 20}, .text = "revaluation ",
     .font = kTitle, .flags = Transparent | WordWrap},
    {.kind = Kind::Label, .name = "Label5", .rect = {117, 38, 159, 20},
     .text = " Chemical Parameters", .font = kTitle, .flags = Transparent},
    {.kind = Kind::Label, .name = "Label6", .rect = {140, 15, 120, 20}, .text = "A Drum's Water ",
     .font = kTitle, .flags = Transparent},
    {.kind = Kind::Shape, .name = "Shape2", .rect = {2, 108, 447, 261}, .fill = rgb(156, 171, 175)},
    {.kind = Kind::Picture, .name = "Image2", .rect = {19, 237, 180, 103},
     .picture = ":/pictures/power_station.svg"},
    {.kind = Kind::RaisedBox, .name = "Bevel1", .rect = {13, 230, 193, 116}},
    {.kind = Kind::PictureButton, .name = "SpeedButton1", .rect = {22, 146, 181, 33},
     .text = "before H-filter", .picture = ":/pictures/plate_before.svg",
     .accessibleName = "Conductivity before H-filter"},
    {.kind = Kind::PictureButton, .name = "SpeedButton2", .rect = {22, 185, 181, 33},
     .text = "after H-filter", .picture = ":/pictures/plate_after.svg",
     .accessibleName = "Conductivity after H-filter"},
    {.kind = Kind::PictureButton, .name = "SpeedButton3", .rect = {240, 148, 178, 33},
     .text = "before H-filter", .picture = ":/pictures/plate_before.svg",
     .accessibleName = "pH before H-filter"},
    {.kind = Kind::PictureButton, .name = "SpeedButton4", .rect = {240, 185, 177, 33},
     .text = "after H-filter", .picture = ":/pictures/plate_after.svg",
     .accessibleName = "pH after H-filter"},
    {.kind = Kind::Label, .name = "Label2", .rect = {60, 112, 110, 24}, .text = "Conductivity",
     .font = kHeading, .flags = Transparent},
    {.kind = Kind::Label, .name = "Label3", .rect = {312, 112, 27, 24}, .text = "pH",
     .font = kHeading, .flags = Transparent | AlignCenter},
    {.kind = Kind::Label, .name = "Label7", .rect = {230, 243, 181, 24},
     .text = "Conductivity and pH", .font = {"Times New Roman", 21, Bold | Italic | Underline, navy},
     .flags = Transparent},
    {.kind = Kind::PictureButton, .name = "SpeedButton5", .rect = {238, 280, 179, 33},
     .text = "General calculation", .picture = ":/pictures/plate_general.svg",
     .accessibleName = "General calculation"},
    {.kind = Kind::GlyphButton, .name = "BitBtn1", .rect = {305, 19, 58, 60}, .text = "About",
     .font = kInfoButton, .picture = ":/pictures/glyph_exclamation.svg"},
    {.kind = Kind::GlyphButton, .name = "BitBtn2", .rect = {369, 19, 58, 60}, .text = "Help",
     .font = kInfoButton, .picture = ":/pictures/glyph_question.svg"},
    {.kind = Kind::StatusBar, .name = "StatusBar1", .rect = {0, 371, 453, 26},
     .font = {"Arial", 13, Bold, black}, .panels = kPanels},
    {.kind = Kind::GlyphButton, .name = "BitBtn3", .rect = {314, 318, 123, 47}, .text = "Close",
     .font = {"Arial", 19, Bold, red}, .picture = ":/pictures/glyph_stop.svg",
     .flags = GlyphLeft},
};
// clang-format on

const Click<TForm1> kClicks[] = {
    {"SpeedButton1", &TForm1::SpeedButton1Click}, {"SpeedButton2", &TForm1::SpeedButton2Click},
    {"SpeedButton3", &TForm1::SpeedButton3Click}, {"SpeedButton4", &TForm1::SpeedButton4Click},
    {"SpeedButton5", &TForm1::SpeedButton5Click}, {"BitBtn1", &TForm1::BitBtn1Click},
    {"BitBtn2", &TForm1::BitBtn2Click},           {"BitBtn3", &TForm1::BitBtn3Click},
};

} // namespace

TForm1::TForm1(QWidget *owner)
    : Form(kForm, kControls, owner), Timer1(new QTimer(this)), acknowledge_(new QAction(this))
{
    // Connects each name listed in kClicks, all of them rows of kControls, to its member handler.
    ConnectClicks(this, kClicks);

    // A context menu adds the journal without touching the window's layout. The menu shows the
    // key; the application's filter (InstallJournalKey) answers it in every window, so the
    // action's own shortcut is bound to the form alone, which never holds the focus.
    auto *journal = new QAction(QStringLiteral("Journal..."), this);
    journal->setObjectName(QStringLiteral("JournalAction"));
    journal->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    journal->setShortcutContext(Qt::WidgetShortcut);
    journal->setShortcutVisibleInContextMenu(true);
    connect(journal, &QAction::triggered, this, &OpenJournalWindow);
    addAction(journal);
    // ActionsContextMenu makes the actions added to the form, here the journal and acknowledge
    // actions, the items of its right-click menu.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    // The same hint that ShowStatus always puts last, so the tooltip is already right before any
    // notice arrives.
    control<StatusBar>("StatusBar1")->setToolTip(QString::fromLatin1(kJournalHint));

    // Shown in the menu only while there is an excursion to acknowledge.
    acknowledge_->setObjectName(QStringLiteral("AcknowledgeAction"));
    acknowledge_->setText(QStringLiteral("Acknowledge excursion"));
    acknowledge_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    // WindowShortcut lets Ctrl+K work wherever the focus is in this window; Qt does not trigger a
    // hidden action, so the key does nothing until an excursion shows it.
    acknowledge_->setShortcutContext(Qt::WindowShortcut);
    acknowledge_->setShortcutVisibleInContextMenu(true);
    acknowledge_->setVisible(false);
    connect(acknowledge_, &QAction::triggered, this, &TForm1::AcknowledgeExcursion);
    addAction(acknowledge_);
    // Without this, eventFilter below would never see clicks on the status bar.
    control<StatusBar>("StatusBar1")->installEventFilter(this);
    // Each excursion that the shared PointChoice reports replaces the one shown before.
    connect(&calculators::PointChoice::Instance(), &calculators::PointChoice::Excursion, this,
            &TForm1::ShowExcursion);

    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The first tick comes a second after start, so the date and time panels, empty in kPanels,
    // stay blank until then.
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1->start();
}

void TForm1::SpeedButton1Click()
{
    // Hands Conductivity_before to ShowModalWindow with the main window as owner; the other
    // calculator handlers, About and Help do the same with their own windows.
    ShowModalWindow(Conductivity_before, this);
}

void TForm1::SpeedButton2Click()
{
    ShowModalWindow(Conductivity_after, this);
}

void TForm1::SpeedButton3Click()
{
    ShowModalWindow(pH_before, this);
}

void TForm1::SpeedButton4Click()
{
    ShowModalWindow(pH_after, this);
}

// The General calculation button has no effect.
void TForm1::SpeedButton5Click() {}

void TForm1::BitBtn1Click()
{
    ShowModalWindow(About, this);
}

void TForm1::BitBtn2Click()
{
    ShowModalWindow(Help_general, this);
}

void TForm1::BitBtn3Click()
{
    close();
}

void TForm1::Timer1Timer()
{
    // The locale is read on every tick, so a change of the user's formats shows within a second.
    auto *bar = control<StatusBar>("StatusBar1");
    // Panel 3 takes the time and panel 2 the date; panel 1 keeps the fixed "Date:" label from
    // kPanels.
    bar->setPanelText(3, LongTimeText(locale(), QTime::currentTime()));
    bar->setPanelText(2, ShortDateText(locale(), QDate::currentDate()));
}

void TForm1::ShowJournalNotice(const QString &line, const QString &detail)
{
    // An empty line clears the notice, leaving the panel to a waiting excursion if there is one,
    // else to the plant's name.
    journalLine_ = line;
    journalDetail_ = detail;
    ShowStatus();
}

void TForm1::ShowExcursion(const calculators::Verdict &verdict)
{
    // Example: point P, level text L and quantity Q give "P L: Q"; the three-argument arg fills
    // all markers in one pass, so a '%' inside a value is not read as a marker.
    excursionLine_ = QStringLiteral("%1 %2: %3")
                         .arg(verdict.point, journal::LevelText(verdict.level), verdict.quantity);
    excursionDetail_ = verdict.detail.join(u'\n');
    ShowStatus();
}

void TForm1::AcknowledgeExcursion()
{
    // With both cleared, ShowStatus hides the acknowledge action and drops the detail and the hint
    // from the tooltip.
    excursionLine_.clear();
    excursionDetail_.clear();
    ShowStatus();
}

void TForm1::ShowStatus()
{
    auto *bar = control<StatusBar>("StatusBar1");
    // For example, with a journal notice and an excursion both set, the panel shows the journal
    // line and the excursion waits only in the tooltip.
    QString line = journalLine_.isEmpty() ? excursionLine_ : journalLine_;
    bar->setPanelText(0, line.isEmpty() ? QString::fromLatin1(kPlant) : line);
    // Tooltip order, top to bottom: the journal detail if any, then the excursion detail and the
    // acknowledge hint while an excursion waits, then always the journal hint.
    QStringList tip;
    if (!journalDetail_.isEmpty())
        tip << journalDetail_;
    if (!excursionLine_.isEmpty())
        tip << excursionDetail_ << QString::fromLatin1(kAcknowledgeHint);
    tip << QString::fromLatin1(kJournalHint);
    bar->setToolTip(tip.join(u'\n'));
    // Tied to the excursion alone, so Ctrl+K and the menu item still acknowledge while a journal
    // notice hides the excursion from the panel.
    acknowledge_->setVisible(!excursionLine_.isEmpty());
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // Acts only while panel 0 actually shows the excursion; with a journal notice up, a click
    // there is left to Form.
    if (event->type() == QEvent::MouseButtonRelease && journalLine_.isEmpty() &&
        !excursionLine_.isEmpty()) {
        auto *bar = control<StatusBar>("StatusBar1");
        const auto *click = static_cast<QMouseEvent *>(event);
        // Only a left-button release inside panel 0 of the status bar counts, and returning true
        // consumes it; the type check above makes the cast valid.
        if (watched == bar && click->button() == Qt::LeftButton &&
            bar->panelRect(0).contains(click->position().toPoint())) {
            AcknowledgeExcursion();
            return true;
        }
    }
    // Every other event, and any click outside that panel, goes on to Form's own filter.
    return Form::eventFilter(watched, event);
}
