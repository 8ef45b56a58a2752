/*
 * Tests for the pH-before and pH-after filter windows, driven through their named controls as an
 * operator would drive them. Each test opens a window with Open, types into line edits, presses
 * buttons, and then checks the result box, the captions and the shared state records
 * (PhBeforeState, PhAfterState). Those records outlive the windows, so init resets them before
 * every test function. MessageAnswerer answers any message box a handler raises and records its
 * text and icon, so a run that warns still returns. The Save and New cases form a table, kFields
 * crossed with kEntries, that fieldEntry runs row by row.
 */
#include "calculators/Unit10.h"
#include "calculators/Unit5.h"
#include "calculators/Unit6.h"
#include "calculators/Unit9.h"
#include "calculators/calculator_state.h"
#include "controls/clock_text.h"
#include "controls/status_bar.h"
#include "controls/tests/focus_chain.h"
#include "controls/tests/modal_answer.h"
#include "controls/tests/modal_watchdog.h"
#include "core/number_text.h"
#include "core/quantities.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <iterator>
#include <memory>

using core::extended;
using Form = controls::Form;

namespace {

// Expected text of the notice that pH-after shows each time it cuts the chloride; filteredRun
// expects it zero, one or three times in a row.
const char kChlorideNotice[] =
    "Please, decrease concentration of Chloride, because in this case Cl-ions must be less...";
// Expected text of the single message shown when the saved K is too low for any pH. Its bound of
// about 0.0529 is the K of the "K just above the bound" row.
const char kNoPhFits[] = "No pH fits these data: K must exceed about 0.0529 mkSm/cm (pure water "
                         "gives 0.055). Please, check K and repeat again";

// One answered message box. The icon is an int so that it compares directly with the int icons in
// kEntries.
struct Shown
{
    QString text;
    int icon;
};

// Answers every message box that opens while it lives, recording what each said. A handler that
// keeps showing boxes would never return: past a hundred of them the test is stopped instead; a
// box open while none lives fails the test through the modal watchdog.
class MessageAnswerer : public QObject
{
public:
    // A zero-interval timer fires every time the event loop runs, including the nested loop of a
    // modal box's exec. So a box opened inside Press is answered before Press returns.
    MessageAnswerer()
    {
        timer_.setInterval(0);
        connect(&timer_, &QTimer::timeout, this, &MessageAnswerer::answer);
        timer_.start();
    }

    // Public, so a test can clear it between phases and check only the boxes of the next press.
    QList<Shown> shown;

    QStringList texts() const
    {
        QStringList all;
        for (const Shown &s : shown)
            all << s.text;
        return all;
    }

private:
    // Only a visible QMessageBox that is the active modal widget is answered. Other modal windows,
    // such as the help windows, are left open. The box is recorded before it is clicked. On the
    // 101st box the process stops with qFatal instead of looping for ever.
    void answer()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        shown.append({box->text(), int(box->icon())});
        if (shown.size() > 100)
            qFatal("a handler keeps showing message boxes: %s", qPrintable(box->text()));
        box->buttons().value(0)->click();
    }

    // Owned by the answerer, so boxes that open after the answerer is destroyed are not answered.
    QTimer timer_;
};

using WindowMaker = std::unique_ptr<Form> (*)();

// Makes a window with no parent and shows it. It returns a unique_ptr<Form>, so Open<TpH_before>
// and Open<TpH_after> share the WindowMaker type that kFields stores.
template <class W> std::unique_ptr<Form> Open()
{
    auto window = std::make_unique<W>(nullptr);
    window->show();
    return window;
}

QString Text(const Form &w, const char *edit)
{
    return w.control<QLineEdit>(edit)->text();
}

QString Caption(const Form &w, const char *label)
{
    return w.control<QLabel>(label)->text();
}

// Clears the edit, then sends real key clicks, so the edit sees the input as typed keys rather
// than a setText.
void Type(const Form &w, const char *edit, const QString &text)
{
    QLineEdit *box = w.control<QLineEdit>(edit);
    box->clear();
    QTest::keyClicks(box, text);
}

// click() is synchronous: the button's handler, and any message box it opens, has finished by the
// time this returns.
void Press(const Form &w, const char *button)
{
    w.control<QAbstractButton>(button)->click();
}

void TypeAndSave(const Form &w, const char *edit, const char *save, const QString &text)
{
    Type(w, edit, text);
    Press(w, save);
}

// Formats as the windows do. For example, Fixed(100, 7, 1) gives "  100.0", a seven-character
// field with one decimal, which is how captions and cut values appear.
QString Fixed(extended x, int width, int decimals)
{
    return QString::fromStdString(core::FormatFixed(x, width, decimals));
}

// The three input fields of the two windows, for the shared Save and New behaviour.
struct FieldCase
{
    const char *name;
    WindowMaker open;
    // resetText is what the box holds after New: "" for ammonia, "0" for K and chloride.
    const char *edit, *save, *renew, *caption, *prefix, *resetText;
    // The saved value in the state record that Save writes and Run reads.
    extended *slot;
    extended *molar; // concentrations only
    // Used with core::PpbToMolar to check that molar matches slot after each press.
    const extended *reciprocalMass;
};

// Ammonia is on pH-before; K and chloride are on pH-after. Each row names its edit, Save and New
// buttons, and the caption label that shows the saved value.
const FieldCase kFields[] = {
    {"ammonia", &Open<TpH_before>, "Edit4", "Button7", "Button8", "Label9",
     "Ammonia\rin ppb = ", "", &calculators::PhBeforeState.ammoniaPpb,
     &calculators::PhBeforeState.ammoniaMolar, &core::kReciprocalMassAmmonia},
    {"K", &Open<TpH_after>, "Edit1", "Button1", "Button2", "Label10", "K =\rin mkSm/cm = ", "0",
     &calculators::PhAfterState.conductivity, nullptr, nullptr},
    {"chloride", &Open<TpH_after>, "Edit4", "Button7", "Button8", "Label9",
     "Chloride\rin ppb = ", "0", &calculators::PhAfterState.chloridePpb,
     &calculators::PhAfterState.chlorideMolar, &core::kReciprocalMassChloride},
};

// What one press does to a field that holds 7 from an earlier Save.
struct EntryCase
{
    const char *name;
    const char *typed;
    bool renew;           // "New" rather than "Save"
    extended value;       // the slot afterwards
    const char *boxAfter; // nullptr: the field's reset text
    // Appended to the field's prefix to give the caption after the press.
    const char *captionValue;
    const char *message; // nullptr: none
    int icon;
};

// Every row starts from a saved 7. Input that cannot be read ("12.5x", or "1e5000", which
// overflows) keeps 7 and shows a message. A negative number saves 0 and the box shows "0". An
// empty box saves 0 and stays empty. New saves 0 and puts the field's reset text in the box.
const EntryCase kEntries[] = {
    {"number", "100", false, 100, "100", "  100.0", nullptr, 0},
    {"blanks around a number", " 7.5 ", false, 7.5L, " 7.5 ", "    7.5", nullptr, 0},
    {"negative", "-5", false, 0, "0", "    0.0", nullptr, 0},
    {"empty", "", false, 0, "", "    0.0", nullptr, 0},
    {"not a number", "12.5x", false, 7, "12.5x", "    7.0",
     "You inputted \"12.5x\", it is not a number. Please, repeat again", QMessageBox::NoIcon},
    {"overflow", "1e5000", false, 7, "1e5000", "    7.0", "Floating point overflow.",
     QMessageBox::Critical},
    {"new", "55", true, 0, nullptr, "    0.0", nullptr, 0},
};

} // namespace

// Each test function with a _data companion runs once per row that the companion adds.
class PhWindowsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function. It resets the records, so one test's saved
    // values do not reach the next.
    void init();

    void layout_data();
    void layout();
    void fieldEntry_data();
    void fieldEntry();
    void helpButton_data();
    void helpButton();

    void ammoniaRun_data();
    void ammoniaRun();
    void ammoniaRunOutlivesTheWindow();
    void clock();

    void filteredRun_data();
    void filteredRun();
    void emptyKBoxMeansPureWater();
    void typedButUnsavedKIsIgnored();
    void noPhFits_data();
    void noPhFits();
    void filteredRecordOutlivesTheWindow();
};

void PhWindowsTest::init()
{
    calculators::ResetRecords();
}

void PhWindowsTest::layout_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("client");
    QTest::addColumn<QStringList>("tabOrder");
    QTest::newRow("pH before") << 0 << QStringLiteral("                   pH  before  H  -  filter")
                               << QRect(161, 66, 451, 396)
                               << QStringList{"Edit4", "Button7", "Button8", "BitBtn1",
                                              "Edit6", "BitBtn2", "BitBtn3"};
    QTest::newRow("pH after") << 1 << QStringLiteral("               pH   after   H  -  filter")
                              << QRect(161, 66, 449, 395)
                              << QStringList{"Edit1",   "Edit4",   "Button1", "Button2", "Button7",
                                             "Button8", "BitBtn1", "Edit6",   "BitBtn2", "BitBtn3"};
}

// Caption, place, focus, design captions and the Cancel button: what the operator meets on opening.
void PhWindowsTest::layout()
{
    QFETCH(int, which);
    QFETCH(QString, caption);
    QFETCH(QRect, client);
    QFETCH(QStringList, tabOrder);
    auto w = which == 0 ? Open<TpH_before>() : Open<TpH_after>();
    QCOMPARE(w->windowTitle(), caption);
    // The expected rectangle pairs the frame's top-left corner with the client size, not the frame
    // size.
    QCOMPARE(QRect(w->frameGeometry().topLeft(), w->size()), client);
    QCOMPARE(TabOrder(w.get()), tabOrder);
    // The first control in the tab order holds the focus when the window opens.
    QCOMPARE(w->focusWidget(), w->findChild<QWidget *>(tabOrder.first()));
    QCOMPARE(Caption(*w, "Label9"), which == 0 ? "Ammonia =0" : "Chloride =0");
    if (which == 1)
        QCOMPARE(Caption(*w, "Label10"), "K = 0");
    QCOMPARE(Caption(*w, "Label3"), "from data  ");

    // Cancel hides the window and ends it with QDialog::Rejected.
    auto *cancel = w->control<QAbstractButton>("BitBtn3");
    QCOMPARE(cancel->text(), "Cancel");
    cancel->click();
    QVERIFY(!w->isVisible());
    QCOMPARE(w->result(), int(QDialog::Rejected));
}

void PhWindowsTest::fieldEntry_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("entry");
    // Crosses every field with every entry: 3 × 7 = 21 rows, named like "K, overflow".
    for (int f = 0; f < int(std::size(kFields)); ++f)
        for (int e = 0; e < int(std::size(kEntries)); ++e)
            QTest::addRow("%s, %s", kFields[f].name, kEntries[e].name) << f << e;
}

void PhWindowsTest::fieldEntry()
{
    QFETCH(int, field);
    QFETCH(int, entry);
    const FieldCase &f = kFields[field];
    const EntryCase &e = kEntries[entry];
    auto w = f.open();
    MessageAnswerer answerer;
    // Saving 7 first lets a kept old value (7) be told apart from a reset to 0.
    TypeAndSave(*w, f.edit, f.save, QStringLiteral("7"));
    QCOMPARE(*f.slot, extended(7));

    Type(*w, f.edit, QString::fromUtf8(e.typed));
    Press(*w, e.renew ? f.renew : f.save);

    QCOMPARE(*f.slot, e.value);
    if (f.molar)
        QCOMPARE(*f.molar, core::PpbToMolar(e.value, *f.reciprocalMass));
    QCOMPARE(Text(*w, f.edit), QString::fromUtf8(e.boxAfter ? e.boxAfter : f.resetText));
    QCOMPARE(Caption(*w, f.caption),
             QString::fromUtf8(f.prefix) + QString::fromUtf8(e.captionValue));
    // A row with a message expects exactly one box, with that row's icon. A row without one
    // expects none.
    if (e.message) {
        QCOMPARE(answerer.texts(), QStringList{QString::fromUtf8(e.message)});
        QCOMPARE(answerer.shown.first().icon, e.icon);
    } else {
        QCOMPARE(answerer.texts(), QStringList{});
    }
}

void PhWindowsTest::helpButton_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("pH before opens the short help") << 0;
    QTest::newRow("pH after opens the after-filter help") << 1;
}

void PhWindowsTest::helpButton()
{
    QFETCH(int, which);
    auto w = which == 0 ? Open<TpH_before>() : Open<TpH_after>();
    // The help is destroyed when it closes: look at it while it is open.
    bool rightHelp = false;
    QWidget *owner = nullptr;
    // The help is checked from inside the callback while it is open. It must be the global help
    // pointer, of the matching type, and parented to the calculator window.
    AnswerNextModal([&](QWidget *modal) {
        rightHelp = which == 0 ? modal == Help_pH_before && dynamic_cast<THelp_pH_before *>(modal)
                               : modal == Help_after && dynamic_cast<THelp_after *>(modal);
        owner = modal ? modal->parentWidget() : nullptr;
    });
    Press(*w, "BitBtn2");
    QVERIFY(rightHelp);
    QCOMPARE(owner, w.get());
    // After the help closes, both global help pointers are null.
    QVERIFY(!Help_after && !Help_pH_before); // destroyed when closed
}

void PhWindowsTest::ammoniaRun_data()
{
    QTest::addColumn<QString>("ammonia");
    QTest::addColumn<QString>("pH");
    // A null ammonia skips the Save. The pH rises with ammonia, from 7.12261 at 1 ppb to 9.96614
    // at 10000 ppb.
    QTest::newRow("nothing saved") << QString() << "6.99827";
    QTest::newRow("1 ppb") << "1"
                           << "7.12261";
    QTest::newRow("10 ppb") << "10"
                            << "7.76406";
    QTest::newRow("100 ppb") << "100"
                             << "8.66375";
    QTest::newRow("1000 ppb") << "1000"
                              << "9.38624";
    QTest::newRow("10000 ppb") << "10000"
                               << "9.96614";
}

void PhWindowsTest::ammoniaRun()
{
    QFETCH(QString, ammonia);
    QFETCH(QString, pH);
    auto w = Open<TpH_before>();
    if (!ammonia.isNull())
        TypeAndSave(*w, "Edit4", "Button7", ammonia);
    Press(*w, "BitBtn1");

    const core::TPhBeforeState &state = calculators::PhBeforeState;
    QCOMPARE(Text(*w, "Edit6"), pH);
    // The result box shows the record's pH to five decimals.
    QCOMPARE(Fixed(state.pH, 2, 5), pH);
    // The iteration came to rest, and the label shows where: the last iterate in mol/L.
    QCOMPARE(state.iterate, state.previousIterate);
    QCOMPARE(Caption(*w, "Label3"), QStringLiteral("H = ") + Fixed(state.iterate, 2, 5));
    // Every row's pH is about 7 or higher, so H is at most about 1e-7 mol/L. That rounds to
    // 0.00000 at five decimals.
    QCOMPARE(Caption(*w, "Label3"), "H = 0.00000");
}

void PhWindowsTest::ammoniaRunOutlivesTheWindow()
{
    {
        // The inner scope destroys this window; only the record keeps the saved 100 ppb.
        auto w = Open<TpH_before>();
        TypeAndSave(*w, "Edit4", "Button7", QStringLiteral("100"));
        Press(*w, "BitBtn1");
        QCOMPARE(Text(*w, "Edit6"), "8.66375");
    }
    // A new window: an empty box, and the caption of what Run will use.
    auto w = Open<TpH_before>();
    QCOMPARE(Text(*w, "Edit4"), "");
    QCOMPARE(Caption(*w, "Label9"), "Ammonia\rin ppb =   100.0");
    // The H label from the earlier run is not carried over.
    QCOMPARE(Caption(*w, "Label3"), "from data  ");
    QCOMPARE(Text(*w, "Edit6"), "");
    Press(*w, "BitBtn1");
    QCOMPARE(Text(*w, "Edit6"), "8.66375");

    // "New" brings the record back to no ammonia.
    Press(*w, "Button8");
    Press(*w, "BitBtn1");
    // The same pH as the "nothing saved" row of ammoniaRun.
    QCOMPARE(Text(*w, "Edit6"), "6.99827");
}

void PhWindowsTest::clock()
{
    auto w = Open<TpH_before>();
    auto *bar = w->control<controls::StatusBar>("StatusBar1");
    QCOMPARE(bar->panelCount(), 3);
    QCOMPARE(bar->panelText(2), ""); // until the first tick

    auto *timer = w->findChild<QTimer *>("Timer1");
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 1000);
    QVERIFY(timer->isActive());

    const QTime before = QTime::currentTime();
    // Emits the timer's timeout signal synchronously instead of waiting a second.
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
    const QTime after = QTime::currentTime();
    const QString shown = bar->panelText(2);
    // The clock is read before and after the tick, and either text is accepted, since a second
    // boundary may fall between them.
    QVERIFY2(shown == controls::LongTimeText(w->locale(), before) ||
                 shown == controls::LongTimeText(w->locale(), after),
             qPrintable(shown));
    QCOMPARE(bar->panelText(0), "");
    QCOMPARE(bar->panelText(1), "");
}

void PhWindowsTest::filteredRun_data()
{
    QTest::addColumn<QString>("k");
    QTest::addColumn<QString>("chloride");
    QTest::addColumn<int>("notices");
    QTest::addColumn<QString>("chlorideAfter"); // as the box and the caption show it
    QTest::addColumn<QString>("pH");
    // With no notice, the chloride box keeps what was typed. Each notice cuts the chloride
    // tenfold: 1000 becomes 100.0, and 100 becomes 10.0 after one notice or 0.1 after three. Above
    // 1, each tenfold rise of K lowers the pH by about one (5.54414, 4.54384, 3.54383).
    QTest::newRow("pure water") << "0.055"
                                << "0" << 0 << "0"
                                << "6.99912";
    QTest::newRow("K 0.1") << "0.1"
                           << "0" << 0 << "0"
                           << "6.57799";
    QTest::newRow("K 1") << "1"
                         << "0" << 0 << "0"
                         << "5.54414";
    QTest::newRow("K 10") << "10"
                          << "0" << 0 << "0"
                          << "4.54384";
    QTest::newRow("K 100") << "100"
                           << "0" << 0 << "0"
                           << "3.54383";
    QTest::newRow("K 1, chloride 100") << "1"
                                       << "100" << 0 << "100"
                                       << "5.64965";
    QTest::newRow("K 10, chloride 1000") << "10"
                                         << "1000" << 0 << "1000"
                                         << "4.64916";
    QTest::newRow("K 1, chloride 1000") << "1"
                                        << "1000" << 1 << "  100.0"
                                        << "8.59340";
    QTest::newRow("K 0.1, chloride 100") << "0.1"
                                         << "100" << 1 << "   10.0"
                                         << "7.53309";
    QTest::newRow("K 0.055, chloride 100") << "0.055"
                                           << "100" << 3 << "    0.1"
                                           << "7.23756";
    QTest::newRow("K just above the bound") << "0.0529"
                                            << "0" << 0 << "0"
                                            << "7.11140";
}

void PhWindowsTest::filteredRun()
{
    QFETCH(QString, k);
    QFETCH(QString, chloride);
    QFETCH(int, notices);
    QFETCH(QString, chlorideAfter);
    QFETCH(QString, pH);
    auto w = Open<TpH_after>();
    MessageAnswerer answerer;
    TypeAndSave(*w, "Edit1", "Button1", k);
    TypeAndSave(*w, "Edit4", "Button7", chloride);
    // Captured before Run, to show that a run without a notice leaves the caption alone.
    const QString chlorideCaption = Caption(*w, "Label9");
    Press(*w, "BitBtn1");

    // QStringList(n, text) holds n copies, so the notice must appear exactly n times.
    QCOMPARE(answerer.texts(), QStringList(notices, QString::fromLatin1(kChlorideNotice)));
    QCOMPARE(Text(*w, "Edit6"), pH);
    QCOMPARE(Fixed(calculators::PhAfterState.pH, 2, 5), pH);
    QCOMPARE(Text(*w, "Edit1"), k);
    QCOMPARE(Text(*w, "Edit4"), chlorideAfter);
    if (notices == 0) {
        QCOMPARE(Caption(*w, "Label9"), chlorideCaption);
    } else {
        // The reduction is kept: in the caption, in the record, and so the next Run needs none.
        QCOMPARE(Caption(*w, "Label9"), "Chloride\rin ppb = " + chlorideAfter);
        QCOMPARE(Fixed(calculators::PhAfterState.chloridePpb, 7, 1), chlorideAfter);
        const core::TPhAfterState &state = calculators::PhAfterState;
        const extended molar = core::PpbToMolar(state.chloridePpb, core::kReciprocalMassChloride);
        // The molar value matches the cut ppb to within a relative 1e-15.
        QVERIFY(qAbs(double(state.chlorideMolar / molar) - 1) < 1e-15);
        answerer.shown.clear();
        Press(*w, "BitBtn1");
        QCOMPARE(answerer.texts(), QStringList{});
    }
}

// An empty K box is run as pure water: 0.055 is written into the box and into the record, giving
// the same pH as the "pure water" row.
void PhWindowsTest::emptyKBoxMeansPureWater()
{
    auto w = Open<TpH_after>();
    MessageAnswerer answerer;
    Press(*w, "BitBtn1");
    QCOMPARE(Text(*w, "Edit1"), "0.055");
    QCOMPARE(Caption(*w, "Label10"), "K = 0"); // the caption is not the record
    QCOMPARE(calculators::PhAfterState.conductivity, 0.055L);
    QCOMPARE(Text(*w, "Edit6"), "6.99912");
    QCOMPARE(answerer.texts(), QStringList{});

    // A box emptied by the operator counts again, even over a saved K.
    TypeAndSave(*w, "Edit1", "Button1", QStringLiteral("10"));
    // Clearing the box after saving 10 brings back pure water rather than K 10's 4.54384.
    Type(*w, "Edit1", QString());
    Press(*w, "BitBtn1");
    QCOMPARE(Text(*w, "Edit6"), "6.99912");
}

// Run uses the saved K (1, pH 5.54414), not the typed 10, and leaves the typed text in the box.
void PhWindowsTest::typedButUnsavedKIsIgnored()
{
    auto w = Open<TpH_after>();
    TypeAndSave(*w, "Edit1", "Button1", QStringLiteral("1"));
    Type(*w, "Edit1", QStringLiteral("10"));
    Press(*w, "BitBtn1");
    QCOMPARE(Text(*w, "Edit6"), "5.54414");
    QCOMPARE(Text(*w, "Edit1"), "10");
}

void PhWindowsTest::noPhFits_data()
{
    // New on K puts "0" in the box, not "", so Run takes K as 0 rather than as pure water.
    QTest::addColumn<QString>("k"); // null: "New" on K
    QTest::addColumn<QString>("chloride");
    QTest::newRow("New on K") << QString() << "0";
    QTest::newRow("New on K, with chloride") << QString() << "1000";
    // 0.05 is below the bound of about 0.0529. A K of -1 is saved as 0, as in fieldEntry's
    // negative row.
    QTest::newRow("K below the bound") << "0.05"
                                       << "100";
    QTest::newRow("negative K, saved as 0") << "-1"
                                            << "0";
}

// Once endless notices: now one message, an empty result box and the record as it was.
void PhWindowsTest::noPhFits()
{
    QFETCH(QString, k);
    QFETCH(QString, chloride);
    auto w = Open<TpH_after>();
    MessageAnswerer answerer;
    Press(*w, "BitBtn1"); // pure water first, so that the result box and the record hold a pH
    QCOMPARE(Text(*w, "Edit6"), "6.99912");

    if (k.isNull())
        Press(*w, "Button2");
    else
        TypeAndSave(*w, "Edit1", "Button1", k);
    TypeAndSave(*w, "Edit4", "Button7", chloride);
    // A copy of the record taken before the failing Run, so that Run is shown to leave it
    // unchanged.
    const core::TPhAfterState saved = calculators::PhAfterState;
    const QString chlorideCaption = Caption(*w, "Label9");
    // Only the boxes from the failing Run are checked.
    answerer.shown.clear();
    Press(*w, "BitBtn1");

    QCOMPARE(answerer.texts(), QStringList{QString::fromLatin1(kNoPhFits)});
    QCOMPARE(answerer.shown.first().icon, int(QMessageBox::NoIcon));
    // The result box is emptied and the chloride is not cut.
    QCOMPARE(Text(*w, "Edit6"), "");
    QCOMPARE(Text(*w, "Edit4"), chloride);
    QCOMPARE(Caption(*w, "Label9"), chlorideCaption);
    const core::TPhAfterState &state = calculators::PhAfterState;
    QCOMPARE(state.conductivity, saved.conductivity);
    QCOMPARE(state.chloridePpb, saved.chloridePpb);
    QCOMPARE(state.chlorideMolar, saved.chlorideMolar);
    QCOMPARE(state.pH, saved.pH);

    // The operator can go on: a K that fits gives a pH again.
    TypeAndSave(*w, "Edit1", "Button1", QStringLiteral("100"));
    Press(*w, "BitBtn1");
    QVERIFY(!Text(*w, "Edit6").isEmpty());
}

void PhWindowsTest::filteredRecordOutlivesTheWindow()
{
    {
        auto w = Open<TpH_after>();
        TypeAndSave(*w, "Edit1", "Button1", QStringLiteral("1"));
        TypeAndSave(*w, "Edit4", "Button7", QStringLiteral("100"));
        Press(*w, "BitBtn1");
        // The same pH as the "K 1, chloride 100" row of filteredRun.
        QCOMPARE(Text(*w, "Edit6"), "5.64965");
    }
    auto w = Open<TpH_after>();
    // A new window starts with empty boxes, while the captions show the saved K and chloride.
    QCOMPARE(Text(*w, "Edit1"), "");
    QCOMPARE(Text(*w, "Edit4"), "");
    QCOMPARE(Caption(*w, "Label10"), "K =\rin mkSm/cm =     1.0");
    QCOMPARE(Caption(*w, "Label9"), "Chloride\rin ppb =   100.0");
    QCOMPARE(Text(*w, "Edit6"), "");

    // The saved chloride is still in force, but the empty K box of a new window means pure water.
    MessageAnswerer answerer;
    Press(*w, "BitBtn1");
    // The empty K box means 0.055 with the saved 100 ppb chloride, so this matches the "K 0.055,
    // chloride 100" row: three notices, 0.1 and 7.23756.
    QCOMPARE(answerer.texts(), QStringList(3, QString::fromLatin1(kChlorideNotice)));
    QCOMPARE(Text(*w, "Edit4"), "    0.1");
    QCOMPARE(Text(*w, "Edit6"), "7.23756");

    // The cut chloride is what the record holds now, and what the next window says.
    w = Open<TpH_after>();
    QCOMPARE(Caption(*w, "Label9"), "Chloride\rin ppb =     0.1");
}

// Creates the application object and runs every test slot in declaration order.
QTEST_MAIN(PhWindowsTest)
#include "ph_windows_test.moc"
