// The journal's value codec and its check of entries, without a file.

#include "journal/entry.h"
#include "journal/extended_bytes.h"
#include "journal/tests/test_support.h"

#include <QTest>
#include <cstdlib>

using namespace journal;
using namespace journal_test;

// Checks the ten-byte extended codec, its decimal text and CheckEntry's refusals, all on values in
// memory.
class ValuesTest : public QObject
{
    Q_OBJECT

private slots:
    void bytesRoundTrip_data();
    void bytesRoundTrip();
    void byteOrder();
    void wrongLengthsRefused();
    void decimalText_data();
    void decimalText();
    void check_data();
    void check();
};

// Each row holds a value's ten bytes from Bits, covering zeros, subnormals, range limits,
// infinities, NaNs and irregular patterns built with FromBits.
void ValuesTest::bytesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bits");
    const auto row = [](const char *name, extended value) { QTest::newRow(name) << Bits(value); };
    row("+0", 0.0L);
    row("-0", -0.0L);
    row("smallest subnormal", Limits::denorm_min());
    row("largest subnormal", FromBits(0x7FFF'FFFF'FFFF'FFFFull, 0));
    row("negative subnormal", -FromBits(0x0000'0001'0000'0001ull, 0));
    row("smallest normal", Limits::min());
    row("largest", Limits::max());
    row("lowest", Limits::lowest());
    row("one third", 1.0L / 3.0L);
    row("9.2", 9.2L);
    row("+inf", Limits::infinity());
    row("-inf", -Limits::infinity());
    row("quiet NaN", Limits::quiet_NaN());
    row("NaN with a payload", FromBits(0xC000'0000'DEAD'BEEFull, 0xFFFF));
    row("signalling NaN", FromBits(0x8000'0000'0000'0001ull, 0x7FFF));
    row("unnormal", FromBits(0x4000'0000'0000'0000ull, 0x3FFF));
    row("pseudo-denormal", FromBits(0x8000'0000'0000'0001ull, 0));
}

// Every pattern, even those the FPU refuses as operands, comes back with all ten bytes.
void ValuesTest::bytesRoundTrip()
{
    QFETCH(QByteArray, bits);
    // Zeroed first, since a long double may occupy more than ten bytes. memcpy moves the pattern
    // without any floating-point operation that could alter it.
    extended original = 0;
    std::memcpy(&original, bits.constData(), 10);
    const QByteArray stored = ExtendedToBytes(original);
    // Comparing hex strings makes a failing row print readable bytes.
    QCOMPARE(stored.toHex(), bits.toHex());
    const std::optional<extended> back = ExtendedFromBytes(stored);
    QVERIFY(back.has_value());
    QCOMPARE(Bits(*back).toHex(), bits.toHex());
}

// The stored layout is the documented one, not whatever the machine happens to use.
void ValuesTest::byteOrder()
{
    // Literal bytes, so the stored layout is checked against a fixed expectation rather than
    // against the codec itself.
    QCOMPARE(ExtendedToBytes(1.0L).toHex(' '), QByteArray("00 00 00 00 00 00 00 80 ff 3f"));
    QCOMPARE(ExtendedToBytes(-2.0L).toHex(' '), QByteArray("00 00 00 00 00 00 00 80 00 c0"));
}

void ValuesTest::wrongLengthsRefused()
{
    // Lengths below and above ten, 16 among them, are all refused.
    for (const qsizetype length : {0, 1, 8, 9, 11, 16}) {
        const QByteArray bytes(length, '\x3f');
        QVERIFY2(!ExtendedFromBytes(bytes).has_value(), qPrintable(QString::number(length)));
    }
}

void ValuesTest::decimalText_data()
{
    QTest::addColumn<QByteArray>("bits");
    QTest::addColumn<QString>("text");
    const auto row = [](const char *name, extended value, const char *text) {
        QTest::newRow(name) << Bits(value) << QString::fromLatin1(text);
    };
    row("-0", -0.0L, "-0.00000000000000000000e+00");
    // The text shows the stored binary value: one third ends in 342, and 9.2 reads 9.1999...983.
    row("one third", 1.0L / 3.0L, "3.33333333333333333342e-01");
    row("9.2", 9.2L, "9.19999999999999999983e+00");
    row("largest", Limits::max(), "1.18973149535723176502e+4932");
    row("smallest subnormal", Limits::denorm_min(), "3.64519953188247460253e-4951");
    row("largest subnormal", FromBits(0x7FFF'FFFF'FFFF'FFFFull, 0), "3.36210314311209350590e-4932");
    row("+inf", Limits::infinity(), "inf");
    row("-inf", -Limits::infinity(), "-inf");
}

// 21 digits, and enough of them: strtold gives back the very same bits.
void ValuesTest::decimalText()
{
    QFETCH(QByteArray, bits);
    QFETCH(QString, text);
    extended value = 0;
    std::memcpy(&value, bits.constData(), 10);
    const QString decimal = ExtendedDecimal(value);
    QCOMPARE(decimal, text);
    // Only finite values are read back; infinities are checked by their text alone.
    if (std::isfinite(value)) {
        const extended back = std::strtold(decimal.toLatin1().constData(), nullptr);
        // Bits, not values, are compared, so -0 must keep its sign too.
        QCOMPARE(Bits(back).toHex(), bits.toHex());
    }
}

void ValuesTest::check_data()
{
    // sample indexes Samples(), change edits a copy of that entry, and refusal must appear in
    // CheckEntry's reason.
    QTest::addColumn<int>("sample");
    QTest::addColumn<std::function<void(Entry &)>>("change");
    QTest::addColumn<QString>("refusal"); // a word of the reason; empty when taken

    using Change = std::function<void(Entry &)>;
    const auto row = [](const char *name, int sample, Change change, const char *refusal) {
        QTest::newRow(name) << sample << change << QString::fromUtf8(refusal);
    };
    // Every sample must pass unchanged, so each refusal below comes from its one change.
    const Change none = [](Entry &) {};
    for (int i = 0; i < Samples().size(); ++i)
        QTest::addRow("sample %d as it is", i) << i << none << QString();

    // Calculator names are matched as written: an unknown name and a known one in capitals are
    // both refused and named.
    row(
        "unknown calculator", 0, [](Entry &e) { e.calculator = QStringLiteral("ph-middle"); },
        "ph-middle");
    row(
        "calculator in capitals", 2, [](Entry &e) { e.calculator = QStringLiteral("PH-BEFORE"); },
        "PH-BEFORE");
    // An empty calculator is refused as unknown.
    row(
        "no calculator", 2, [](Entry &e) { e.calculator.clear(); }, "unknown calculator");
    row(
        "invalid instant", 0, [](Entry &e) { e.instant = QDateTime(); }, "instant");
    // An invalid QDateTime is refused, while the same moment in local time passes.
    row(
        "instant in local time is taken", 0, [](Entry &e) { e.instant = e.instant.toLocalTime(); },
        "");
    // The reason names the unit expected, so a wrong unit and an empty one both show it.
    row(
        "unit of the other kind", 0, [](Entry &e) { e.unit = QStringLiteral("pH"); }, "µS/cm");
    row(
        "unit missing", 2, [](Entry &e) { e.unit.clear(); }, "pH");
    row(
        "unknown field", 2, [](Entry &e) { e.inputs[0].field = QStringLiteral("nh3"); }, "nh3");
    // A field that belongs to another calculator is refused too and quoted in the reason.
    row(
        "field of another calculator", 2, [](Entry &e) { e.inputs[0].field = QStringLiteral("k"); },
        "\"k\"");
    // A duplicated field, a removed field and no inputs at all are each refused.
    row(
        "field twice", 1, [](Entry &e) { e.inputs[1].field = QStringLiteral("ph"); }, "twice");
    row(
        "field missing", 0, [](Entry &e) { e.inputs.removeLast(); }, "chloride");
    row(
        "no inputs", 3, [](Entry &e) { e.inputs.clear(); }, "missing");
    // A result needs both its value and its text, and no message.
    row(
        "result without its value", 0, [](Entry &e) { e.resultValue.reset(); }, "value");
    row(
        "result without its text", 0, [](Entry &e) { e.resultText.clear(); }, "text");
    row(
        "result with a message", 0, [](Entry &e) { e.message = QStringLiteral("x"); }, "message");
    // A fault or a no-fit may hold no result value or text; a fault needs its message.
    row(
        "fault with a result", 1, [](Entry &e) { e.resultValue = 1.0L; }, "no result");
    row(
        "no-fit with a result text", 4, [](Entry &e) { e.resultText = QStringLiteral("1"); },
        "no result");
    row(
        "fault without its message", 1, [](Entry &e) { e.message.clear(); }, "message");
    // Unknown outcomes and stops are quoted as given.
    row(
        "unknown outcome", 0, [](Entry &e) { e.outcome = QStringLiteral("ok"); }, "\"ok\"");
    // A stop or a step count on a calculator without a solver is refused, whatever its value.
    row(
        "stop on conductivity", 0, [](Entry &e) { e.stop = QStringLiteral("settled"); },
        "no solver");
    row(
        "steps on conductivity", 0, [](Entry &e) { e.steps = 3; }, "no solver");
    row(
        "unknown stop", 2, [](Entry &e) { e.stop = QStringLiteral("no-fit"); }, "\"no-fit\"");
    // A pH result needs its stop, but a pH fault may lack one.
    row(
        "pH result without a stop", 2, [](Entry &e) { e.stop.clear(); }, "stopped");
    row(
        "pH fault without a stop is taken", 2,
        [](Entry &e) {
            // The change builds a complete fault, so the missing stop is the only thing that could
            // cause a refusal.
            e.outcome = QStringLiteral("fault");
            e.message = QStringLiteral("Invalid operation.");
            e.resultText.clear();
            e.resultValue.reset();
            e.stop.clear();
        },
        "");
    // Counts below zero are refused, for steps and for chloride notices alike.
    row(
        "negative steps", 2, [](Entry &e) { e.steps = -1; }, "negative");
    row(
        "negative notices", 3, [](Entry &e) { e.chlorideNotices = -1; }, "negative");
    // Notices and the chloride left go together: dropping the amount is refused, and so is setting
    // notices to 0 while the amount stays.
    row(
        "notices without the chloride left", 3, [](Entry &e) { e.chlorideLeftPpb.reset(); },
        "chloride left");
    row(
        "chloride left without notices", 3, [](Entry &e) { e.chlorideNotices = 0; },
        "chloride left");
    // Notices and the chloride left on a calculator other than ph-after are refused, and the
    // reason names ph-after.
    row(
        "notices on ph-before", 2,
        [](Entry &e) {
            e.chlorideNotices = 1;
            e.chlorideLeftPpb = 1.0L;
        },
        "ph-after");
}

void ValuesTest::check()
{
    QFETCH(int, sample);
    QFETCH(std::function<void(Entry &)>, change);
    QFETCH(QString, refusal);
    // A copy, so a change never reaches Samples() or later rows.
    Entry entry = Samples().at(sample);
    change(entry);
    const QString reason = CheckEntry(entry);
    // An empty refusal demands no reason at all. Otherwise the reason need only contain the word,
    // and a failure prints the reason.
    if (refusal.isEmpty())
        QVERIFY2(reason.isEmpty(), qPrintable(reason));
    else
        QVERIFY2(reason.contains(refusal), qPrintable(QStringLiteral("reason: ") + reason));
}

QTEST_GUILESS_MAIN(ValuesTest)
#include "values_test.moc"
