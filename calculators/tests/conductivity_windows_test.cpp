/*
 * Drives the two conductivity windows with real key and mouse events. It checks their titles,
 * geometry, tab order, Run results, captions, pH limits, refused text, overflow faults, help and
 * closing. The records and remembered captions are program-wide, so init resets them before every
 * test. Act plays an operator's steps, MessageLog collects each message box shown, and results are
 * checked both as Edit6 shows them and as the record holds them.
 */
#include "calculators/Unit3.h"
#include "calculators/Unit4.h"
#include "calculators/Unit9.h"
#include "calculators/calculator_state.h"
#include "calculators/tests/message_log.h"
#include "controls/modal.h"
#include "controls/tests/modal_answer.h"
#include "core/number_text.h"

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>

using core::extended;

namespace {

// Only Before is tested for when opening, so any other int opens the after window.
enum Unit
{
    Before = 3, // TConductivity_before
    After = 4,  // TConductivity_after
};

// Message texts, compared verbatim with what MessageLog records.
const char kTooHigh[] = "You inputted pH > 14. Please, repeat again";
const char kBeforeTooLow[] = "You inputted pH <7. Please, repeat again";
const char kAfterTooLow[] =
    "At this calculation less than 6 pH is impossible. About details check in HELP";

// Shown unparented and returned owned, so each test's window is destroyed at the end of its scope.
std::unique_ptr<controls::Form> Open(int unit)
{
    std::unique_ptr<controls::Form> window;
    if (unit == Before)
        window = std::make_unique<TConductivity_before>(nullptr);
    else
        window = std::make_unique<TConductivity_after>(nullptr);
    window->show();
    return window;
}

QLineEdit *Edit(const QWidget *window, const QString &name)
{
    return window->findChild<QLineEdit *>(name);
}

// A missing label yields a marker text such as <no Label9>, so the comparison fails naming it
// instead of crashing on null.
QString Caption(const QWidget *window, const char *name)
{
    const auto *label = window->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

// Plays an operator's steps: "Edit1=9" types 9 into an emptied Edit1, "Button1" clicks Button1.
void Act(QWidget *window, const QStringList &steps)
{
    for (const QString &step : steps) {
        // A step with '=' types and anything else names a button; only the first '=' splits, so
        // typed text may hold more.
        const qsizetype equals = step.indexOf(u'=');
        if (equals >= 0) {
            QLineEdit *edit = Edit(window, step.left(equals));
            // QVERIFY2 returns from Act only, so after a failed step the calling test still goes
            // on to its own checks.
            QVERIFY2(edit, qPrintable(step));
            // Clearing first makes each typed step replace the box's text rather than append to
            // it.
            edit->clear();
            QTest::keyClicks(edit, step.mid(equals + 1));
        } else {
            auto *button = window->findChild<QAbstractButton *>(step);
            QVERIFY2(button, qPrintable(step));
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
}

// The conductivity that the last Run left in the calculator's record.
extended ResultSlot(int unit)
{
    return unit == Before ? calculators::ConductivityBeforeState.conductivity
                          : calculators::ConductivityAfterState.conductivity;
}

} // namespace

class ConductivityWindowsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void windowProperties_data();
    void windowProperties();
    void focusOrder_data();
    void focusOrder();
    void run_data();
    void run();
    void fields_data();
    void fields();
    void phLimits_data();
    void phLimits();
    void recordsOutliveTheWindow_data();
    void recordsOutliveTheWindow();
    void textThatIsNotANumberIsRefused();
    void faultShowsTheFaultBox_data();
    void faultShowsTheFaultBox();
    void helpOpensTheAfterFilterHelp();
    void closing_data();
    void closing();
};

void ConductivityWindowsTest::initTestCase()
{
    // Message boxes are expected to carry this display name as their title.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Demonstration"));
}

void ConductivityWindowsTest::init()
{
    // The records live for the whole run of the program; each test starts it afresh.
    calculators::ResetRecords();
}

void ConductivityWindowsTest::windowProperties_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("boldEdits");

    // The titles' leading spaces are part of the expected text; only the before window's Edit1 is
    // bold.
    QTest::newRow("before") << int(Before) << "              Conductivity before H - filter"
                            << QPoint(159, 67) << QSize(449, 386) << true;
    QTest::newRow("after") << int(After) << "              Conductivity after H - filter"
                           << QPoint(158, 67) << QSize(449, 395) << false;
}

void ConductivityWindowsTest::windowProperties()
{
    QFETCH(int, unit);
    QFETCH(QString, title);
    QFETCH(QPoint, position);
    QFETCH(QSize, size);
    QFETCH(bool, boldEdits);

    const auto window = Open(unit);
    QCOMPARE(window->windowTitle(), title);
    QCOMPARE(window->pos(), position);
    QCOMPARE(window->size(), size);
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QCOMPARE(Edit(window.get(), "Edit1")->font().bold(), boldEdits);
    // BitBtn1 is Run in both windows.
    QCOMPARE(window->findChild<QAbstractButton *>("BitBtn1")->text(), QStringLiteral("Run"));
}

void ConductivityWindowsTest::focusOrder_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QStringList>("order");

    // The before window cycles through four fields, each with its Save and New; the after window
    // has only pH and chloride, then Cancel.
    QTest::newRow("before") << int(Before)
                            << QStringList{"Edit1",   "Edit2",   "Edit3",   "Edit4",   "Button1",
                                           "Button2", "Button3", "Button4", "Button5", "Button6",
                                           "Button7", "Button8", "BitBtn1", "Edit6",   "BitBtn2"};
    QTest::newRow("after") << int(After)
                           << QStringList{"Edit1",   "Edit4",   "Button1", "Button2", "Button7",
                                          "Button8", "BitBtn1", "Edit6",   "BitBtn2", "BitBtn3"};
}

void ConductivityWindowsTest::focusOrder()
{
    QFETCH(int, unit);
    QFETCH(QStringList, order);

    const auto window = Open(unit);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Starts from the widget focused on activation, which must be the first in the order.
    QStringList seen{QApplication::focusWidget()->objectName()};
    for (qsizetype i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << QApplication::focusWidget()->objectName();
    }
    // One Tab per entry must end back on the first control, so the cycle has no extra stops.
    QCOMPARE(seen, order + QStringList{order.first()}); // and round again
}

void ConductivityWindowsTest::run_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    // With nothing saved, the zeroed records give 0.0000.
    QTest::newRow("before: nothing saved") << int(Before) << QStringList{} << "0.0000" << none;
    QTest::newRow("before: pH 7 alone")
        << int(Before) << QStringList{"Edit1=7", "Button1"} << "0.0550" << none;
    QTest::newRow("before: pH 9, ammonia 500")
        << int(Before) << QStringList{"Edit1=9", "Button1", "Edit2=500", "Button3"} << "4.1586"
        << none;
    QTest::newRow("before: chloride 1000 alone")
        << int(Before) << QStringList{"Edit4=1000", "Button7"} << "2.1536" << none;
    // Each alone, so that swapped Na+ (50.1) and NH4+ (73.55) terms would show.
    QTest::newRow("before: sodium 1000 alone")
        << int(Before) << QStringList{"Edit3=1000", "Button5"} << "2.1792" << none;
    QTest::newRow("before: ammonia 1000 alone")
        << int(Before) << QStringList{"Edit2=1000", "Button3"} << "4.3187" << none;
    // Text typed without Save never reaches the record.
    QTest::newRow("before: typed but not saved")
        << int(Before) << QStringList{"Edit1=7", "Edit2=500", "Edit3=1", "Edit4=1"} << "0.0000"
        << none;
    // A pH below 7 is refused with a message and 7 is committed, so the result equals pH 7 alone.
    QTest::newRow("before: pH 6.5 taken as 7") << int(Before) << QStringList{"Edit1=6.5", "Button1"}
                                               << "0.0550" << QStringList{kBeforeTooLow};
    QTest::newRow("after: nothing saved") << int(After) << QStringList{} << "0.0000" << none;
    QTest::newRow("after: pH 6") << int(After) << QStringList{"Edit1=6", "Button1"} << "0.3518"
                                 << none;
    QTest::newRow("after: pH 6, chloride 100")
        << int(After) << QStringList{"Edit1=6", "Button1", "Edit4=100", "Button7"} << "0.5672"
        << none;
    // After the filter a pH below 6 commits 0, and Run shows the pH-0 result.
    QTest::newRow("after: pH 4 taken as 0") << int(After) << QStringList{"Edit1=4", "Button1"}
                                            << "349810.0000" << QStringList{kAfterTooLow};
    // New on chloride after its save brings back the pH-6-only result.
    QTest::newRow("after: chloride New after a save")
        << int(After) << QStringList{"Edit1=6", "Button1", "Edit4=100", "Button7", "Button8"}
        << "0.3518" << none;
}

void ConductivityWindowsTest::run()
{
    QFETCH(int, unit);
    QFETCH(QStringList, steps);
    QFETCH(QString, result);
    QFETCH(QStringList, messages);

    // Collects the message boxes shown during this test.
    MessageLog log;
    const auto window = Open(unit);
    // Run is pressed after every row's steps.
    Act(window.get(), steps + QStringList{"BitBtn1"});

    QCOMPARE(Edit(window.get(), "Edit6")->text(), result);
    // The record's value, formatted, must equal the box text, so the shown result is the stored
    // one.
    QCOMPARE(QString::fromStdString(core::FormatFixed(ResultSlot(unit), 5, 4)), result);
    QCOMPARE(log.texts(), messages);
}

void ConductivityWindowsTest::fields_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("renew");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("design");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");   // the caption after Save
    QTest::addColumn<QString>("reset");   // the box after New
    QTest::addColumn<QString>("renewed"); // the caption after New

    const struct
    {
        const char *name;
        Unit unit;
        const char *edit, *save, *renew, *label, *design, *typed, *saved, *reset, *renewed;
    } rows[] = {
        {"before: pH", Before, "Edit1", "Button1", "Button2", "Label10", "pH = 0", "9.2",
         "pH = 9.200\r", "", "pH = 0.000\r"},
        {"before: ammonia", Before, "Edit2", "Button3", "Button4", "Label7", "Ammonia = 0", "500",
         "Ammonia\rin ppb =   500.0", "", "Ammonia\rin ppb =     0.0"},
        {"before: sodium", Before, "Edit3", "Button5", "Button6", "Label8", "Sodium = 0", "100",
         "Sodium\rin ppb =   100.0", "", "Sodium\rin ppb =     0.0"},
        {"before: chloride", Before, "Edit4", "Button7", "Button8", "Label9", "Chloride =0", "1000",
         "Chloride\rin ppb =  1000.0", "", "Chloride\rin ppb =     0.0"},
        {"after: pH", After, "Edit1", "Button1", "Button2", "Label10", "pH = 0", "6",
         "pH = 6.000\r", "", "pH = 0.000\r"},
        {"after: chloride", After, "Edit4", "Button7", "Button8", "Label9", "Chloride =0", "100",
         "Chloride\rin ppb =   100.0", "0", "Chloride\rin ppb =     0.0"},
    };
    for (const auto &row : rows) {
        QTest::newRow(row.name) << int(row.unit) << QString::fromUtf8(row.edit)
                                << QString::fromUtf8(row.save) << QString::fromUtf8(row.renew)
                                << QString::fromUtf8(row.label) << QString::fromUtf8(row.design)
                                << QString::fromUtf8(row.typed) << QString::fromUtf8(row.saved)
                                << QString::fromUtf8(row.reset) << QString::fromUtf8(row.renewed);
    }
}

void ConductivityWindowsTest::fields()
{
    QFETCH(int, unit);
    QFETCH(QString, edit);
    QFETCH(QString, save);
    QFETCH(QString, renew);
    QFETCH(QString, label);
    QFETCH(QString, design);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QFETCH(QString, reset);
    QFETCH(QString, renewed);
    // Caption takes a char pointer, so the label name is kept in a byte array for the test's life.
    const QByteArray labelName = label.toLatin1();

    MessageLog log;
    const auto window = Open(unit);
    // A fresh window shows the design caption, because init left nothing remembered.
    QCOMPARE(Caption(window.get(), labelName), design);

    // Save keeps the typed text in the box and rewrites the caption.
    Act(window.get(), {edit + u'=' + typed, save});
    QCOMPARE(Caption(window.get(), labelName), saved);
    QCOMPARE(Edit(window.get(), edit)->text(), typed);

    // Typing 5 before New shows that New ignores the box and writes the rule's reset text.
    Act(window.get(), {edit + QStringLiteral("=5"), renew});
    QCOMPARE(Edit(window.get(), edit)->text(), reset);
    QCOMPARE(Caption(window.get(), labelName), renewed);
    QCOMPARE(log.texts(), QStringList{}); // New on pH announces no range
}

void ConductivityWindowsTest::phLimits_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("edit");

    const struct
    {
        const char *name;
        Unit unit;
        const char *typed;
        QStringList messages;
        const char *caption, *edit;
    } rows[] = {
        {"before: 15", Before, "15", {kTooHigh}, "pH = 14.000\r", ""},
        {"before: 14", Before, "14", {}, "pH = 14.000\r", "14"},
        {"before: 7", Before, "7", {}, "pH = 7.000\r", "7"},
        {"before: 6.5", Before, "6.5", {kBeforeTooLow}, "pH = 7.000\r", ""},
        {"before: 3", Before, "3", {kBeforeTooLow}, "pH = 7.000\r", ""},
        {"after: 15", After, "15", {kTooHigh}, "pH = 14.000\r", ""},
        {"after: 6", After, "6", {}, "pH = 6.000\r", "6"},
        {"after: 5.99", After, "5.99", {kAfterTooLow}, "pH = 0.000\r", ""},
        {"after: 3", After, "3", {kAfterTooLow}, "pH = 0.000\r", ""},
    };
    for (const auto &row : rows) {
        QTest::newRow(row.name) << int(row.unit) << QString::fromUtf8(row.typed) << row.messages
                                << QString::fromUtf8(row.caption) << QString::fromUtf8(row.edit);
    }
}

void ConductivityWindowsTest::phLimits()
{
    QFETCH(int, unit);
    QFETCH(QString, typed);
    QFETCH(QStringList, messages);
    QFETCH(QString, caption);
    QFETCH(QString, edit);

    MessageLog log;
    const auto window = Open(unit);
    Act(window.get(), {"Edit1=" + typed, "Button1"});

    QCOMPARE(log.texts(), messages);
    // Every box shown for a limit is a plain one titled with the display name, unlike the fault
    // box.
    for (const MessageLog::Box &box : log.boxes()) {
        QCOMPARE(box.title, QStringLiteral("Demonstration"));
        QCOMPARE(box.icon, QMessageBox::NoIcon);
    }
    // The caption shows what was committed: 14 for too high, and 7 before or 0 after the filter
    // for too low.
    QCOMPARE(Caption(window.get(), "Label10"), caption);
    // A pH beyond a limit empties the box even though the limit is committed.
    QCOMPARE(Edit(window.get(), "Edit1")->text(), edit);
}

void ConductivityWindowsTest::recordsOutliveTheWindow_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("captions"); // label=caption in the reopened window

    // Only saved fields show committed captions on reopening; sodium and chloride keep their
    // design text.
    QTest::newRow("before") << int(Before)
                            << QStringList{"Edit1=9", "Button1", "Edit2=500", "Button3"} << "4.1586"
                            << QStringList{"Label10=pH = 9.000\r",
                                           "Label7=Ammonia\rin ppb =   500.0", "Label8=Sodium = 0",
                                           "Label9=Chloride =0"};
    // Chloride saved and then New'd shows its zero caption, while pH New'd without a save shows pH
    // 0.000 and gives the pH-0 result.
    QTest::newRow("before, New") << int(Before)
                                 << QStringList{"Edit4=5", "Button7", "Button8", "Button2"}
                                 << "349810.0000"
                                 << QStringList{"Label10=pH = 0.000\r", "Label7=Ammonia = 0",
                                                "Label9=Chloride\rin ppb =     0.0"};
    QTest::newRow("after") << int(After)
                           << QStringList{"Edit1=6", "Button1", "Edit4=100", "Button7"} << "0.5672"
                           << QStringList{"Label10=pH = 6.000\r",
                                          "Label9=Chloride\rin ppb =   100.0"};
    // A pH below 6 replaced by 0 is still a committed value, so its caption survives reopening.
    QTest::newRow("after, pH replaced")
        << int(After) << QStringList{"Edit1=4", "Button1"} << "349810.0000"
        << QStringList{"Label10=pH = 0.000\r", "Label9=Chloride =0"};
}

void ConductivityWindowsTest::recordsOutliveTheWindow()
{
    QFETCH(int, unit);
    QFETCH(QStringList, steps);
    QFETCH(QString, result);
    QFETCH(QStringList, captions);

    MessageLog log;
    // Label geometry before closing, to check that the reopened captions are sized the same.
    QHash<QString, QRect> committedGeometry;
    {
        const auto window = Open(unit);
        Act(window.get(), steps + QStringList{"BitBtn1"});
        QCOMPARE(Edit(window.get(), "Edit6")->text(), result);
        for (const auto *label : window->findChildren<QLabel *>())
            committedGeometry[label->objectName()] = label->geometry();
        window->close();
    }

    // The reopened window says what Run will use: each committed field's caption as Save or New
    // wrote it, sized as then; untouched fields keep their design captions. The boxes are empty.
    const auto window = Open(unit);
    for (const QLineEdit *edit : window->findChildren<QLineEdit *>())
        QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
    // Each entry is label=caption; section(1, -1) keeps the later '=' that captions like pH =
    // 9.000 contain.
    for (const QString &pair : captions) {
        const QString name = pair.section(u'=', 0, 0);
        QCOMPARE(Caption(window.get(), qPrintable(name)), pair.section(u'=', 1, -1));
        QCOMPARE(window->findChild<QLabel *>(name)->geometry(), committedGeometry.value(name));
    }
    // Run in the fresh window must reproduce the first result from the records alone.
    Act(window.get(), {"BitBtn1"});
    QCOMPARE(Edit(window.get(), "Edit6")->text(), result);
}

void ConductivityWindowsTest::textThatIsNotANumberIsRefused()
{
    MessageLog log;
    const auto window = Open(Before);
    // 500 is saved first, then a non-numeric text is refused, so Run must still use 500.
    Act(window.get(), {"Edit2=500", "Button3", "Edit2=12.5x", "Button3", "BitBtn1"});

    // The refusal quotes the text exactly as typed.
    QCOMPARE(log.texts(),
             QStringList{"You inputted \"12.5x\", it is not a number. Please, repeat again"});
    // The refused text stays in the box for the operator to correct.
    QCOMPARE(Edit(window.get(), "Edit2")->text(), QStringLiteral("12.5x"));
    QCOMPARE(Caption(window.get(), "Label7"), QStringLiteral("Ammonia\rin ppb =   500.0"));
    QVERIFY(calculators::ConductivityBeforeState.ammoniaPpb == 500);
    // 500 ppb of ammonia alone, not the 125 the bare reading would have made of the text.
    QCOMPARE(Edit(window.get(), "Edit6")->text(), QStringLiteral("2.1594"));
}

void ConductivityWindowsTest::faultShowsTheFaultBox_data()
{
    QTest::addColumn<int>("unit");
    QTest::newRow("before") << int(Before);
    QTest::newRow("after") << int(After);
}

void ConductivityWindowsTest::faultShowsTheFaultBox()
{
    QFETCH(int, unit);

    MessageLog log;
    const auto window = Open(unit);
    // Chloride is Edit4, Button7 and Label9 in both windows.
    Act(window.get(), {"Edit4=1000", "Button7", "Edit4=1e5000", "Button7"});

    // 1e5000 is beyond range, so only the fault box appears, and the earlier 1000 stays in both
    // the caption and the record.
    QCOMPARE(log.texts(), QStringList{"Floating point overflow."});
    // The fault box uses the critical icon, unlike the plain limit messages.
    QCOMPARE(log.boxes().value(0).icon, QMessageBox::Critical);
    QCOMPARE(log.boxes().value(0).title, QStringLiteral("Demonstration"));
    QCOMPARE(Caption(window.get(), "Label9"), QStringLiteral("Chloride\rin ppb =  1000.0"));
    const extended chloride = unit == Before ? calculators::ConductivityBeforeState.chloridePpb
                                             : calculators::ConductivityAfterState.chloridePpb;
    QVERIFY(chloride == 1000);
    QVERIFY(window->isVisible()); // the program carries on
}

void ConductivityWindowsTest::helpOpensTheAfterFilterHelp()
{
    const auto window = Open(After);
    // The help is destroyed when it closes: look at it while it is open.
    bool rightHelp = false;
    QWidget *owner = nullptr;
    // The handler runs while the modal help is open, the only time Help_after points at it.
    AnswerNextModal([&](QWidget *modal) {
        // Both the global and the dynamic type of the modal are checked.
        rightHelp = modal == Help_after && dynamic_cast<THelp_after *>(modal);
        owner = modal ? modal->parentWidget() : nullptr;
    });
    Act(window.get(), {"BitBtn2"});
    QVERIFY(rightHelp);
    // The help is parented to the calculator window that opened it.
    QCOMPARE(owner, window.get());
    QVERIFY(!Help_after); // destroyed when closed
    // Closing the help leaves the calculator open.
    QVERIFY(window->isVisible());
}

void ConductivityWindowsTest::closing_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("action"); // a button to click, or the key Esc or Enter
    QTest::addColumn<bool>("closes");

    // BitBtn2 closes the before window but opens help in the after window, where BitBtn3 is
    // Cancel.
    QTest::newRow("before: Close") << int(Before) << "BitBtn2" << true;
    QTest::newRow("before: Esc does nothing") << int(Before) << "Esc" << false;
    QTest::newRow("before: Enter does nothing") << int(Before) << "Enter" << false;
    QTest::newRow("after: Cancel") << int(After) << "BitBtn3" << true;
    // Esc closes only the after window.
    QTest::newRow("after: Esc") << int(After) << "Esc" << true;
    QTest::newRow("after: Enter does nothing") << int(After) << "Enter" << false;
}

void ConductivityWindowsTest::closing()
{
    QFETCH(int, unit);
    QFETCH(QString, action);
    QFETCH(bool, closes);

    // Opened as the main window opens it: modally, destroyed when its loop ends.
    bool closed = false, instanceSet = false;
    // Fires inside ShowModalWindow's event loop, while the window is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto *window = dynamic_cast<controls::Form *>(QApplication::activeModalWidget());
        // The global Conductivity_before or Conductivity_after must point at the window being
        // shown.
        instanceSet =
            window && (unit == Before ? static_cast<QWidget *>(Conductivity_before)
                                      : static_cast<QWidget *>(Conductivity_after)) == window;
        if (!window)
            return;
        // Keys go to the focused control, or to the window itself when nothing has focus.
        if (action == "Esc" || action == "Enter")
            QTest::keyClick(window->focusWidget() ? window->focusWidget() : window,
                            action == "Esc" ? Qt::Key_Escape : Qt::Key_Return);
        else
            Act(window, {action});
        // Visibility after the action tells whether it closed the window.
        closed = !window->isVisible();
        // An action that did not close the window is followed by a close, so the modal loop can
        // end.
        if (!closed)
            window->close(); // the close box
    });
    if (unit == Before)
        controls::ShowModalWindow(Conductivity_before, nullptr);
    else
        controls::ShowModalWindow(Conductivity_after, nullptr);

    QVERIFY(instanceSet);
    QCOMPARE(closed, closes);
    // Both globals are null once the modal loop returns, whichever window was opened.
    QVERIFY(!Conductivity_before && !Conductivity_after);
}

QTEST_MAIN(ConductivityWindowsTest)
#include "conductivity_windows_test.moc"
