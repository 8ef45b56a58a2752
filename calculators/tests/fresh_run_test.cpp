// A fresh calculation from typed texts (the command line's) says what a freshly opened window
// says for the same texts typed and saved in window order and Run: the same notices in the same
// order, the same result box, the same full value, the same refusal, no-fit message or fault box.

#include "calculations/calculation.h"
#include "calculators/calculator_state.h"
#include "calculators/tests/message_log.h"
#include "calculators/tests/open_calculator.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <cstring>
#include <map>
#include <random>
#include <memory>
#include <string>
#include <vector>

using calculations::Outcome;

namespace {

// Each field's edit box and Save button, by the field's name.
struct FieldControls
{
    const char *edit, *save;
};

// Keyed first by calculator name, then by field rule name. The test looks entries up with `at`,
// which throws std::out_of_range. The sweep types every field a calculator's rules name, so each
// of those names needs an entry here. Different calculators reuse the same object names for
// different fields.
const std::map<std::string, std::map<std::string, FieldControls>> kControls = {
    {"conductivity-before",
     {{"ph", {"Edit1", "Button1"}},
      {"ammonia", {"Edit2", "Button3"}},
      {"sodium", {"Edit3", "Button5"}},
      {"chloride", {"Edit4", "Button7"}}}},
    {"conductivity-after", {{"ph", {"Edit1", "Button1"}}, {"chloride", {"Edit4", "Button7"}}}},
    {"ph-before", {{"ammonia", {"Edit4", "Button7"}}}},
    {"ph-after", {{"k", {"Edit1", "Button1"}}, {"chloride", {"Edit4", "Button7"}}}},
};


// The record's result slot, where the window's Run leaves the full value.
core::extended ResultSlot(const std::string &calculator)
{
    // Any name other than the first three falls through to the pH-after record. Callers pass only
    // names that FindCalculator accepted.
    if (calculator == "conductivity-before")
        return calculators::ConductivityBeforeState.conductivity;
    if (calculator == "conductivity-after")
        return calculators::ConductivityAfterState.conductivity;
    if (calculator == "ph-before")
        return calculators::PhBeforeState.pH;
    return calculators::PhAfterState.pH;
}

QString Utf8(const std::string &text)
{
    // Decodes the std::string as UTF-8, so notices and messages holding non-ASCII text compare as
    // the window shows them.
    return QString::fromStdString(text);
}

} // namespace

// Each data row runs in a freshly opened window. init clears the shared calculator records before
// every row, so the previous row's saves and results cannot reach this row's Run.
class FreshRunTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QGuiApplication::setApplicationDisplayName(QStringLiteral("Fresh")); }
    void init() { calculators::ResetRecords(); }
    void sameAsTheWindow_data();
    void sameAsTheWindow();
};

// Builds two kinds of row: the hand-picked cases below, then a seeded sweep of every calculator.
void FreshRunTest::sameAsTheWindow_data()
{
    QTest::addColumn<QString>("calculator");
    QTest::addColumn<QStringList>("fields"); // name=text, in any order

    const struct
    {
        const char *name, *calculator;
        QStringList fields;
    } rows[] = {
        {"before: figures", "conductivity-before", {"ph=9", "ammonia=500"}},
        {"before: every field",
         "conductivity-before",
         {"chloride=1000", "sodium=100", "ammonia=50", "ph=9.2"}},
        {"before: pH low, negative sodium, blanks",
         "conductivity-before",
         {"ph=6.5", "sodium=-3", "chloride= 1e3 "}},
        {"before: pH high, other blanks",
         "conductivity-before",
         {QStringLiteral("ph=\u00A015\u3000"), "ammonia=1"}},
        {"before: refused after a notice", "conductivity-before", {"ammonia=7,5", "ph=3"}},
        {"before: refusal quoting an invisible character",
         "conductivity-before",
         {QStringLiteral("sodium=1\u200B2")}},
        {"before: fault of a number beyond range",
         "conductivity-before",
         {"ph=9", "chloride=1e5000"}},
        {"after: figures", "conductivity-after", {"ph=6", "chloride=100"}},
        {"after: pH low taken as 0", "conductivity-after", {"ph=4"}},
        {"after: pH empty", "conductivity-after", {"ph="}},
        {"pH before: nothing saved", "ph-before", {}},
        {"pH before: figures", "ph-before", {"ammonia=100"}},
        {"pH before: negative zero", "ph-before", {"ammonia=-0"}},
        {"pH after: nothing saved is pure water", "ph-after", {}},
        {"pH after: K saved empty is pure water", "ph-after", {"k=", "chloride=100"}},
        {"pH after: K of blanks is 0, no fit", "ph-after", {"k=  "}},
        {"pH after: negative K, no fit", "ph-after", {"k=-1", "chloride=1000"}},
        {"pH after: one cut", "ph-after", {"k=1", "chloride=1000"}},
        {"pH after: three cuts", "ph-after", {"chloride=100", "k=0.055"}},
        {"pH after: K just above the bound", "ph-after", {"k=0.0529"}},
    };
    // Each row's name is also its test label, so rows must keep distinct names.
    for (const auto &row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.calculator) << row.fields;

    // A seeded sweep over what an operator might type: plain and exponent forms, signs, blanks,
    // values from far below to far beyond the chemistry, a field now and then left unsaved.
    std::mt19937_64 random(20261216);
    // Gives an index in 0..n-1. The seed is fixed, so the sweep produces the same rows on every
    // run.
    const auto pick = [&](std::size_t n) { return std::size_t(random() % n); };
    // Each random text is: leading blanks, an optional sign, a mantissa of 0..99999, a point half
    // the time, an exponent one time in three, and trailing blanks. The point goes after 1 to 4
    // digits, or at the end if the mantissa is shorter. The exponent runs from e-8 to e4, since
    // pick(13) gives 0..12 and then 8 is subtracted. Example: blank " ", sign "-", mantissa
    // "12345", point after 2 digits, exponent 3 gives " -12.345e3".
    const auto typed = [&] {
        static const char *const kSigns[] = {"", "", "", "-", "+"};
        static const char *const kBlanks[] = {"", "", " ", "  "};
        const int digits = int(pick(4)) + 1;
        QString mantissa = QString::number(qulonglong(random() % 100000));
        if (pick(2))
            mantissa.insert(std::min<qsizetype>(digits, mantissa.size()), u'.');
        QString text = QString::fromLatin1(kBlanks[pick(4)]) + QLatin1String(kSigns[pick(5)]) +
                       mantissa;
        if (pick(3) == 0)
            text += QStringLiteral("e%1").arg(int(pick(13)) - 8);
        return text + QLatin1String(kBlanks[pick(4)]);
    };
    // Makes forty rows per calculator. Each field is typed with chance 4/5, so some rows leave
    // fields unsaved and some save none.
    for (const calculations::CalculatorInfo &info : calculations::Calculators()) {
        for (int i = 0; i < 40; ++i) {
            QStringList fields;
            for (const calculations::FieldRule &rule : info.fields)
                if (pick(5) != 0)
                    fields << QStringLiteral("%1=%2").arg(QLatin1String(rule.name), typed());
            QTest::addRow("sweep %s %d", info.name, i) << QString::fromLatin1(info.name) << fields;
        }
    }
}

void FreshRunTest::sameAsTheWindow()
{
    QFETCH(QString, calculator);
    QFETCH(QStringList, fields);
    const std::string name = calculator.toStdString();
    const calculations::CalculatorInfo *info = calculations::FindCalculator(name);
    // A name the registry does not know fails the row here, before anything below dereferences it.
    QVERIFY(info);

    // The views in `named` point into these strings. They are taken only after `texts` is
    // complete, because a later push_back could reallocate and leave them dangling.
    std::vector<std::string> texts; // kept alive for the views
    for (const QString &field : fields)
        texts.push_back(field.toStdString());
    std::vector<calculations::FieldText> named;
    for (const std::string &text : texts) {
        // Splits at the first '=', so "k=" gives name "k" and an empty text. Any further '=' stays
        // in the text.
        const std::size_t equals = text.find('=');
        named.push_back(
            {std::string_view(text).substr(0, equals), std::string_view(text).substr(equals + 1)});
    }
    std::vector<std::string> notices;
    // The callback appends notices in the order CalculateFresh reports them. That order is
    // compared with the window's boxes below.
    const calculations::Calculated fresh = calculations::CalculateFresh(
        *info, named, [&](const std::string &notice) { notices.push_back(notice); });

    // The window: each field typed and saved in window order; Run, unless a Save ended it.
    MessageLog log;
    const auto window = OpenCalculator(QString::fromStdString(name));
    bool ended = false;
    // Walks the rules in window order, not in the order the row lists its fields. Within each rule
    // it types and saves every entry with that name. After each rule it checks the last box: a
    // critical box (a fault) or a "not a number" refusal ends the window's run.
    for (const calculations::FieldRule &rule : info->fields) {
        for (const calculations::FieldText &field : named) {
            if (field.name != rule.name)
                continue;
            // The edit box and Save button for this field in this calculator's window.
            const FieldControls controls = kControls.at(name).at(rule.name);
            window->findChild<QLineEdit *>(controls.edit)
                ->setText(QString::fromUtf8(field.text.data(), qsizetype(field.text.size())));
            QTest::mouseClick(window->findChild<QAbstractButton *>(controls.save), Qt::LeftButton);
        }
        const QList<MessageLog::Box> &boxes = log.boxes();
        ended = !boxes.isEmpty() && (boxes.last().icon == QMessageBox::Critical ||
                                     boxes.last().text.contains(QLatin1String("not a number")));
        if (ended)
            break;
    }
    // Run is pressed only if no Save ended the run. A no-fit outcome still presses Run.
    if (!ended)
        QTest::mouseClick(window->findChild<QAbstractButton *>("BitBtn1"), Qt::LeftButton);

    // The window's boxes: the notices (a chloride cut without the chloride after it), then the
    // refusal, no-fit message or fault box.
    QStringList expected;
    // A chloride-cut notice is compared by its prefix alone. The value that follows the prefix is
    // checked further down against the chloride box.
    for (const std::string &notice : notices) {
        expected << (notice.starts_with(calculations::kChlorideReduced)
                         ? QString::fromUtf8(calculations::kChlorideReduced)
                         : Utf8(notice));
    }
    // Every outcome other than Result adds exactly one box after the notices: the refusal, the
    // no-fit message or the fault.
    if (fresh.outcome != Outcome::Result)
        expected << Utf8(fresh.message);
    QCOMPARE(log.texts(), expected);

    // Ending early must match the fresh outcome: only a refusal or a fault stops before Run.
    QCOMPARE(ended, fresh.outcome == Outcome::Refused || fresh.outcome == Outcome::Fault);
    if (ended)
        return;
    // The result box is compared even for a no-fit outcome, where it holds whatever text the fresh
    // run reports.
    const QString box = window->findChild<QLineEdit *>("Edit6")->text();
    QCOMPARE(box, Utf8(fresh.result));
    if (fresh.outcome == Outcome::Result) {
        const core::extended slot = ResultSlot(name);
        // Compares the stored bytes rather than using ==. A zero of the other sign, or a value
        // differing only in its last bits, therefore fails.
        QVERIFY(std::memcmp(&slot, &fresh.value, 10) == 0);
    }
    if (fresh.chlorideNotices > 0) {
        const QString chloride = window->findChild<QLineEdit *>("Edit4")->text().trimmed();
        // The last notice must be the chloride cut, with the chloride box's trimmed text in it.
        // Example: a box holding "1000" gives the prefix followed by " Chloride = 1000 ppb".
        QCOMPARE(Utf8(notices.back()), QString::fromUtf8(calculations::kChlorideReduced) +
                                           " Chloride = " + chloride + " ppb");
    }
}

QTEST_MAIN(FreshRunTest)
#include "fresh_run_test.moc"
