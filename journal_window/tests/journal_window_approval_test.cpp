// The journal window as the operator sees it, compared pixel for pixel with its approved picture
// in tests/approved/ (journal_window_1.png, journal_window_2.png: one for each device pixel ratio
// ctest runs it at). A difference leaves NAME.actual.png in the build's
// journal_window/tests/approval/; APPROVE=1 (`make approve`) approves it.

#include "journal/journal.h"
#include "journal/norms_editor.h"
#include "journal_window/window.h"
#include "shell/start_up.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The fixture: the four calculators, a no-fit, a fault and notes, at fixed instants (ctest fixes
// the zone to UTC); in `year`.
QList<journal::Entry> Fixture(int year = 2026)
{
    // The field is read as Latin-1 and the caption as UTF-8. The value is the full core::extended
    // number, which can differ from what the caption prints: chloride below is 0.35 under a
    // caption of 0.4.
    const auto input = [](const char *field, const char *caption, core::extended value) {
        return journal::Input{QString::fromLatin1(field), QString::fromUtf8(caption), value};
    };
    // Each instant is a December day of `year` in UTC. For example, 14, 8, 30, 12 gives 08:30:12
    // on the 14th, whatever zone the machine is set to.
    const auto at = [year](int day, int hour, int minute, int second) {
        return QDateTime(QDate(year, 12, day), QTime(hour, minute, second), Qt::UTC);
    };
    QList<journal::Entry> entries;
    journal::Entry e;
    e.instant = at(14, 8, 30, 12);
    e.calculator = QStringLiteral("conductivity-before");
    e.inputs = {input("ph", "pH = 9.11", 9.11L), input("ammonia", "Ammonia\rin ppb = 500.0", 500),
                input("sodium", "Sodium\rin ppb = 12.5", 12.5L),
                input("chloride", "Chloride\rin ppb = 0.4", 0.35L)};
    e.unit = QStringLiteral("µS/cm");
    // The result text is kept as the calculator formatted it, leading blanks included, beside the
    // unrounded value 3.14159.
    e.resultText = QStringLiteral("  3.1416");
    e.resultValue = 3.14159L;
    e.outcome = QStringLiteral("result");
    e.note = QStringLiteral("Drum 2, morning round");
    entries << e;

    // Resetting the whole entry keeps the note, stop and other fields of the previous entry from
    // carrying over.
    e = {};
    e.instant = at(14, 9, 2, 45);
    e.calculator = QStringLiteral("conductivity-after");
    e.inputs = {input("ph", "pH = 6.5", 6.5L), input("chloride", "Chloride\rin ppb = 12.0", 12)};
    e.unit = QStringLiteral("µS/cm");
    e.resultText = QStringLiteral("0.2345");
    e.resultValue = 0.2345L;
    e.outcome = QStringLiteral("result");
    entries << e;

    e = {};
    e.instant = at(15, 10, 15, 0);
    e.calculator = QStringLiteral("ph-before");
    e.inputs = {input("ammonia", "Ammonia\rin ppb = 250.0", 250)};
    e.unit = QStringLiteral("pH");
    e.resultText = QStringLiteral("9.351");
    e.resultValue = 9.351L;
    // The pH entries record how the search stopped and in how many steps. The conductivity entries
    // leave both unset.
    e.stop = QStringLiteral("settled");
    e.steps = 23;
    e.outcome = QStringLiteral("result");
    e.note = QStringLiteral("Resampled:\nthe first bottle was open");
    entries << e;

    e = {};
    e.instant = at(16, 11, 40, 9);
    e.calculator = QStringLiteral("ph-after");
    // K is stored as 0.01 while its caption prints 0.0, so the window must show the stored value
    // rather than the caption.
    e.inputs = {input("k", "K =\rin mkSm/cm = 0.0", 0.01L),
                input("chloride", "Chloride\rin ppb = 5.0", 5)};
    e.unit = QStringLiteral("pH");
    // A no-fit has no result text or value; its message says why.
    e.outcome = QStringLiteral("no-fit");
    e.message = QStringLiteral("No pH from 2 to 12 gives so low a conductivity.");
    entries << e;

    e = {};
    e.instant = at(16, 11, 42, 30);
    e.calculator = QStringLiteral("ph-after");
    e.inputs = {input("k", "K =\rin mkSm/cm = 1.2", 1.2L),
                input("chloride", "Chloride\rin ppb = 40.0", 40)};
    e.unit = QStringLiteral("pH");
    e.resultText = QStringLiteral("8.012");
    e.resultValue = 8.012L;
    // Only this entry carries chloride notices, so the picture shows how they are drawn.
    e.chlorideNotices = 2;
    e.chlorideLeftPpb = 10;
    e.stop = QStringLiteral("settled");
    e.steps = 41;
    e.outcome = QStringLiteral("result");
    entries << e;
    // Identity fields are set last and are the same on every machine. Entry 3, for example, gets a
    // uid ending in 000000000003, its index padded to twelve digits.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        entries[i].uid =
            QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        entries[i].host = QStringLiteral("lab-pc");
        entries[i].user = QStringLiteral("chemist");
        entries[i].programVersion = QStringLiteral("1.0");
    }
    return entries;
}

// Declared here because CompareWithApproved calls it before its definition.
bool Approving();

// The fixture at two sampling points, judged against limits that put its results at every
// level: the drum's conductivity at level 1, its pH at level 2; the feed water's conductivity
// normal, its no-fit not judged, its pH after at level 3. The limits are made when the test
// runs, so the entries lie in a year to come, when they are in force.
constexpr int kJudgedYear = 2046;

QList<journal::LimitSet> FixtureLimits()
{
    // Each set takes a point, a calculator and journal::LimitCount limit strings in order. An
    // empty string leaves that limit unset.
    const auto set = [](const char *point, const char *quantity,
                        std::array<const char *, journal::LimitCount> limits) {
        // The third member is left empty; the fourth is the fixed text "plant norms".
        journal::LimitSet made{QString::fromLatin1(point),
                               QString::fromLatin1(quantity),
                               {},
                               QStringLiteral("plant norms")};
        for (int i = 0; i < journal::LimitCount; ++i)
            made.limits[i] = QString::fromLatin1(limits[i]);
        return made;
    };
    return {set("B2D", "conductivity-before", {"", "3", "", "5", "", ""}),
            set("B2D", "ph-before", {"9.0", "9.3", "8.8", "9.35", "", ""}),
            set("FW", "conductivity-after", {"", "0.3", "", "", "", ""}),
            set("FW", "ph-after", {"8.5", "9.5", "8.2", "9.6", "8.1", "9.8"})};
}

QList<journal::Entry> JudgedFixture()
{
    // The same five entries, moved to kJudgedYear and given a point by calculator. A name ending
    // in -before goes to B2D and any other to FW, so the ph-after no-fit lands at FW.
    QList<journal::Entry> entries = Fixture(kJudgedYear);
    for (journal::Entry &entry : entries)
        entry.point =
            entry.calculator.endsWith(u"-before") ? QStringLiteral("B2D") : QStringLiteral("FW");
    return entries;
}

// The window grabbed as it is now against tests/approved/NAME_RATIO.png.
void CompareWithApproved(QWidget &window, const QString &stem)
{
    const qreal ratio = window.devicePixelRatio();
    // The ratio goes into the name: a run at ratio 1 reads journal_window_1.png and one at ratio 2
    // reads journal_window_2.png.
    const QString name = QStringLiteral("%1_%2").arg(stem).arg(ratio);
    // Both images are converted to ARGB32 before comparing, since QImage equality also checks the
    // format and a PNG may load in another one.
    const QImage actual = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // A grab is in device pixels: at ratio 2, a 1260 by 640 window gives a 2520 by 1280 image.
    QCOMPARE(actual.size(), window.size() * ratio);
    const QString approvedPath = QStringLiteral(APPROVED_DIR "/%1.png").arg(name);
    const QString actualPath = QStringLiteral(ACTUAL_DIR "/%1.actual.png").arg(name);
    // Any actual image left by an earlier failing run is removed first, so one remains only when
    // this run differs.
    QFile::remove(actualPath);
    // With no approved file the loaded image is null. It then differs from any grab, so the case
    // either fails or, when approving, creates the file.
    const QImage approved = QImage(approvedPath).convertToFormat(QImage::Format_ARGB32);
    if (approved == actual)
        return;
    // Approving writes the grab over the approved file and passes.
    if (Approving()) {
        QVERIFY2(actual.save(approvedPath, "PNG"), qPrintable(approvedPath));
        qInfo("approved %s", qPrintable(approvedPath));
        return;
    }
    // The folder may not exist yet in a fresh build, so it is created before the actual image is
    // saved.
    QVERIFY(QDir().mkpath(QStringLiteral(ACTUAL_DIR)) && actual.save(actualPath, "PNG"));
    QFAIL(qPrintable(QStringLiteral("%1 differs from %2 (actual: %3). If the change is intended, "
                                    "`make approve` approves it.")
                         .arg(name, approvedPath, actualPath)));
}

bool Approving()
{
    const QByteArray approve = qgetenv("APPROVE");
    // Any non-empty value except 0 approves: APPROVE=1 does, while APPROVE=0 or an unset variable
    // does not.
    return !approve.isEmpty() && approve != "0";
}

} // namespace

class JournalWindowApprovalTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void window();
    void windowWithPoints();

private:
    QTemporaryDir dir_;
    QTemporaryDir settings_; // opened as for the first time, the user's settings untouched
};

void JournalWindowApprovalTest::initTestCase()
{
    QVERIFY(dir_.isValid() && settings_.isValid());
    // Both formats are pointed at the temporary folder before StartUp, so whatever StartUp and the
    // windows read or write stays there.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
    StartUp();
    // Checked up front, so a wrong screen density, time zone or font fails with its own message
    // rather than as a differing picture. The next line expects the fixture's local time to equal
    // UTC.
    QCOMPARE(qApp->primaryScreen()->logicalDotsPerInchY(), 96);
    QCOMPARE(QDateTime(QDate(2026, 12, 14), QTime(8, 30)).offsetFromUtc(), 0);
    const QString face = QFontInfo(QApplication::font()).family();
    QVERIFY2(face == u"DejaVu Sans", qPrintable(face + ": install fonts-dejavu-core"));
}

void JournalWindowApprovalTest::window()
{
    const QString path = dir_.filePath(QStringLiteral("journal.sqlite"));
    journal::Journal journal(path);
    for (const journal::Entry &entry : Fixture())
        QVERIFY(journal.Record(entry) > 0);
    QVERIFY(journal.Flush(30s));

    JournalWindow window(&journal);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // First the read must finish, then all five fixture rows must be listed.
    QTRY_VERIFY_WITH_TIMEOUT(!window.Reading(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(window.findChild<QTableView *>("entries")->model()->rowCount(), 5,
                              10000);
    // The period's days are today's by default: fixed here, their boxes left unchecked.
    for (const char *name : {"from", "to"})
        window.findChild<QDateEdit *>(name)->setDate(QDate(2026, 12, 1));
    // A fixed size makes the grab the same size on every run. The date change and the resize may
    // start another read, which is waited for next.
    window.resize(1260, 640);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Reading(), 10000);
    // The no-fit, its details beside the chart.
    window.findChild<QTableView *>("entries")->selectRow(1);
    // The window is made active and then nothing in it keeps focus, so the picture does not depend
    // on where focus happened to land.
    window.activateWindow();
    QVERIFY(QTest::qWaitFor([&] { return window.isActiveWindow(); }));
    if (QWidget *focused = window.focusWidget())
        focused->clearFocus();
    // Pending events, such as repaints after the focus change, run before the grab.
    QCoreApplication::processEvents();

    CompareWithApproved(window, QStringLiteral("journal_window"));
}

void JournalWindowApprovalTest::windowWithPoints()
{
    // Opened as for the first time: not at the size and widths the first window left.
    QSettings(QStringLiteral("kestrow"), QStringLiteral("drumwater"))
        .remove(QStringLiteral("JournalWindow"));
    // A separate file, so the norms saved here never reach the first case's journal.
    const QString path = dir_.filePath(QStringLiteral("judged.sqlite"));
    {
        // The editor lives only in this block, so it is gone before the journal opens the same
        // file.
        journal::NormsEditor editor(path);
        // Each point gets a code and a name, with its other four members left empty.
        const QList<journal::SamplingPoint> points = {
            {QStringLiteral("B2D"), QStringLiteral("Boiler 2 – drum"), {}, {}, {}, {}},
            {QStringLiteral("FW"), QStringLiteral("Feed water"), {}, {}, {}, {}}};
        QCOMPARE(editor.SaveLimits(points, FixtureLimits()), journal::NormsEditor::Result::Done);
    }
    journal::Journal journal(path);
    for (const journal::Entry &entry : JudgedFixture())
        QVERIFY(journal.Record(entry) > 0);
    QVERIFY(journal.Flush(30s));

    JournalWindow window(&journal);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *table = window.findChild<QTableView *>("entries");
    // The level column starts hidden. The wait lasts until the window shows it for this journal.
    QTRY_VERIFY_WITH_TIMEOUT(!table->isColumnHidden(journal::ViewLevel), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Reading(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), 5, 10000);
    for (const char *name : {"from", "to"})
        window.findChild<QDateEdit *>(name)->setDate(QDate(2026, 12, 1));
    window.resize(1400, 640);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Reading(), 10000);
    // The pH at level 2, its judgement in the details.
    table->selectRow(2);
    // Selecting a row may start a read. Waiting for it lets the details pane fill before the grab.
    QTRY_VERIFY_WITH_TIMEOUT(!window.Reading(), 10000);
    window.activateWindow();
    QVERIFY(QTest::qWaitFor([&] { return window.isActiveWindow(); }));
    if (QWidget *focused = window.focusWidget())
        focused->clearFocus();
    QCoreApplication::processEvents();
    CompareWithApproved(window, QStringLiteral("journal_window_points"));
}

QTEST_MAIN(JournalWindowApprovalTest)
#include "journal_window_approval_test.moc"
