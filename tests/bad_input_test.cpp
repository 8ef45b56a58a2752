// The inputs an operator can produce, tried on every field kind in the real windows, each with
// the one outcome it must give: a saved value (with its notice where the pH is replaced), a clear
// message with nothing changed, or the fault box with nothing changed. Never a crash, never a
// silent wrong value.

#include "calculators/Unit3.h"
#include "calculators/Unit4.h"
#include "calculators/Unit6.h"
#include "calculators/calculator_state.h"
#include "calculators/tests/message_log.h"
#include "core/number_text.h"
#include "shell/start_up.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cstring>
#include <memory>

using core::extended;

namespace {

enum class Outcome
{
    Saved,   // the value is stored (perhaps replaced, with a notice) and shown
    Refused, // "not a number": nothing changes
    Fault    // the fault box: nothing changes
};

struct Expect
{
    Outcome outcome;
    extended value = 0;
    const char *notice = nullptr; // the notice shown with a saved value
    QString shown = {};           // a saved value as its caption shows it, after the prefix
};

const char kLow7[] = "You inputted pH <7. Please, repeat again";
const char kLow6[] =
    "At this calculation less than 6 pH is impossible. About details check in HELP";
const char kHigh[] = "You inputted pH > 14. Please, repeat again";

const Expect kRefused{Outcome::Refused};
const Expect kFault{Outcome::Fault};
// Zero as read: a concentration or K stores it; a pH of 0 is below either window's limit.
const Expect kZero{Outcome::Saved, 0, nullptr, "    0.0"};
const Expect kZeroPh7{Outcome::Saved, 7, kLow7, "7.000\r"};
const Expect kZeroPh6{Outcome::Saved, 0, kLow6, "0.000\r"};
const Expect kFourteen{Outcome::Saved, 14, kHigh, "14.000\r"};

// The field kinds: a concentration and K (no limits), and the pH of both conductivity windows,
// whose low limits differ (below 7 takes 7; below 6 takes 0).
enum Column
{
    Concentration,
    ConductivityK,
    PhLimit7,
    PhLimit6,
    Columns
};

struct Row
{
    const char *name;
    QString text;
    Expect expect[Columns];
};

QList<Row> Rows()
{
    const QString largest = "118973149535723176" + QString(4933 - 18, u'0') + ".0";
    return {
        {"empty", "", {kZero, kZero, kZeroPh7, kZeroPh6}},
        {"blanks only", "     ", {kZero, kZero, kZeroPh7, kZeroPh6}},
        {"minus alone", "-", {kRefused, kRefused, kRefused, kRefused}},
        {"point alone", ".", {kZero, kZero, kZeroPh7, kZeroPh6}},
        {"exponent alone", "e5", {kZero, kZero, kZeroPh7, kZeroPh6}},
        {"huge exponent", "1e5000", {kFault, kFault, kFault, kFault}},
        {"tiny exponent", "1e-5000", {kZero, kZero, kZeroPh7, kZeroPh6}},
        {"nan", "nan", {kRefused, kRefused, kRefused, kRefused}},
        {"inf", "inf", {kRefused, kRefused, kRefused, kRefused}},
        {"hexadecimal", "0x10", {kRefused, kRefused, kRefused, kRefused}},
        {"unicode minus", QStringLiteral("\u22125"), {kRefused, kRefused, kRefused, kRefused}},
        {"decimal comma", "7,5", {kRefused, kRefused, kRefused, kRefused}},
        // The box holds at most 32767 characters: what reaches Save is that many digits.
        {"100000 ones", QString(100000, '1'), {kFault, kFault, kFault, kFault}},
        {"100000 zeros", QString(100000, '0'), {kZero, kZero, kZeroPh7, kZeroPh6}},
        // Every digit folds into one mantissa, which overflows past about 4932 digits.
        {"point and 100000 digits", "0." + QString(99998, '3'), {kFault, kFault, kFault, kFault}},
        {"control characters", "\x01\x02\x1b", {kRefused, kRefused, kRefused, kRefused}},
        {"nul after a digit", QString("5") + QChar(0), {kRefused, kRefused, kRefused, kRefused}},
        {"tab and line ends around",
         "\t8\r\n",
         {{Outcome::Saved, 8, nullptr, "    8.0"},
          {Outcome::Saved, 8, nullptr, "    8.0"},
          {Outcome::Saved, 8, nullptr, "8.000\r"},
          {Outcome::Saved, 8, nullptr, "8.000\r"}}},
        {"negative", "-5", {kZero, kZero, kZeroPh7, kZeroPh6}},
        {"above 14",
         "15",
         {{Outcome::Saved, 15, nullptr, "   15.0"},
          {Outcome::Saved, 15, nullptr, "   15.0"},
          kFourteen,
          kFourteen}},
        // 4933 digits before the point: the caption holds them all.
        {"largest",
         "1.18973149535723176502e4932",
         {{Outcome::Saved, 1.18973149535723176502e4932L, nullptr, largest},
          {Outcome::Saved, 1.18973149535723176502e4932L, nullptr, largest},
          kFourteen,
          kFourteen}},
    };
}

struct Field
{
    const char *edit, *save, *caption;
    extended *slot;
    const char *before; // a value saved first, so that "nothing changed" is visible
    const char *prefix;
};

Field FieldOf(Column column)
{
    switch (column) {
    case Concentration:
        return {"Edit2",  "Button3",
                "Label7", &calculators::ConductivityBeforeState.ammoniaPpb,
                "123.25", "Ammonia\rin ppb = "};
    case ConductivityK:
        return {"Edit1", "Button1",           "Label10", &calculators::PhAfterState.conductivity,
                "0.5",   "K =\rin mkSm/cm = "};
    case PhLimit7:
        return {"Edit1", "Button1", "Label10", &calculators::ConductivityBeforeState.pH,
                "9.5",   "pH = "};
    default:
        return {"Edit1", "Button1", "Label10", &calculators::ConductivityAfterState.pH,
                "8.25",  "pH = "};
    }
}

std::unique_ptr<controls::Form> OpenWindow(Column column)
{
    std::unique_ptr<controls::Form> window;
    switch (column) {
    case Concentration:
    case PhLimit7:
        window = std::make_unique<TConductivity_before>(nullptr);
        break;
    case ConductivityK:
        window = std::make_unique<TpH_after>(nullptr);
        break;
    default:
        window = std::make_unique<TConductivity_after>(nullptr);
        break;
    }
    window->show();
    return window;
}

bool Same(extended a, extended b)
{
    return std::memcmp(&a, &b, 10) == 0;
}

} // namespace

class BadInputTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { StartUp(); }
    void eachInputHasItsOutcome_data();
    void eachInputHasItsOutcome();
};

void BadInputTest::eachInputHasItsOutcome_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("value"); // FormatFixed(value, 1, 25): exact enough to compare
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("shown");
    const char *const kinds[] = {"concentration", "K", "pH, low limit 7", "pH, low limit 6"};
    for (const Row &row : Rows()) {
        for (int column = 0; column < Columns; ++column) {
            const Expect &e = row.expect[column];
            QTest::addRow("%s: %s", kinds[column], row.name)
                << column << row.text << int(e.outcome)
                << QString::fromStdString(core::FormatFixed(e.value, 1, 25))
                << QString::fromUtf8(e.notice ? e.notice : "") << e.shown;
        }
    }
}

void BadInputTest::eachInputHasItsOutcome()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(int, outcome);
    QFETCH(QString, value);
    QFETCH(QString, notice);
    QFETCH(QString, shown);

    MessageLog log;
    const auto window = OpenWindow(Column(column));
    const Field field = FieldOf(Column(column));
    auto *edit = window->findChild<QLineEdit *>(field.edit);
    auto *save = window->findChild<QAbstractButton *>(field.save);
    auto *caption = window->findChild<QLabel *>(field.caption);

    edit->setText(QString::fromLatin1(field.before));
    save->click();
    QVERIFY(log.boxes().isEmpty());
    const extended before = *field.slot;
    const QString captionBefore = caption->text();
    log.clear();

    edit->setText(text);
    const QString typed = edit->text(); // what the box kept of it
    save->click();

    switch (Outcome(outcome)) {
    case Outcome::Saved: {
        QCOMPARE(QString::fromStdString(core::FormatFixed(*field.slot, 1, 25)), value);
        QCOMPARE(caption->text(), QString::fromUtf8(field.prefix) + shown);
        const QStringList expected = notice.isEmpty() ? QStringList() : QStringList{notice};
        QCOMPARE(log.texts(), expected);
        if (!notice.isEmpty())
            QCOMPARE(edit->text(), QString()); // a replaced pH empties its box
        break;
    }
    case Outcome::Refused:
        QCOMPARE(log.boxes().size(), 1);
        QVERIFY2(log.texts().first().startsWith(QStringLiteral("You inputted \"")) &&
                     log.texts().first().endsWith(QStringLiteral(". Please, repeat again")),
                 qPrintable(log.texts().first()));
        QVERIFY(Same(*field.slot, before));
        QCOMPARE(caption->text(), captionBefore);
        QCOMPARE(edit->text(), typed);
        break;
    case Outcome::Fault:
        QCOMPARE(log.boxes().size(), 1);
        QCOMPARE(log.boxes().first().icon, QMessageBox::Critical);
        QCOMPARE(log.texts().first(), QStringLiteral("Floating point overflow."));
        QVERIFY(Same(*field.slot, before));
        QCOMPARE(caption->text(), captionBefore);
        break;
    }
}

QTEST_MAIN(BadInputTest)
#include "bad_input_test.moc"
