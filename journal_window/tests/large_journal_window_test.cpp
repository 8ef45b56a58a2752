// The journal window on a million entries, as a laboratory has after years: it lists, filters,
// sorts and trends them without reading them all, and what it shows is what the file holds.

#include "controls/tests/modal_watchdog.h"
#include "journal/journal.h"
#include "journal/reader.h"
#include "journal/testing/generate.h"
#include "journal/tests/test_support.h"
#include "journal_window/trend_chart.h"
#include "journal_window/window.h"
#include "shell/start_up.h"

#include <QAbstractProxyModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>
#include <memory>

namespace {

constexpr qint64 kEntries = 1'000'000;
constexpr qint64 kSpacingMs = 30'000;
// Local noon, so that whole local days lie inside the journal whatever the zone.
const QDateTime kFirst(QDate(2025, 12, 1), QTime(12, 0));
const QList<journal::Entry> kSamples = journal_test::Samples();

// Entry n (1-based) is sample (n - 1) % 6, recorded at kFirst + (n - 1) spacings.
qint64 InstantOf(qint64 n)
{
    return kFirst.toMSecsSinceEpoch() + (n - 1) * kSpacingMs;
}

const journal::Entry &SampleOf(qint64 n)
{
    return kSamples[(n - 1) % kSamples.size()];
}

// How the listing sorts a result: by the number its text begins with, as SQL's CAST reads it
// (0 when none), no result before any.
double ResultKey(const QVariant &result)
{
    if (result.isNull())
        return -std::numeric_limits<double>::infinity();
    static const QRegularExpression number(
        QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?"));
    const QRegularExpressionMatch match = number.match(result.toString());
    return match.hasMatch() ? match.captured(0).trimmed().toDouble() : 0.0;
}

} // namespace

class LargeJournalWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void opensNewestFirstWithoutReadingEverything();
    void filters_data();
    void filters();
    void sortsByResult_data();
    void sortsByResult();
    void trendDrawsAFewPointsPerPixelColumn();

private:
    // The listing beneath the window's names and local times.
    QAbstractItemModel *Model() const;
    QTableView *Table() const { return window_->findChild<QTableView *>("entries"); }
    // The newest-first filters back to none, and the time order.
    void Reset();

    QTemporaryDir dir_;
    std::unique_ptr<journal::Journal> journal_;
    std::unique_ptr<JournalWindow> window_;
};

void LargeJournalWindowTest::initTestCase()
{
    StartUp();
    ModalWatchdog::start();
    const QString path = dir_.filePath(QStringLiteral("journal.sqlite"));
    QCOMPARE(journal::Generate(path, {.samples = kSamples,
                                      .count = kEntries,
                                      .first = kFirst.toUTC(),
                                      .spacingMs = kSpacingMs}),
             QString());
    journal_ = std::make_unique<journal::Journal>(path);
    bool opened = false;
    connect(journal_.get(), &journal::Journal::Opened, this, [&] { opened = true; });
    QTRY_VERIFY_WITH_TIMEOUT(opened, 120'000);
    window_ = std::make_unique<JournalWindow>(journal_.get());
    window_->resize(1000, 700);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Reading(), 60'000);
}

void LargeJournalWindowTest::cleanupTestCase()
{
    window_.reset();
    journal_.reset();
}

QAbstractItemModel *LargeJournalWindowTest::Model() const
{
    return static_cast<QAbstractProxyModel *>(Table()->model())->sourceModel();
}

void LargeJournalWindowTest::Reset()
{
    auto *combo = window_->findChild<QComboBox *>("calculator");
    combo->setCurrentIndex(0);
    window_->findChild<QCheckBox *>("fromOn")->setChecked(false);
    window_->findChild<QCheckBox *>("toOn")->setChecked(false);
    window_->findChild<QLineEdit *>("noteText")->clear();
    Table()->horizontalHeader()->setSortIndicator(journal::ViewTime, Qt::DescendingOrder);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Reading(), 60'000);
    QTRY_COMPARE(Model()->index(0, journal::ViewId).data().toLongLong(), kEntries);
}

// The newest entries come first, and only the rows the view needs were read.
void LargeJournalWindowTest::opensNewestFirstWithoutReadingEverything()
{
    QAbstractItemModel *model = Model();
    QVERIFY(model->rowCount() > 0);
    QVERIFY2(model->rowCount() <= 1024, qPrintable(QString::number(model->rowCount())));
    QVERIFY(model->canFetchMore({}));
    for (int row = 0; row < model->rowCount(); ++row) {
        const qint64 n = kEntries - row;
        QCOMPARE(model->index(row, journal::ViewId).data().toLongLong(), n);
        QCOMPARE(model->index(row, journal::ViewInstant).data().toLongLong(), InstantOf(n));
        QCOMPARE(model->index(row, journal::ViewCalculator).data().toString(),
                 SampleOf(n).calculator);
    }
}

void LargeJournalWindowTest::filters_data()
{
    QTest::addColumn<QString>("calculator");
    QTest::addColumn<QDate>("day"); // from and to that one local day; invalid: none
    QTest::addColumn<QString>("note");
    QTest::addColumn<QList<qint64>>("expected"); // entry numbers, newest first; empty: see below
    QTest::addColumn<qint64>("newest");           // with no list: the first row's entry
    QTest::addColumn<qint64>("count");            // with no list: how many rows in all

    // Every 1000th entry has the note "generated <n>": these contain "generated 99".
    QList<qint64> noted;
    for (qint64 n = kEntries; n >= 1000; n -= 1000)
        if (QStringLiteral("generated %1").arg(n).contains(QStringLiteral("generated 99")))
            noted << n;
    QTest::newRow("note") << "" << QDate() << "generated 99" << noted << qint64(0) << qint64(0);

    QList<qint64> notedAfter;
    for (const qint64 n : noted)
        if (SampleOf(n).calculator == u"ph-after")
            notedAfter << n;
    QTest::newRow("note and calculator")
        << "ph-after" << QDate() << "generated 99" << notedAfter << qint64(0) << qint64(0);

    // Samples 3 and 4 of every six are pH-after: the last entry is sample 3, the oldest such is
    // entry 4.
    QTest::newRow("calculator") << "ph-after" << QDate() << "" << QList<qint64>()
                                << kEntries << qint64(333'333);

    const QDate day = kFirst.date().addDays(200);
    const qint64 from = QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch();
    const qint64 to = QDateTime(day.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
    const auto firstAtOrAfter = [](qint64 instant) {
        return (instant - kFirst.toMSecsSinceEpoch() + kSpacingMs - 1) / kSpacingMs + 1;
    };
    QTest::newRow("one local day")
        << "" << day << "" << QList<qint64>() << firstAtOrAfter(to) - 1
        << firstAtOrAfter(to) - firstAtOrAfter(from);
}

// The rows the filters leave, fetched to the end, are exactly those entries, newest first.
void LargeJournalWindowTest::filters()
{
    QFETCH(QString, calculator);
    QFETCH(QDate, day);
    QFETCH(QString, note);
    QFETCH(QList<qint64>, expected);
    QFETCH(qint64, newest);
    QFETCH(qint64, count);
    Reset();

    auto *combo = window_->findChild<QComboBox *>("calculator");
    combo->setCurrentIndex(combo->findData(calculator));
    if (day.isValid()) {
        for (const char *name : {"from", "to"}) {
            window_->findChild<QDateEdit *>(name)->setDate(day);
            window_->findChild<QCheckBox *>(QStringLiteral("%1On").arg(QLatin1String(name)))
                ->setChecked(true);
        }
    }
    window_->findChild<QLineEdit *>("noteText")->setText(note);
    if (expected.isEmpty())
        expected = {newest};
    QTRY_COMPARE_WITH_TIMEOUT(Model()->index(0, journal::ViewId).data().toLongLong(),
                              expected.front(), 20'000);

    QAbstractItemModel *model = Model();
    // Each page comes from the reading thread: the next is asked for once the last has come.
    const auto idle = [this] { return !window_->Reading(); };
    QVERIFY(QTest::qWaitFor(idle, 60'000));
    while (model->canFetchMore({})) {
        model->fetchMore({});
        QVERIFY(QTest::qWaitFor(idle, 60'000));
    }
    if (count == 0) {
        QList<qint64> listed;
        for (int row = 0; row < model->rowCount(); ++row)
            listed << model->index(row, journal::ViewId).data().toLongLong();
        QCOMPARE(listed, expected);
    } else {
        QCOMPARE(qint64(model->rowCount()), count);
        const qint64 oldest = model->index(model->rowCount() - 1, journal::ViewId).data().toLongLong();
        QCOMPARE(oldest, calculator.isEmpty() ? newest - count + 1 : qint64(4));
    }
    for (int row = 0; row < model->rowCount(); row += 997) {
        if (!calculator.isEmpty())
            QCOMPARE(model->index(row, journal::ViewCalculator).data().toString(), calculator);
        if (day.isValid())
            QCOMPARE(QDateTime::fromMSecsSinceEpoch(
                         model->index(row, journal::ViewInstant).data().toLongLong())
                         .date(),
                     day);
    }
}

void LargeJournalWindowTest::sortsByResult_data()
{
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::newRow("ascending") << Qt::AscendingOrder;
    QTest::newRow("descending") << Qt::DescendingOrder;
}

// A sort over all million: the first rows are in order and the first is the extreme one.
void LargeJournalWindowTest::sortsByResult()
{
    QFETCH(Qt::SortOrder, order);
    Reset();
    Table()->horizontalHeader()->setSortIndicator(journal::ViewResult, order);
    QAbstractItemModel *model = Model();
    // Ties are in time order: the newest entry with a result of 9.123 (sample 2), or the oldest
    // without a result (sample 1, entry 2).
    QTRY_COMPARE_WITH_TIMEOUT(model->index(0, journal::ViewId).data().toLongLong(),
                              order == Qt::AscendingOrder ? qint64(2) : qint64(999'999),
                              60'000);
    QVERIFY(model->rowCount() > 1);
    for (int row = 1; row < model->rowCount(); ++row) {
        const double a = ResultKey(model->index(row - 1, journal::ViewResult).data());
        const double b = ResultKey(model->index(row, journal::ViewResult).data());
        QVERIFY2(order == Qt::AscendingOrder ? a <= b : a >= b,
                 qPrintable(QStringLiteral("row %1: %2 then %3").arg(row).arg(a).arg(b)));
    }
}

// A year of one calculator's results draws at most four points a pixel column.
void LargeJournalWindowTest::trendDrawsAFewPointsPerPixelColumn()
{
    Reset();
    auto *chart = window_->findChild<TrendChart *>("trendChart");
    QVERIFY(chart);
    auto *combo = window_->findChild<QComboBox *>("calculator");
    combo->setCurrentIndex(combo->findData(QStringLiteral("conductivity-before")));
    QTRY_VERIFY_WITH_TIMEOUT(chart->DrawnCount() > 0, 30'000);
    const int columns = int(chart->chart()->plotArea().width());
    QVERIFY(columns > 100);
    QVERIFY2(chart->DrawnCount() <= 4 * qsizetype(columns),
             qPrintable(QStringLiteral("%1 points on %2 columns")
                            .arg(chart->DrawnCount())
                            .arg(columns)));
    // Sample 0 alone is conductivity-before: one result, so each column keeps its first and
    // last point, and the year fills the plot.
    QVERIFY(chart->DrawnCount() >= columns);
}

QTEST_MAIN(LargeJournalWindowTest)
#include "large_journal_window_test.moc"
