// What the pH windows show when their solver's step budget runs out: the pH of the last iterate,
// as the record holds it, or the fault box where that iterate has no pH.

#include "calculators/Unit5.h"
#include "calculators/Unit6.h"
#include "calculators/calculator_state.h"
#include "calculators/tests/message_log.h"
#include "core/number_text.h"
#include "core/quantities.h"
#include "core/solvers.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

// Formats a number through core::FormatFixed with the given width and decimals, so expected texts
// match the windows' own formatting. Edit6 uses width 2 and 5 decimals.
QString Fixed(core::extended x, int width, int decimals)
{
    return QString::fromStdString(core::FormatFixed(x, width, decimals));
}

// Enters a value the way the operator does: the edit box's text first, then a click on the button
// beside it.
void Save(QWidget &window, const char *edit, const char *save, const QString &text)
{
    window.findChild<QLineEdit *>(edit)->setText(text);
    QTest::mouseClick(window.findChild<QAbstractButton *>(save), Qt::LeftButton);
}

// Reads the named line edit's text, or the text of a label with that name when there is no such
// edit.
QString Text(const QWidget &window, const char *name)
{
    if (const auto *edit = window.findChild<QLineEdit *>(name))
        return edit->text();
    return window.findChild<QLabel *>(name)->text();
}

} // namespace

class StepBudgetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QGuiApplication::setApplicationDisplayName(QStringLiteral("Budget")); }
    void init() { calculators::ResetRecords(); }
    void phBeforeShowsTheLastIterate();
    void phAfterShowsTheLastIterate();
    void phAfterFaultsOnANegativeLastIterate();
};

void StepBudgetTest::phBeforeShowsTheLastIterate()
{
    constexpr long kBudget = 5;
    // The second constructor argument caps the solver at 5 steps for this window.
    TpH_before window(nullptr, kBudget);
    window.show();
    MessageLog log;
    Save(window, "Edit4", "Button7", QStringLiteral("100"));
    QTest::mouseClick(window.findChild<QAbstractButton *>("BitBtn1"), Qt::LeftButton);

    // A fresh state solved on its own, with the same molar ammonia and the same budget, gives the
    // figures the window must show. The stop must be Budget, or the test would not be checking the
    // cut-off case.
    core::TPhBeforeState alone;
    const core::SolverResult five = core::SolveAmmoniaPh(
        core::PpbToMolar(100, core::kReciprocalMassAmmonia), alone, {}, kBudget);
    QCOMPARE(five.stop, core::SolverStop::Budget);
    const core::TPhBeforeState &state = calculators::PhBeforeState;
    QCOMPARE(Text(window, "Edit6"), Fixed(five.pH, 2, 5));
    QVERIFY(Text(window, "Edit6") != "8.66375"); // far from settled after five steps
    QCOMPARE(Text(window, "Label3"), "H = " + Fixed(alone.iterate, 2, 5));
    // Exact comparison on purpose: the shared record must hold the very iterate and pH that the
    // solver alone reached.
    QVERIFY(state.iterate == alone.iterate && state.pH == five.pH);
    QVERIFY(log.texts().isEmpty());
}

void StepBudgetTest::phAfterShowsTheLastIterate()
{
    constexpr long kBudget = 5;
    TpH_after window(nullptr, kBudget);
    window.show();
    MessageLog log;
    Save(window, "Edit1", "Button1", QStringLiteral("1"));
    QTest::mouseClick(window.findChild<QAbstractButton *>("BitBtn1"), Qt::LeftButton);

    // Conductivity 1 matches the "1" saved through Edit1 and Button1.
    core::TPhAfterState alone{.conductivity = 1};
    const core::SolverResult five = core::SolveFilteredPh(alone, {}, kBudget);
    QCOMPARE(five.stop, core::SolverStop::Budget);
    QCOMPARE(Text(window, "Edit6"), Fixed(five.pH, 2, 5));
    QVERIFY(Text(window, "Edit6") != "5.54414");
    QVERIFY(calculators::PhAfterState.pH == five.pH);
    QVERIFY(log.texts().isEmpty());
}

void StepBudgetTest::phAfterFaultsOnANegativeLastIterate()
{
    // K 1 with 1000 ppb chloride: the 22nd iterate is the one below zero that cuts the chloride.
    TpH_after window(nullptr, 22);
    window.show();
    MessageLog log;
    Save(window, "Edit1", "Button1", QStringLiteral("1"));
    Save(window, "Edit4", "Button7", QStringLiteral("1000"));
    QTest::mouseClick(window.findChild<QAbstractButton *>("BitBtn1"), Qt::LeftButton);

    // The chloride notice comes first, then the fault text, in that order. No pH is shown for that
    // iterate.
    QCOMPARE(
        log.texts(),
        (QStringList{QStringLiteral("Please, decrease concentration of Chloride, because in this "
                                    "case Cl-ions must be less..."),
                     QStringLiteral("Invalid floating point operation.")}));
    QCOMPARE(log.boxes().last().icon, QMessageBox::Critical);
    QCOMPARE(Text(window, "Edit4"), "  100.0"); // the cut stays, as before a fault
    QCOMPARE(Text(window, "Edit6"), "");
    // After the fault the record's pH is 0 and the window stays open.
    QVERIFY(calculators::PhAfterState.pH == 0);
    QVERIFY(window.isVisible());
}

QTEST_MAIN(StepBudgetTest)
#include "step_budget_test.moc"
