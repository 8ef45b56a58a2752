// The filters by sampling point and by level select the same entries from a file and from a
// server, in every call a Filter reaches (ids, count, each, the listing's pages, the trend, the
// export and the server's COPY): entries judged by the store as it wrote them, against limits
// kept in the journal; an entry not judged is at no level, and a point's code is a value, never
// SQL.

#include "journal/export.h"
#include "journal/journal.h"
#include "journal/norms_editor.h"
#include "journal/reader.h"
#include "journal/tests/test_support.h"
#include "journal/tests/without_attribution.h"
#include "test_server.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <memory>

using namespace journal;
using namespace journal_test;

namespace {

// The limits both journals keep: pH before at the drum with three levels and ammonia's upper
// edge; at the feed water only the normal range.
QList<LimitSet> PlantLimits()
{
    // The six limits run Level1Low, Level1High, and on up to level 3. So 9.0–9.6 is normal,
    // 8.8/9.8 bound level 1, and 8.5/10 bound level 2; below 8.5 is level 3.
    LimitSet drum{QStringLiteral("B2D"), QStringLiteral("ph-before"), {}, QStringLiteral("plant")};
    drum.limits = {QStringLiteral("9.0"), QStringLiteral("9.6"), QStringLiteral("8.8"),
                   QStringLiteral("9.8"), QStringLiteral("8.5"), QStringLiteral("10")};
    LimitSet ammonia{QStringLiteral("B2D"), QStringLiteral("ammonia"), {}, QStringLiteral("plant")};
    // With only an upper edge of 1000, the ammonia input of 1500 lifts an entry whose pH of 9.3 is
    // normal to level 1, as the fifth row of kMade expects.
    ammonia.limits[Level1High] = QStringLiteral("1000");
    LimitSet feed{QStringLiteral("FW"), QStringLiteral("ph-before"), {}, QStringLiteral("plant")};
    // The feed water has only a normal range, so its edge value 8.0 counts as normal. Its 7.9 can
    // reach level 1 and no higher.
    feed.limits[Level1Low] = QStringLiteral("8.0");
    feed.limits[Level1High] = QStringLiteral("10.0");
    return {drum, ammonia, feed};
}

// One entry to record, plus the level the filters' expectations assume for it.
struct Made
{
    const char *point;
    const char *result;
    long double ammonia;
    const char *note;
    int level; // as the store should judge it
};

// A minute apart after the limits were made, but the last: a day before them, so not judged.
constexpr Made kMade[] = {
    {"B2D", "9.3", 500, "", 0},       {"B2D", "8.9", 500, "", 1},
    {"B2D", "8.7", 500, "spike", 2},  {"B2D", "8.0", 500, "", 3},
    {"B2D", "9.3", 1500, "", 1},      {"B2D", "9.7", 500, "", 1},
    {"FW", "8.0", 500, "", 0},        {"FW", "7.9", 500, "spike", 1},
    {"", "8.0", 500, "", kNotJudged}, {"B2D", "8.0", 500, "", kNotJudged},
};
// Ten rows: eight judged against the limits, one with no point, and one recorded before the limits
// were in force.
constexpr int kMadeCount = int(std::size(kMade));

// Entry n comes n + 1 minutes after `after`, so n = 7 lands exactly 8 minutes after it. The last
// entry is moved a day back instead.
QDateTime Instant(int n, const QDateTime &after)
{
    return n == kMadeCount - 1 ? after.addDays(-1) : after.addSecs(60 * (n + 1));
}

// Every entry uses the ph-before calculator. Its single ammonia input has a caption holding a
// carriage return, for example "Ammonia\rin ppb = 1500".
Entry MakeEntry(int n, const QDateTime &after)
{
    const auto &made = kMade[n];
    Entry entry;
    entry.instant = Instant(n, after);
    entry.calculator = QStringLiteral("ph-before");
    entry.inputs = {{QStringLiteral("ammonia"),
                     QStringLiteral("Ammonia\rin ppb = %1").arg(double(made.ammonia)),
                     made.ammonia}};
    entry.resultText = QString::fromLatin1(made.result);
    entry.resultValue = entry.resultText.toDouble();
    entry.unit = QStringLiteral("pH");
    entry.stop = QStringLiteral("settled");
    entry.steps = 12;
    entry.outcome = QStringLiteral("result");
    entry.point = QString::fromLatin1(made.point);
    entry.note = QString::fromLatin1(made.note);
    // The same Entry values, uid included, are recorded into both the file and the server.
    entry.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.host = QStringLiteral("lab");
    entry.user = QStringLiteral("operator");
    return entry;
}

Filter Where(const QString &point, int minLevel)
{
    Filter filter;
    filter.point = point;
    filter.minLevel = minLevel;
    return filter;
}

// The test's own model of a Filter, used to count the expected matches. The calculator and the
// period's end are not modelled: every entry is ph-before, and no row here sets an end. A minLevel
// of kNotJudged applies no level limit, and notes match regardless of case.
bool Selects(const Filter &filter, int n, const QDateTime &after)
{
    const Made &made = kMade[n];
    return (!filter.from.isValid() || Instant(n, after) >= filter.from) &&
           (filter.point.isEmpty() || filter.point == QLatin1String(made.point)) &&
           (filter.minLevel == kNotJudged || made.level >= filter.minLevel) &&
           (filter.noteText.isEmpty() ||
            QString::fromLatin1(made.note).contains(filter.noteText, Qt::CaseInsensitive));
}

} // namespace

class LevelFilterTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void judgedAsWritten();
    void sameSelections_data();
    void sameSelections();

private:
    // Holds the journal file and the data directory that XDG_DATA_HOME points to during the test.
    QTemporaryDir home_;
    QDateTime after_; // the limits' version is in force from before this
    std::unique_ptr<Reader> fromFile_;
    std::unique_ptr<Reader> fromServer_;
};

void LevelFilterTest::initTestCase()
{
    // Without a usable test server the whole case is skipped rather than failed.
    test_server::Server &server = test_server::Shared();
    if (!server.Skip().isEmpty())
        QSKIP(qPrintable(server.Skip()));
    QVERIFY2(server.Error().isEmpty(), qPrintable(server.Error()));
    // Points the user data location into the temporary directory, so nothing lands in the real
    // home directory.
    qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toLocal8Bit());
    const QString database = server.CreateDatabase(QStringLiteral("levels"));
    QVERIFY2(!database.isEmpty(), qPrintable(server.Error()));
    const QString file = home_.filePath(QStringLiteral("journal.sqlite"));
    const QString url = server.Url(database);

    // The version is made now; the entries come an hour later, but one a day before.
    after_ = QDateTime::currentDateTimeUtc().addSecs(3600);
    QList<Entry> entries;
    for (int n = 0; n < kMadeCount; ++n)
        entries << MakeEntry(n, after_);
    const QList<SamplingPoint> points = {
        {QStringLiteral("B2D"), QStringLiteral("Boiler 2 drum"), {}, {}, {}, {}},
        {QStringLiteral("FW"), QStringLiteral("Feed water"), {}, {}, {}, {}}};
    // The same points, limits and entries go to the file and to the server database, so the two
    // readers can be compared row for row.
    for (const QString &where : {file, url}) {
        {
            NormsEditor editor(where);
            qint64 version = 0;
            QCOMPARE(editor.SaveLimits(points, PlantLimits(), &version), NormsEditor::Result::Done);
            // The first limits saved into an empty journal are expected to be version 1.
            QCOMPARE(version, qint64(1));
        }
        Journal journal(where);
        for (const Entry &entry : entries)
            QVERIFY(journal.Record(entry) > 0);
        // Waits up to a minute for the recorded entries to be written; a waiting count of zero
        // confirms none is still queued.
        QVERIFY(journal.Flush(std::chrono::seconds(60)));
        QCOMPARE(journal.WaitingCount(), 0);
    }
    fromFile_ = std::make_unique<Reader>(file);
    fromServer_ = std::make_unique<Reader>(url);
    QVERIFY2(fromFile_->Error().isEmpty(), qPrintable(fromFile_->Error()));
    QVERIFY2(fromServer_->Error().isEmpty(), qPrintable(fromServer_->Error()));
}

void LevelFilterTest::judgedAsWritten()
{
    // The filters' expectations rest on these levels.
    for (Reader *reader : {fromFile_.get(), fromServer_.get()}) {
        QList<int> levels;
        // An empty filter visits every entry; returning true keeps the walk going.
        QVERIFY(reader->Each({}, [&](const Entry &entry, qint64) {
            levels << entry.level;
            return true;
        }));
        QList<int> want = {kMade[kMadeCount - 1].level}; // the one before the limits comes first
        for (int n = 0; n < kMadeCount - 1; ++n)
            want << kMade[n].level;
        QCOMPARE(levels, want);
    }
}

void LevelFilterTest::sameSelections_data()
{
    QTest::addColumn<Filter>("filter");
    QTest::newRow("everything") << Filter();
    QTest::newRow("a point") << Where(QStringLiteral("B2D"), kNotJudged);
    QTest::newRow("another point") << Where(QStringLiteral("FW"), kNotJudged);
    QTest::newRow("a point unknown") << Where(QStringLiteral("XX"), kNotJudged);
    // A code shaped like SQL must match nothing, the same as any unknown code.
    QTest::newRow("a point with SQL in it") << Where(QStringLiteral("B2D' OR '1'='1"), kNotJudged);
    // kNormal as the lower bound keeps every judged entry; the two unjudged ones fall below it.
    QTest::newRow("judged") << Where({}, kNormal);
    QTest::newRow("outside normal") << Where({}, 1);
    QTest::newRow("level 2 and above") << Where({}, 2);
    QTest::newRow("level 3") << Where({}, 3);
    QTest::newRow("a point outside normal") << Where(QStringLiteral("B2D"), 1);
    Filter noted = Where({}, 2);
    // Upper case while the notes say "spike": only the 8.7 row at level 2 matches, because the FW
    // spike is only level 1.
    noted.noteText = QStringLiteral("SPIKE");
    QTest::newRow("a level and a note") << noted;
    Filter period = Where(QStringLiteral("FW"), 1);
    period.calculator = QStringLiteral("ph-before");
    // The period starts 8 minutes after after_, which is exactly when n = 7, the FW entry at 7.9,
    // was recorded. The bound is inclusive, so one entry is selected.
    period.from = after_.addSecs(60 * 8);
    QTest::newRow("a point, a level, a calculator and a period") << period;
}

void LevelFilterTest::sameSelections()
{
    QFETCH(Filter, filter);
    qint64 want = 0;
    for (int n = 0; n < kMadeCount; ++n)
        want += Selects(filter, n, after_) ? 1 : 0;

    // The file's ids are the reference; the server must return the same ids in the same order.
    const QList<qint64> ids = fromFile_->Ids(filter);
    QCOMPARE(qint64(ids.size()), want);
    QCOMPARE(fromFile_->Count(filter), want);
    QCOMPARE(fromServer_->Count(filter), want);
    QCOMPARE(fromServer_->Ids(filter), ids);

    for (Reader *reader : {fromFile_.get(), fromServer_.get()}) {
        QList<qint64> each;
        // The callback records each id and returns whether the entry meets the filter's point and
        // level. An unjudged entry has level kNotJudged, so it passes only when no level is asked.
        // Each is expected to succeed.
        QVERIFY(reader->Each(filter, [&](const Entry &entry, qint64 id) {
            each << id;
            return (filter.point.isEmpty() || entry.point == filter.point) &&
                   entry.level >= filter.minLevel;
        }));
        QCOMPARE(each, ids);
        qint64 stored = 0;
        // The incremented count is never zero, so every stored entry is counted and the walk
        // continues.
        QVERIFY(reader->EachStored(filter, [&](const StoredEntry &) { return ++stored; }));
        QCOMPARE(stored, want);
        // The listing's pages: newest first, and sorted by another column.
        for (const int column : {int(ViewTime), int(ViewResult)}) {
            QList<QVariantList> rows;
            QVERIFY2(reader->Page(filter, column, Qt::DescendingOrder, 0, 100, rows),
                     qPrintable(reader->Error()));
            QCOMPARE(qint64(rows.size()), want);
        }
        std::vector<TrendPoint> trend;
        QVERIFY(reader->Trend(filter, trend));
        QCOMPARE(qint64(trend.size()), want);
        ReducedTrend reduced;
        // The cap of 1000 passed here is far above ten entries; the reduced trend is expected to
        // keep one point per entry.
        QVERIFY(reader->Trend(filter, 1000, reduced));
        QCOMPARE(qint64(reduced.points.size()), want);
    }
    const QByteArray csv = WithoutHead(ExportBytes(*fromFile_, filter));
    // Expects want + 1 line ends: one for each selected entry, plus one more.
    QCOMPARE(csv.count("\r\n"), want + 1);
    // Apart from the head and the attribution, the server's export must match the file's export
    // byte for byte.
    QCOMPARE(WithoutAttribution(WithoutHead(ExportBytes(*fromServer_, filter))),
             WithoutAttribution(csv));
    QVERIFY2(fromServer_->Error().isEmpty(), qPrintable(fromServer_->Error()));
}

QTEST_GUILESS_MAIN(LevelFilterTest)

#include "level_filter_test.moc"
