// The journal window on a journal with sampling points: a Point and a Level column (the level's
// text beside its mark, rows beyond normal marked before their time), the Point and Level
// filters (remembered with the others), the judgement in the details pane, the CSV export
// following the filters; and on a journal without points, none of it.

#include "journal/journal.h"
#include "journal/norms_editor.h"
#include "journal/reader.h"
#include "journal_window/listing_proxy.h"
#include "journal_window/window.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// pH before at the drum: normal from 9.0 to 9.6, level 2 beyond 8.8, level 3 beyond 8.5;
// ammonia's normal range ends at 1000 ppb. The feed water: normal from 8.0 to 10.0.
QList<journal::LimitSet> Limits()
{
    // The six bounds go in as a low and a high bound for each level, in the order the comment
    // above reads them: 9.0 and 9.6 bound normal, 8.8 and 9.8 level 2, 8.5 and 10 level 3. So 8.7
    // is level 2 (below 8.8, not below 8.5) and 8.0 is level 3.
    journal::LimitSet drum{QStringLiteral("B2D"), QStringLiteral("ph-before"), {}, {}};
    drum.limits = {QStringLiteral("9.0"), QStringLiteral("9.6"), QStringLiteral("8.8"),
                   QStringLiteral("9.8"), QStringLiteral("8.5"), QStringLiteral("10")};
    // Only its upper bound is set; the other bounds stay empty, so ammonia is judged only on the
    // high side.
    journal::LimitSet ammonia{QStringLiteral("B2D"), QStringLiteral("ammonia"), {}, {}};
    ammonia.limits[journal::Level1High] = QStringLiteral("1000");
    // The feed water has level-1 bounds only, so 7.9 below 8.0 is at level 1 and no higher.
    journal::LimitSet feed{QStringLiteral("FW"), QStringLiteral("ph-before"), {}, {}};
    feed.limits[journal::Level1Low] = QStringLiteral("8.0");
    feed.limits[journal::Level1High] = QStringLiteral("10.0");
    return {drum, ammonia, feed};
}

// One entry to record, and what the test expects the window to show for it.
struct Made
{
    const char *point;
    const char *result;
    int ammonia;
    // -1 for the entry at no point, which is not judged; LevelText gives the text the Level column
    // shows for it.
    int level; // as the journal judges it
};

// Oldest first, a minute apart; the window lists them newest first.
constexpr Made kMade[] = {
    {"B2D", "9.3", 500, 0},  {"B2D", "8.9", 500, 1}, {"B2D", "8.7", 500, 2}, {"B2D", "8.0", 500, 3},
    {"B2D", "9.3", 1500, 1}, {"FW", "8.0", 500, 0},  {"FW", "7.9", 500, 1},  {"", "8.0", 500, -1},
};
// The number of entries recorded, and the number of rows every unfiltered listing has.
constexpr int kMadeCount = int(std::size(kMade));

// Entry `n` of kMade, timed n + 1 minutes after `after`: entry 0 one minute after, entry 7 eight
// minutes after, so their order in time is their order in kMade.
journal::Entry MakeEntry(int n, const QDateTime &after)
{
    const Made &made = kMade[n];
    journal::Entry entry;
    entry.instant = after.addSecs(60 * (n + 1));
    entry.calculator = QStringLiteral("ph-before");
    // The one input is ammonia, so the ammonia limits judge it: 1500 is past 1000 and puts a pH of
    // 9.3 at level 1, while 500 leaves it at the pH's own level.
    entry.inputs = {{QStringLiteral("ammonia"),
                     QStringLiteral("Ammonia\rin ppb = %1").arg(made.ammonia),
                     core::extended(made.ammonia)}};
    entry.resultText = QString::fromLatin1(made.result);
    // The value comes from the text, so the listed result and the value judged agree.
    entry.resultValue = entry.resultText.toDouble();
    entry.unit = QStringLiteral("pH");
    entry.stop = QStringLiteral("settled");
    entry.outcome = QStringLiteral("result");
    // The last entry's point is empty: recorded at no point.
    entry.point = QString::fromLatin1(made.point);
    return entry;
}

} // namespace

class JournalLevelsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void pointAndLevelColumns();
    void filtersSelect_data();
    void filtersSelect();
    void filtersRemembered();
    void detailsTellTheJudgement();
    void csvExportFollowsTheFilters();
    void withoutPointsNothingShows();

private:
    // Replaces the window and the journal with ones on `path`, then waits until both the first
    // listing and any listing the norms bring have come.
    void Open(const QString &path);
    // Column `column` of every row listed, as the table shows it.
    QStringList Shown(int column, int role = Qt::DisplayRole) const;
    void Choose(const char *combo, int index);

    // Holds the journal files the test makes.
    QTemporaryDir dir_;
    // The settings go here, so the window remembers its filters in a place of the test's own.
    QTemporaryDir settings_;
    QString judged_; // the journal with points
    std::unique_ptr<journal::Journal> journal_;
    std::unique_ptr<JournalWindow> window_;
};

void JournalLevelsTest::initTestCase()
{
    QVERIFY(dir_.isValid() && settings_.isValid());
    // Both formats point there, whichever the window uses.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
    // The journal with norms every test but the last opens.
    judged_ = dir_.filePath(QStringLiteral("judged.sqlite"));
    {
        // The editor lives in this block only, and is gone before the journal opens the same file
        // below.
        journal::NormsEditor editor(judged_);
        // Three points: B2D and FW get limits; OLD is saved only to be retired, so the point box
        // lists it as retired and selecting it lists nothing.
        QCOMPARE(editor.SaveLimits(
                     {{QStringLiteral("B2D"), QStringLiteral("Boiler 2 drum"), {}, {}, {}, {}},
                      {QStringLiteral("FW"), QStringLiteral("Feed water"), {}, {}, {}, {}},
                      {QStringLiteral("OLD"), QStringLiteral("Old line"), {}, {}, {}, {}}},
                     Limits()),
                 journal::NormsEditor::Result::Done);
        // Retired after it is saved, so it stays in the file.
        QCOMPARE(editor.RetirePoint(QStringLiteral("OLD")), journal::NormsEditor::Result::Done);
    }
    // An hour after the limits were made, whatever the clock says when the test runs.
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(3600);
    journal::Journal journal(judged_);
    // Each must be recorded: Record returns a positive number when it takes the entry.
    for (int n = 0; n < kMadeCount; ++n)
        QVERIFY(journal.Record(MakeEntry(n, after)) > 0);
    // Waits up to 30 seconds for the entries to be written before any window reads the file.
    QVERIFY(journal.Flush(30s));
}

void JournalLevelsTest::init()
{
    // Removes what the window remembered, so each test starts with no point and no level chosen;
    // filtersRemembered reopens within one test, after this has run.
    QSettings(QStringLiteral("kestrow"), QStringLiteral("drumwater"))
        .remove(QStringLiteral("JournalWindow"));
    Open(judged_);
}

void JournalLevelsTest::cleanup()
{
    // The window was given journal_'s pointer, so it goes before the journal.
    window_.reset();
    journal_.reset();
}

void JournalLevelsTest::Open(const QString &path)
{
    // The old window goes first, for the same reason, before journal_ is replaced.
    window_.reset();
    journal_ = std::make_unique<journal::Journal>(path);
    window_ = std::make_unique<JournalWindow>(journal_.get());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // The norms come after the first listing, which a point remembered may follow.
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Reading(), 10000);
    // Lets queued events run, so a listing the norms start shows in Reading before the second
    // wait.
    QTest::qWait(0);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Reading(), 10000);
}

QStringList JournalLevelsTest::Shown(int column, int role) const
{
    QAbstractItemModel *model = window_->findChild<QTableView *>("entries")->model();
    // Fetches every page first: fetchMore returns at once, so each page is waited for until
    // nothing is read.
    while (model->canFetchMore({})) {
        model->fetchMore({});
        // On a timeout the column comes back as one text the comparison will show.
        if (!QTest::qWaitFor([this] { return !window_->Reading(); }, 10000))
            return {QStringLiteral("still reading")};
    }
    QStringList shown;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QVariant value = model->index(row, column).data(role);
        // A pixmap is compared as "mark" when it holds an image and as empty text when not.
        shown << (role == Qt::DecorationRole
                      ? (value.value<QPixmap>().isNull() ? QString() : QStringLiteral("mark"))
                      : value.toString());
    }
    return shown;
}

void JournalLevelsTest::Choose(const char *combo, int index)
{
    window_->findChild<QComboBox *>(combo)->setCurrentIndex(index);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Reading(), 10000);
}

void JournalLevelsTest::pointAndLevelColumns()
{
    auto *table = window_->findChild<QTableView *>("entries");
    // The Level column shows only once the norms are read, hence a wait.
    QTRY_VERIFY_WITH_TIMEOUT(!table->isColumnHidden(journal::ViewLevel), 10000);
    QVERIFY(!table->isColumnHidden(journal::ViewPoint));
    QVERIFY(window_->findChild<QComboBox *>("point")->isVisible());
    QVERIFY(window_->findChild<QComboBox *>("level")->isVisible());
    QStringList points, levels, marks, rowMarks;
    // Walked from the last entry, since the window lists newest first.
    for (int n = kMadeCount - 1; n >= 0; --n) {
        points << QString::fromLatin1(kMade[n].point);
        levels << journal::LevelText(kMade[n].level);
        marks << (kMade[n].level > 0 ? QStringLiteral("mark") : QString());
    }
    QCOMPARE(Shown(journal::ViewPoint), points);
    QCOMPARE(Shown(journal::ViewLevel), levels);
    // Never the colour alone: the mark comes with the level's text, and before the time.
    QCOMPARE(Shown(journal::ViewLevel, Qt::DecorationRole), marks);
    QCOMPARE(Shown(journal::ViewTime, Qt::DecorationRole), marks);
    // Row 0 is the entry at no point, with no tooltip; the last row is the oldest, at B2D, whose
    // tooltip gives the point's code and name.
    QCOMPARE(Shown(journal::ViewPoint, Qt::ToolTipRole).first(), QString());
    QCOMPARE(Shown(journal::ViewPoint, Qt::ToolTipRole).last(),
             QStringLiteral("B2D, Boiler 2 drum"));
    // The point after the calculator, the level after the result.
    QHeaderView *header = table->horizontalHeader();
    QCOMPARE(header->visualIndex(journal::ViewPoint),
             header->visualIndex(journal::ViewCalculator) + 1);
    QCOMPARE(header->visualIndex(journal::ViewLevel), header->visualIndex(journal::ViewResult) + 1);
}

void JournalLevelsTest::filtersSelect_data()
{
    QTest::addColumn<int>("point"); // the point box's index: 0 every, 1 B2D, 2 FW, 3 OLD
    QTest::addColumn<int>("level"); // the level box's: 0 every, 1 outside normal, 2, 3
    QTest::addColumn<QStringList>("results");
    // kMade from newest to oldest.
    QTest::newRow("everything") << 0 << 0 << QStringList{"8.0", "7.9", "8.0", "9.3",
                                                         "8.0", "8.7", "8.9", "9.3"};
    // Every entry at level 1 or more; the entries at level 0 and the one not judged (-1) drop out.
    QTest::newRow("outside normal") << 0 << 1 << QStringList{"7.9", "9.3", "8.0", "8.7", "8.9"};
    QTest::newRow("level 2 and above") << 0 << 2 << QStringList{"8.0", "8.7"};
    QTest::newRow("level 3") << 0 << 3 << QStringList{"8.0"};
    QTest::newRow("a point") << 2 << 0 << QStringList{"7.9", "8.0"};
    // B2D only, at level 1 or more: 9.3 with ammonia at 1500, 8.0, 8.7 and 8.9.
    QTest::newRow("a point outside normal") << 1 << 1 << QStringList{"9.3", "8.0", "8.7", "8.9"};
    // No entry was recorded at OLD.
    QTest::newRow("a retired point") << 3 << 0 << QStringList{};
}

void JournalLevelsTest::filtersSelect()
{
    QFETCH(int, point);
    QFETCH(int, level);
    QFETCH(QStringList, results);
    auto *points = window_->findChild<QComboBox *>("point");
    // The three points and the "every" item; the points come with the norms, after the first
    // listing.
    QTRY_COMPARE_WITH_TIMEOUT(points->count(), 4, 10000);
    QCOMPARE(points->itemText(3), QStringLiteral("OLD \u2013 Old line (retired)"));
    const QStringList levels = {"Every level", "Outside normal", "Level 2 and above", "Level 3"};
    auto *levelBox = window_->findChild<QComboBox *>("level");
    for (int i = 0; i < levels.size(); ++i)
        QCOMPARE(levelBox->itemText(i), levels[i]);
    Choose("point", point);
    Choose("level", level);
    QStringList shown = Shown(journal::ViewResult);
    // "8.0 pH" becomes "8.0".
    for (QString &result : shown)
        result = result.section(u' ', 0, 0); // without its unit
    QCOMPARE(shown, results);
    // The filter the window uses takes its point from the box's item data.
    QCOMPARE(window_->CurrentFilter().point, points->currentData().toString());
}

void JournalLevelsTest::filtersRemembered()
{
    QTRY_COMPARE_WITH_TIMEOUT(window_->findChild<QComboBox *>("point")->count(), 4, 10000);
    Choose("point", 1);
    Choose("level", 2);
    // Hidden before Open replaces it.
    window_->hide();
    Open(judged_);
    QCOMPARE(window_->findChild<QComboBox *>("point")->currentData().toString(),
             QStringLiteral("B2D"));
    QCOMPARE(window_->findChild<QComboBox *>("level")->currentIndex(), 2);
    // B2D at level 2 or more: 8.0 (level 3) and 8.7 (level 2), with their unit this time.
    QCOMPARE(Shown(journal::ViewResult), (QStringList{"8.0 pH", "8.7 pH"}));
}

void JournalLevelsTest::detailsTellTheJudgement()
{
    auto *table = window_->findChild<QTableView *>("entries");
    QTRY_VERIFY_WITH_TIMEOUT(!table->isColumnHidden(journal::ViewLevel), 10000);
    // The drum's pH at 9.3 with its ammonia beyond the normal range: the entry at level 1.
    table->selectRow(3);
    auto *details = window_->findChild<QPlainTextEdit *>("details");
    QTRY_VERIFY_WITH_TIMEOUT(details->toPlainText().contains(u"Sampling point"), 10000);
    const QString text = details->toPlainText();
    // The pH itself is within normal, so only ammonia brings the entry to level 1; the limits were
    // saved once, hence version 1.
    for (const QString &line :
         {QStringLiteral("Sampling point: B2D, Boiler 2 drum"),
          QStringLiteral("Judged by limits version 1: level 1"),
          QStringLiteral("    Result: normal"), QStringLiteral("    Ammonia: level 1")})
        QVERIFY2(text.split(u'\n').contains(line), qPrintable(text));
    // An entry at no point says so.
    table->selectRow(0);
    QTRY_VERIFY_WITH_TIMEOUT(details->toPlainText().contains(u"Sampling point: none"), 10000);
}

void JournalLevelsTest::csvExportFollowsTheFilters()
{
    QTRY_COMPARE_WITH_TIMEOUT(window_->findChild<QComboBox *>("point")->count(), 4, 10000);
    // Level 2 and above: two entries.
    Choose("level", 2);
    const QString csv = dir_.filePath(QStringLiteral("levels.csv"));
    QSignalSpy written(window_.get(), &JournalWindow::CsvWritten);
    window_->ExportCsv(csv);
    // CsvWritten's first argument tells whether the file was written.
    QVERIFY(written.wait(30000));
    QVERIFY(written.first().first().toBool());
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file ends with a line end, so splitting leaves one empty part at the end: 5 parts,
    // header, two rows, the chain's head and that empty part.
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.count(QByteArray()), 1); // the last line's end
    QCOMPARE(lines.size() - 3, 2); // the header, the two rows at level 2 or 3, the chain's head
    // One of the two rows is the 8.0 at level 3; the other is the 8.7 at level 2.
    QVERIFY(lines[1].contains("level 3") || lines[2].contains("level 3"));
}

void JournalLevelsTest::withoutPointsNothingShows()
{
    // A point and a level remembered from another journal select nothing in this one.
    QTRY_COMPARE_WITH_TIMEOUT(window_->findChild<QComboBox *>("point")->count(), 4, 10000);
    // B2D and Outside normal, remembered when the window goes.
    Choose("point", 1);
    Choose("level", 1);
    window_->hide();
    // A journal in which no norms are saved.
    const QString plain = dir_.filePath(QStringLiteral("plain.sqlite"));
    {
        journal::Journal journal(plain);
        // kMade[0] is at B2D, but this file knows no points.
        QVERIFY(journal.Record(MakeEntry(0, QDateTime::currentDateTimeUtc())) > 0);
        QVERIFY(journal.Flush(30s));
    }
    Open(plain);
    auto *table = window_->findChild<QTableView *>("entries");
    // Its one entry is listed although B2D was remembered: the point and the level filters are
    // dropped.
    QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), 1, 10000);
    QVERIFY(table->isColumnHidden(journal::ViewPoint));
    QVERIFY(table->isColumnHidden(journal::ViewLevel));
    QVERIFY(!window_->findChild<QWidget *>("normsFilters")->isVisible());
    QVERIFY(window_->CurrentFilter().point.isEmpty());
    // No level filter: the filter's minLevel is kNotJudged.
    QCOMPARE(window_->CurrentFilter().minLevel, journal::kNotJudged);
    // No row is marked.
    QCOMPARE(Shown(journal::ViewTime, Qt::DecorationRole), QStringList{QString()});
}

QTEST_MAIN(JournalLevelsTest)
#include "journal_levels_test.moc"
