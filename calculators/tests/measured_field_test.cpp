/*
 * Tests MeasuredField on a small form with three edit boxes and three labels, one pair for each
 * field kind: concentration, conductivity and pH. Each MeasuredField is bound through Row to its
 * own slots in a Record. Each data row types or pastes a text, calls Save or New, and then checks
 * four things. These are every record slot against what Committed predicts, the edit box text, the
 * caption, and the boxes MessageLog collected. init resets the shared records and builds a new
 * window for every row, so no row sees another's saves.
 */
#include "calculators/calculator_state.h"
#include "calculators/measured_field.h"
#include "calculators/tests/message_log.h"
#include "controls/form.h"
#include "core/fpu_fault.h"
#include "core/number_text.h"
#include "core/quantities.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <array>
#include <cmath>
#include <memory>

using calculations::FieldKind;
using calculators::FieldRow;
using calculators::MeasuredField;
using core::extended;

namespace {

// No rule below carries this text. Rows that expect it exercise the pH field's own upper bound of
// 14.
const char kTooHigh[] = "You inputted pH > 14. Please, repeat again";
// The same text is given to the pH rule's low limit below, so rows can expect it by name.
const char kTooLow[] = "pH below 6";

// The values double as indexes into kRules, kDesignCaptions and FieldWindow::fields. The order
// must stay the same in all four.
enum Field
{
    Concentration,
    Conductivity,
    PH
};

// One field of each kind.
const controls::ControlRow kControls[] = {
    {.kind = controls::Kind::Label,
     .name = "Label1",
     .rect = {10, 40, 0, 0},
     .text = "Chloride =0"},
    {.kind = controls::Kind::Label, .name = "Label2", .rect = {110, 40, 0, 0}, .text = "K = 0"},
    {.kind = controls::Kind::Label, .name = "Label3", .rect = {210, 40, 0, 0}, .text = "pH = 0"},
    {.kind = controls::Kind::Edit, .name = "Edit1", .rect = {10, 10, 80, 24}},
    {.kind = controls::Kind::Edit, .name = "Edit2", .rect = {110, 10, 80, 24}},
    {.kind = controls::Kind::Edit, .name = "Edit3", .rect = {210, 10, 80, 24}},
};
// The labels' design texts, indexed by Field. After a refusal or a fault the caption must still
// read exactly this.
const char *const kDesignCaptions[] = {"Chloride =0", "K = 0", "pH = 0"};

// Every slot starts at its own odd value, so a slot written by mistake shows.
struct Record
{
    // Committed starts from these same defaults. So any slot a field does not own must come out of
    // a save still holding its default.
    extended ppb = 41, molar = 42, k = 43, pH = 44, hydrogen = 45, hydroxide = 46;
};

// One rule of each kind. The prefixes and reset texts are the windows' own.
const calculations::FieldRule kRules[] = {
    {.kind = FieldKind::Concentration,
     .name = "chloride",
     .prefix = "Chloride\rin ppb = ",
     .resetText = "0",
     .reciprocalMass = core::kReciprocalMassChloride},
    {.kind = FieldKind::Conductivity, .name = "k", .prefix = "K =\rin mkSm/cm = ", .resetText = ""},
    {.kind = FieldKind::PH,
     .name = "ph",
     .prefix = "pH = ",
     .resetText = "",
     .limits = {.lowLimit = 6, .lowValue = 0, .lowMessage = kTooLow}},
};

// The field's row, its slots in `record`.
FieldRow Row(Field field, Record &record)
{
    // Tells each field which rule, edit box and caption it uses, and which Record slots it writes.
    // Concentration writes ppb and molar, conductivity only k, and pH writes pH, hydrogen and
    // hydroxide.
    switch (field) {
    case Concentration:
        return {.rule = &kRules[field],
                .edit = "Edit1",
                .caption = "Label1",
                .record = {.value = &record.ppb, .molar = &record.molar}};
    case Conductivity:
        return {.rule = &kRules[field],
                .edit = "Edit2",
                .caption = "Label2",
                .record = {.value = &record.k}};
    case PH:
        // pH leaves the switch so the function ends in a single return on every path.
        break;
    }
    return {.rule = &kRules[field],
            .edit = "Edit3",
            .caption = "Label3",
            .record = {
                .value = &record.pH, .hydrogen = &record.hydrogen, .hydroxide = &record.hydroxide}};
}

// The record as a field should leave it after committing `value`.
Record Committed(Field field, extended value)
{
    // Builds the expected record from the defaults plus the slots the field owns. Those slots are
    // derived with the same core conversions the field uses. Example: pH 9.2 sets pH to 9.2,
    // hydrogen to HydrogenFromPh(9.2) and hydroxide from that hydrogen.
    Record r;
    switch (field) {
    case Concentration:
        r.ppb = value;
        r.molar = core::PpbToMolar(value, core::kReciprocalMassChloride);
        break;
    case Conductivity:
        r.k = value;
        break;
    case PH:
        r.pH = value;
        r.hydrogen = core::HydrogenFromPh(value);
        r.hydroxide = core::HydroxideFromHydrogen(r.hydrogen);
        break;
    }
    return r;
}

bool Same(extended a, extended b)
{
    // Also compares the sign bit, so 0 and -0 differ. A NaN never counts as the same, because NaN
    // == NaN is false.
    return a == b && std::signbit(a) == std::signbit(b);
}

void CompareRecords(const Record &actual, const Record &expected)
{
    // The slot index in a failure message counts in this order: 0 is ppb, 1 molar, 2 k, 3 pH, 4
    // hydrogen, 5 hydroxide.
    const std::array<std::pair<extended, extended>, 6> pairs = {{
        {actual.ppb, expected.ppb},
        {actual.molar, expected.molar},
        {actual.k, expected.k},
        {actual.pH, expected.pH},
        {actual.hydrogen, expected.hydrogen},
        {actual.hydroxide, expected.hydroxide},
    }};
    // QVERIFY2 returns from this function at the first differing slot. Later slots are then not
    // reported.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        QVERIFY2(Same(pairs[i].first, pairs[i].second),
                 qPrintable(QStringLiteral("slot %1: %2, expected %3")
                                .arg(i)
                                .arg(double(pairs[i].first))
                                .arg(double(pairs[i].second))));
    }
}

// `record` is declared before `fields`, so it is built first. Row takes pointers into it, which
// makes that member order necessary.
class FieldWindow : public controls::Form
{
public:
    FieldWindow()
        : Form({.caption = "fields", .position = {0, 0}, .clientSize = {320, 90}}, kControls,
               nullptr),
          fields{
              MeasuredField(*this, Row(Concentration, record)),
              MeasuredField(*this, Row(Conductivity, record)),
              MeasuredField(*this, Row(PH, record)),
          }
    {}

    // Looks the control up by name on each call, through the same Row the field was built with.
    QLineEdit *edit(Field f) { return control<QLineEdit>(Row(f, record).edit); }
    QString caption(Field f) { return control<QLabel>(Row(f, record).caption)->text(); }
    // Clears the box and then sends real key clicks, so the text arrives as typing would deliver
    // it.
    void type(Field f, const QString &text)
    {
        edit(f)->clear();
        QTest::keyClicks(edit(f), text);
    }

    Record record;
    std::array<MeasuredField, 3> fields;
};

} // namespace

class MeasuredFieldTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void save_data();
    void save();
    void refusesTextThatIsNotANumber_data();
    void refusesTextThatIsNotANumber();
    void startsAnew_data();
    void startsAnew();
    void faultLeavesTheFieldAsItWas_data();
    void faultLeavesTheFieldAsItWas();

private:
    std::unique_ptr<FieldWindow> window_;
};

void MeasuredFieldTest::init()
{
    calculators::ResetRecords(); // no field of an earlier window counts as committed
    // A new window per row also gives every caption and edit box its design text again.
    window_ = std::make_unique<FieldWindow>();
    window_->show();
}

void MeasuredFieldTest::save_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // read by the core's own reader, so no rounding of ours
    QTest::addColumn<QString>("edit");   // the box afterwards
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("messages");

    // The windows' own prefixes, repeated here to build the expected caption.
    const char *const ppb = "Chloride\rin ppb = ";
    const char *const k = "K =\rin mkSm/cm = ";
    const struct
    {
        const char *name;
        Field field;
        const char *typed, *stored, *edit, *prefix, *value;
        // Most rows expect no box, so the message list defaults to empty.
        QStringList messages = {};
    } rows[] = {
        {"ppb", Concentration, "100", "100", "100", ppb, "  100.0"},
        {"ppb, exponent", Concentration, "1e3", "1000", "1e3", ppb, " 1000.0"},
        {"ppb, negative becomes 0", Concentration, "-5", "0", "0", ppb, "    0.0"},
        {"ppb, negative zero stays", Concentration, "-0", "-0", "-0", ppb, "   -0.0"},
        {"ppb, trailing blank", Concentration, "7.5 ", "7.5", "7.5 ", ppb, "    7.5"},
        {"ppb, blanks around", Concentration, "  7.5  ", "7.5", "  7.5  ", ppb, "    7.5"},
        {"ppb, empty", Concentration, "", "0", "", ppb, "    0.0"},
        {"K", Conductivity, "0.055", "0.055", "0.055", k, "    0.1"},
        {"K, negative becomes 0", Conductivity, "-0.5", "0", "0", k, "    0.0"},
        {"pH", PH, "9.2", "9.2", "9.2", "pH = ", "9.200\r"},
        {"pH 14 passes", PH, "14", "14", "14", "pH = ", "14.000\r"},
        {"pH above 14", PH, "15", "14", "", "pH = ", "14.000\r", {kTooHigh}},
        {"pH far above 14 is not also low", PH, "1e300", "14", "", "pH = ", "14.000\r", {kTooHigh}},
        {"pH at the low limit passes", PH, "6", "6", "6", "pH = ", "6.000\r"},
        {"pH below the low limit", PH, "3", "0", "", "pH = ", "0.000\r", {kTooLow}},
        {"pH negative", PH, "-1", "0", "", "pH = ", "0.000\r", {kTooLow}},
        {"pH empty reads 0, which is low", PH, "", "0", "", "pH = ", "0.000\r", {kTooLow}},
    };
    for (const auto &row : rows) {
        QTest::newRow(row.name) << int(row.field) << QString::fromUtf8(row.typed)
                                << QString::fromUtf8(row.stored) << QString::fromUtf8(row.edit)
                                << QString::fromUtf8(row.prefix) + QString::fromUtf8(row.value)
                                << row.messages;
    }
}

void MeasuredFieldTest::save()
{
    // The field column arrives as an int and is converted back to Field.
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, edit);
    QFETCH(QString, caption);
    QFETCH(QStringList, messages);
    const Field f = Field(field);

    // The log is created before typing, so it collects every box that Save shows.
    MessageLog log;
    window_->type(f, typed);
    window_->fields[f].Save();

    // The expected value comes from reading the stored column with the core reader. A 1e300 pH
    // therefore expects exactly 14.
    const extended value = core::ReadNumber(stored.toStdString()).value;
    CompareRecords(window_->record, Committed(f, value));
    QCOMPARE(window_->edit(f)->text(), edit);
    QCOMPARE(window_->caption(f), caption);
    QCOMPARE(log.texts(), messages);
}

void MeasuredFieldTest::refusesTextThatIsNotANumber_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");

    // Used when a text is refused outright. The comma template applies only when one comma stands
    // where a decimal point would be.
    const QString refused =
        QStringLiteral("You inputted \"%1\", it is not a number. Please, repeat again");
    const QString comma = QStringLiteral("You inputted \"%1\", it is not a number: the decimal "
                                         "separator is \".\". Please, repeat again");
    // The 40-character quote of an over-long text: 39 characters followed by an ellipsis.
    const QString forty = QString(39, u'x') + QChar(0x2026);
    const struct
    {
        const char *name;
        Field field;
        QString typed;
        QString message;
    } rows[] = {
        {"letter after the number", Concentration, "12.5x", refused.arg("12.5x")},
        {"word", Concentration, "abc", refused.arg("abc")},
        {"sign alone", Concentration, "-", refused.arg("-")},
        {"exponent without digits", Conductivity, "1e", refused.arg("1e")},
        {"blanks around a wrong text", Conductivity, " 12.5x ", refused.arg("12.5x")},
        {"blank inside", Conductivity, "7 5", refused.arg("7 5")},
        {"pH, second point", PH, "9.2.1", refused.arg("9.2.1")},
        // What looks like a valid number must not be quoted as one.
        {"zero-width space inside", Concentration, QStringLiteral("1\u200B2"),
         refused.arg("1\\u200B2")},
        {"no-break space inside", Concentration, QStringLiteral("7\u00A05"),
         refused.arg("7\\u00A05")},
        {"tab inside", Conductivity, "7\t5", refused.arg("7\\u00095")},
        {"right-to-left mark", PH, QStringLiteral("9\u200F"), refused.arg("9\\u200F")},
        {"private use", Concentration, QStringLiteral("5\uE000"), refused.arg("5\\uE000")},
        {"tag character", Concentration, QString::fromUcs4(U"5\U000E0031"),
         refused.arg("5\\U000E0031")},
        {"lone surrogate", Concentration, QString("5") + QChar(0xD800), refused.arg("5\\uD800")},
        {"letters of other scripts stay", Concentration, QStringLiteral("5\u0436"),
         refused.arg(QStringLiteral("5\u0436"))},
        // Long texts are cut to one line; exactly forty characters are not.
        {"forty characters", Concentration, QString(39, u'1') + u'x',
         refused.arg(QString(39, u'1') + u'x')},
        {"10000 characters", Concentration, QString(10000, u'x'), refused.arg(forty)},
        {"escapes count their length", Concentration,
         QString(36, u'1') + QChar(0x200B) + QString(10, u'1'),
         refused.arg(QString(36, u'1') + QChar(0x2026))},
        {"decimal comma", Concentration, "7,5", comma.arg("7,5")},
        {"pH, decimal comma", PH, "9,2", comma.arg("9,2")},
        {"comma, no digits after", Concentration, "7,", comma.arg("7,")},
        {"two commas are no decimal comma", Concentration, "1,2,3", refused.arg("1,2,3")},
        {"comma beside a point", Concentration, "1,000.5", refused.arg("1,000.5")},
    };
    for (const auto &row : rows)
        QTest::newRow(row.name) << int(row.field) << row.typed << row.message;
}

void MeasuredFieldTest::refusesTextThatIsNotANumber()
{
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    const Field f = Field(field);

    // The log collects exactly one box here, and it must carry no icon.
    MessageLog log;
    // Set, not typed: the box is to hold exactly what a paste could put there.
    window_->edit(f)->setText(typed);
    window_->fields[f].Save();

    QCOMPARE(log.texts(), QStringList{message});
    QCOMPARE(log.boxes().value(0).icon, QMessageBox::NoIcon);
    // A refused text leaves every slot at its default, including the slots of the other fields.
    CompareRecords(window_->record, Record{});
    QCOMPARE(window_->caption(f), QString::fromUtf8(kDesignCaptions[f]));
    QCOMPARE(window_->edit(f)->text(), typed); // left for the operator to correct
}

void MeasuredFieldTest::startsAnew_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("caption");

    // The box after New holds the rule's reset text: "0" for ppb, and empty for K and pH.
    QTest::newRow("ppb, reset text 0") << int(Concentration) << QStringLiteral("0")
                                       << QStringLiteral("Chloride\rin ppb =     0.0");
    QTest::newRow("K, empty reset text")
        << int(Conductivity) << QString() << QStringLiteral("K =\rin mkSm/cm =     0.0");
    // pH 0 is far below the low limit, yet New announces nothing.
    QTest::newRow("pH") << int(PH) << QString() << QStringLiteral("pH = 0.000\r");
}

void MeasuredFieldTest::startsAnew()
{
    QFETCH(int, field);
    QFETCH(QString, edit);
    QFETCH(QString, caption);
    const Field f = Field(field);

    MessageLog log;
    // The bad text is typed first, to show that New replaces it without any box.
    window_->type(f, QStringLiteral("-12.5x")); // New neither reads nor refuses what was typed
    window_->fields[f].New();

    CompareRecords(window_->record, Committed(f, 0));
    if (f == PH) {
        // Pins hydrogen to exactly 1 for pH 0, independent of HydrogenFromPh. Hydroxide is then
        // checked from that value.
        QVERIFY(window_->record.hydrogen == 1);
        QVERIFY(window_->record.hydroxide == core::HydroxideFromHydrogen(1));
    }
    QCOMPARE(window_->edit(f)->text(), edit);
    QCOMPARE(window_->caption(f), caption);
    QCOMPARE(log.texts(), QStringList{});
}

void MeasuredFieldTest::faultLeavesTheFieldAsItWas_data()
{
    QTest::addColumn<int>("field");
    QTest::newRow("ppb") << int(Concentration);
    QTest::newRow("K") << int(Conductivity);
    QTest::newRow("pH") << int(PH);
}

void MeasuredFieldTest::faultLeavesTheFieldAsItWas()
{
    QFETCH(int, field);
    const Field f = Field(field);

    MessageLog log;
    // 1e5000 lies beyond the range of `extended`, so reading it must overflow.
    window_->type(f, QStringLiteral("1e5000"));
    bool overflow = false;
    // Any other exception type escapes and fails the row. A fault of any other kind leaves
    // `overflow` false.
    try {
        window_->fields[f].Save();
    } catch (const core::FloatingPointFault &fault) {
        overflow = fault.kind() == core::FloatingPointFault::Kind::Overflow;
    }

    QVERIFY(overflow);
    // The fault must leave all slots and the caption as they were and show no box. The row does
    // not check the edit box's text.
    CompareRecords(window_->record, Record{});
    QCOMPARE(window_->caption(f), QString::fromUtf8(kDesignCaptions[f]));
    QCOMPARE(log.texts(), QStringList{});
}

QTEST_MAIN(MeasuredFieldTest)
#include "measured_field_test.moc"
