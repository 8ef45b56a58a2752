// The plant's norms as judged, without a journal: levels at and beyond each limit, nesting,
// the version in force at an instant, and the sentences the command line prints.

#include "journal/norms.h"

#include <QTest>
#include <limits>

using namespace journal;

namespace {

// Builds a set with a fixed reason, so only the point, the quantity and the six limit strings
// differ between tests; the rows order them level 1 low, level 1 high, level 2 low, level 2 high,
// level 3 low, level 3 high, and an empty string is an absent limit.
LimitSet Set(const QString &point, const QString &quantity, std::array<QString, LimitCount> limits)
{
    LimitSet set;
    set.point = point;
    set.quantity = quantity;
    set.limits = std::move(limits);
    set.reason = QStringLiteral("commissioning");
    return set;
}

// Parses ISO 8601 text with milliseconds; text Qt cannot parse gives an invalid QDateTime rather
// than an error.
QDateTime At(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

// resultText holds the digits the operator saw and resultValue the full number, so a test can make
// the two disagree; the one ammonia input is judged against the ammonia set at B2D.
Entry PhBefore(const char *instant, const char *shown, core::extended value, core::extended ammonia)
{
    Entry entry;
    entry.instant = At(instant);
    entry.calculator = QStringLiteral("ph-before");
    entry.inputs = {{QStringLiteral("ammonia"), QStringLiteral("Ammonia"), ammonia}};
    entry.resultText = QString::fromLatin1(shown);
    entry.resultValue = value;
    entry.unit = QStringLiteral("pH");
    entry.outcome = QStringLiteral("result");
    entry.point = QStringLiteral("B2D");
    return entry;
}

} // namespace

class NormsTest : public QObject
{
    Q_OBJECT

private slots:
    void levels_data();
    void levels();
    void nesting_data();
    void nesting();
    void judgedByTheVersionInForce();
    void judgedAsShown();
};

// A value exactly on a limit is within it: 8.8 is level 0, while 8.79 crosses Level1Low. A value
// of 10 equals the level 3 high limit, so only 9.6 is crossed and the level is 2. NaN gives level
// -1 with nothing crossed.
void NormsTest::levels_data()
{
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("crossed");
    const QStringList all = {"8.8", "9.4", "8.5", "9.6", "8.0", "10"};
    QTest::newRow("inside") << all << "9.1" << 0 << -1;
    QTest::newRow("on level 1 low") << all << "8.8" << 0 << -1;
    QTest::newRow("just below level 1") << all << "8.79" << 1 << int(Level1Low);
    QTest::newRow("on level 2 low") << all << "8.5" << 1 << int(Level1Low);
    QTest::newRow("below level 2") << all << "8.49" << 2 << int(Level2Low);
    QTest::newRow("below level 3") << all << "7.9" << 3 << int(Level3Low);
    QTest::newRow("on level 3 high") << all << "10" << 2 << int(Level2High);
    QTest::newRow("above level 3") << all << "10.01" << 3 << int(Level3High);
    QTest::newRow("infinite") << all << "inf" << 3 << int(Level3High);
    QTest::newRow("no number") << all << "nan" << -1 << -1;
    const QStringList onlyLevel2High = {"", "", "", "10", "", ""};
    // With no low limits, no value however low is beyond one.
    QTest::newRow("only level 2 high, below") << onlyLevel2High << "-5" << 0 << -1;
    QTest::newRow("only level 2 high, beyond") << onlyLevel2High << "11" << 2 << int(Level2High);
    // Six empty strings are six absent limits, so even 1e30 stays at level 0.
    QTest::newRow("no limits") << QStringList(6) << "1e30" << 0 << -1;
}

void NormsTest::levels()
{
    QFETCH(QStringList, limits);
    QFETCH(QString, value);
    QFETCH(int, level);
    QFETCH(int, crossed);
    LimitSet set = Set("B2D", "ph", {});
    // The copy writes one string per row entry into set.limits, so a row may hold no more strings
    // than set.limits has room for.
    std::copy(limits.begin(), limits.end(), set.limits.begin());
    // inf and nan are built directly; every other row's text goes through LimitValue, whose result
    // is dereferenced, so it must parse.
    const core::extended x = value == u"inf"   ? std::numeric_limits<core::extended>::infinity()
                             : value == u"nan" ? std::numeric_limits<core::extended>::quiet_NaN()
                                               : *LimitValue(value);
    // -2 is a value no row expects, so the second comparison proves LevelOf wrote the crossed
    // index, -1 included.
    int got = -2;
    QCOMPARE(LevelOf(set, x, &got), level);
    QCOMPARE(got, crossed);
}

void NormsTest::nesting_data()
{
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<QString>("refusal"); // a word the message must hold; empty when taken
    // An empty refusal means CheckLimitSet must accept the set. Otherwise its message must contain
    // that word: the limit broken out of order, or the text that is not a usable number.
    QTest::newRow("all nested") << QStringList{"8.8", "9.4", "8.5", "9.6", "8.0", "10"} << "";
    QTest::newRow("equal limits nest") << QStringList{"9", "9", "9", "9", "9", "9"} << "";
    QTest::newRow("gaps are absent limits") << QStringList{"", "9.4", "8.5", "", "", "10"} << "";
    QTest::newRow("level 2 low above level 1 low")
        << QStringList{"8.8", "9.4", "8.9", "", "", ""} << "level1_low";
    QTest::newRow("crossed across a gap") << QStringList{"", "", "", "", "9.0", "8.0"}
                                          << "level3_high";
    QTest::newRow("low above high") << QStringList{"9.5", "9.4", "", "", "", ""} << "level1_high";
    QTest::newRow("not a number") << QStringList{"8,8", "", "", "", "", ""} << "8,8";
    QTest::newRow("beyond every number") << QStringList{"", "1e99999", "", "", "", ""}
                                         << "1e99999";
}

void NormsTest::nesting()
{
    QFETCH(QStringList, limits);
    QFETCH(QString, refusal);
    LimitSet set = Set("B2D", "ph", {});
    std::copy(limits.begin(), limits.end(), set.limits.begin());
    const QString problem = CheckLimitSet(set);
    if (refusal.isEmpty())
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    else
        QVERIFY2(problem.contains(refusal), qPrintable(problem));
}

// An entry is judged by the newest version made at or before its instant; a set ended by a later
// version no longer judges, and a quantity without a set is not judged at all.
void NormsTest::judgedByTheVersionInForce()
{
    // Version 2 holds two sets, yet SetsIn(2) counts only one, so the all-empty ammonia set is not
    // counted; it still ends version 1's ammonia limits.
    Norms norms;
    norms.points = {{QStringLiteral("B2D"), QStringLiteral("Boiler 2 drum")}};
    norms.versions = {
        {1, At("2026-12-01T00:00:00.000Z"), "chemist", "lab1",
         {Set("B2D", "ph-before", {"8.8", "9.4", "8.5", "9.6", "", ""}),
          Set("B2D", "ammonia", {"", "600", "", "", "", ""})}},
        {2, At("2026-12-10T00:00:00.000Z"), "chemist", "lab1",
         {Set("B2D", "ph-before", {"8.6", "9.4", "", "", "", ""}),
          Set("B2D", "ammonia", {"", "", "", "", "", ""})}},
    };
    QCOMPARE(norms.SetsIn(2).size(), 1);

    // One millisecond before version 1 no version is in force, so the version is 0 and nothing is
    // judged.
    Entry before = PhBefore("2026-11-30T23:59:59.999Z", "8.66375", 8.66375L, 700);
    Judge(norms, before);
    QCOMPARE(before.limitsVersion, 0);
    QCOMPARE(before.level, kNotJudged);

    // Version 1 takes effect at its exact instant. 8.66375 is below 8.8 but not below 8.5, so it
    // is level 1; ammonia 700 is above 600, also level 1.
    Entry first = PhBefore("2026-12-01T00:00:00.000Z", "8.66375", 8.66375L, 700);
    Judge(norms, first);
    QCOMPARE(first.limitsVersion, 1);
    QCOMPARE(first.resultLevel, 1);
    QCOMPARE(first.inputs[0].level, 1);
    QCOMPARE(first.level, 1);
    QCOMPARE(Excursions(norms, first),
             QStringList({"pH-before 8.66375 at B2D is at level 1 (below 8.8)",
                          "ammonia 700 ppb at B2D is at level 1 (above 600)"}));

    // Under version 2, 8.66375 is not below 8.6, so it is level 0. Ammonia has no limits, so it is
    // not judged, and that does not raise the entry's level above 0.
    Entry second = PhBefore("2026-12-10T00:00:00.000Z", "8.66375", 8.66375L, 700);
    Judge(norms, second);
    QCOMPARE(second.limitsVersion, 2);
    QCOMPARE(second.resultLevel, 0);
    QCOMPARE(second.inputs[0].level, kNotJudged);
    QCOMPARE(second.level, 0);
    QVERIFY(Excursions(norms, second).isEmpty());

    // With no point, no set matches, so no version is recorded.
    Entry nowhere = second;
    nowhere.point.clear();
    Judge(norms, nowhere);
    QCOMPARE(nowhere.limitsVersion, 0);
    QCOMPARE(nowhere.level, kNotJudged);
}

// The digits the operator read are what is judged: a full value just below a limit that shows as
// the limit is within it.
void NormsTest::judgedAsShown()
{
    Norms norms;
    norms.points = {{QStringLiteral("B2D"), QStringLiteral("Boiler 2 drum")}};
    norms.versions = {{1, At("2026-12-01T00:00:00.000Z"), "chemist", "lab1",
                       {Set("B2D", "ph-before", {"8.8", "", "", "", "", ""})}}};
    // The full value 8.7999999 is below 8.8, but the shown text 8.80000 is on the limit, so the
    // level is 0. Changing only the text to 8.79999 gives level 1: the judgment reads resultText.
    Entry entry = PhBefore("2026-12-02T00:00:00.000Z", "8.80000", 8.7999999L, 100);
    Judge(norms, entry);
    QCOMPARE(entry.resultLevel, 0);
    entry.resultText = QStringLiteral("8.79999");
    Judge(norms, entry);
    QCOMPARE(entry.resultLevel, 1);
}

// Runs the tests with no application object.
QTEST_APPLESS_MAIN(NormsTest)
#include "norms_test.moc"
