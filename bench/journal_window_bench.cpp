// The journal window and the export on a journal of a million entries (a year, one entry every
// 30 s, the four calculators in turn): the window's first paint, a filter's first paint, a sort,
// the printed report of 10,000 entries, and the CSV export. The journal file is made once and kept
// beside the bench (argv[1]).
#include "journal/export.h"
#include "journal/journal.h"
#include "journal/norms_editor.h"
#include "journal/reader.h"
#include "journal/testing/generate.h"
#include "journal_window/window.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

// The main journal and the levels journal each hold this many entries. The report journal holds
// its own 10,000.
constexpr qint64 kEntries = 1'000'000;

QList<journal::Entry> Samples()
{
    QList<journal::Entry> samples;
    const auto input = [](const char *field, const char *caption, core::extended value) {
        return journal::Input{QString::fromLatin1(field), QString::fromUtf8(caption), value};
    };
    for (int i = 0; i < 97; ++i) { // a prime: no calculator always meets the same sample
        journal::Entry e;
        // x runs from 1 up to 1 + 96/97, about 1.99, and scales the inputs and results. For i = 5
        // (conductivity-after), x is about 1.0515, so the result is 1.2345 * 1.0515, about 1.2981.
        const core::extended x = 1 + i / 97.0L;
        // i % 4 picks the calculator. Over 97 samples that gives 25 conductivity-before and 24 of
        // each of the others.
        switch (i % 4) {
        case 0:
            e.calculator = QStringLiteral("conductivity-before");
            e.unit = QStringLiteral("µS/cm");
            e.inputs = {input("ph", "pH = 9.20\r", 9.2L),
                        input("ammonia", "Ammonia\rin ppb =   500.0", 500 * x),
                        input("sodium", "Sodium\rin ppb =     5.0", 5 * x),
                        input("chloride", "Chloride\rin ppb =    10.0", 10 * x)};
            // The text is formatted to 4 decimals from the same product that is stored as
            // resultValue, so the two agree.
            e.resultText = QStringLiteral("%1").arg(double(4.1586L * x), 0, 'f', 4);
            e.resultValue = 4.1586L * x;
            break;
        case 1:
            e.calculator = QStringLiteral("conductivity-after");
            e.unit = QStringLiteral("µS/cm");
            e.inputs = {input("ph", "pH = 6.50\r", 6.5L),
                        input("chloride", "Chloride\rin ppb =    10.0", 10 * x)};
            e.resultText = QStringLiteral("%1").arg(double(1.2345L * x), 0, 'f', 4);
            e.resultValue = 1.2345L * x;
            break;
        case 2:
            e.calculator = QStringLiteral("ph-before");
            e.unit = QStringLiteral("pH");
            e.inputs = {input("ammonia", "Ammonia\rin ppb =   500.0", 500 * x)};
            // The pH results rise by 0.001 for each i. For example, i = 2 gives 8.66575, and steps
            // grow along with i.
            e.resultText = QStringLiteral("%1").arg(double(8.66375L + i / 1000.0L), 0, 'f', 5);
            e.resultValue = 8.66375L + i / 1000.0L;
            e.stop = QStringLiteral("settled");
            e.steps = 40 + i;
            break;
        default:
            e.calculator = QStringLiteral("ph-after");
            e.unit = QStringLiteral("pH");
            e.inputs = {input("k", "K =\rin mkSm/cm =     1.0", x),
                        input("chloride", "Chloride\rin ppb =  1000.0", 1000 * x)};
            e.resultText = QStringLiteral("%1").arg(double(5.5L + i / 1000.0L), 0, 'f', 5);
            e.resultValue = 5.5L + i / 1000.0L;
            e.chlorideNotices = 1;
            e.chlorideLeftPpb = 100 * x;
            e.stop = QStringLiteral("settled");
            e.steps = 26;
        }
        e.outcome = QStringLiteral("result");
        samples << e;
    }
    return samples;
}

// Lets whatever the last step left pending (a refresh after typing, the trend) finish.
void Settle()
{
    // Always waits the full 400 ms, handling events in slices of up to 50 ms. A refresh or trend
    // read started by the last step can therefore finish first.
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 400)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Milliseconds from `act` to the table's next paint, the paint included (timed again at once:
// the trend read that follows the paint would otherwise be counted).
double UntilPainted(QWidget *viewport, const std::function<void()> &act)
{
    struct Watch : QObject
    {
        QElapsedTimer timer;
        double at = -1;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && at < 0)
                at = double(timer.nsecsElapsed()) / 1e6;
            return false;
        }
    } watch;
    // Settling first keeps a refresh or trend read left over from the previous step from painting
    // inside this measurement.
    Settle();
    viewport->installEventFilter(&watch);
    watch.timer.start();
    act();
    while (watch.at < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 5);
    viewport->removeEventFilter(&watch);
    QElapsedTimer paint;
    paint.start();
    viewport->repaint();
    return watch.at + double(paint.nsecsElapsed()) / 1e6;
}

// The printed report of 10,000 entries (a journal of its own, beside the million's) to a PDF
// file, and the window's longest wait for its events while the report is built.
void ReportBench(const QString &folder)
{
    constexpr qint64 kReportEntries = 10'000;
    const QString path = folder + QStringLiteral("/report.sqlite");
    const QList<journal::Entry> samples = Samples();
    // The report journal spans 10,000 entries × 30 s = 300,000 s, about 3.5 days, ending at about
    // now.
    const QString problem = journal::Generate(
        path, {.samples = samples,
               .count = kReportEntries,
               .first = QDateTime::currentDateTimeUtc().addSecs(-kReportEntries * 30),
               .spacingMs = 30'000});
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "journal_window_bench: %s\n", qPrintable(problem));
        return;
    }
    journal::Journal journal(path);
    bool opened = false;
    // The window is built only after the journal signals Opened.
    QObject::connect(&journal, &journal::Journal::Opened, [&] { opened = true; });
    while (!opened)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    JournalWindow window(&journal);
    window.show();
    // The report's timing starts only once the window's first read is done and pending events have
    // settled.
    while (window.Reading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    Settle();

    // A tick every 5 ms: the longest gap between two is how long an event waited.
    QElapsedTimer sinceTick;
    double worst = 0;
    QTimer tick;
    tick.setInterval(5);
    // Each tick records how late it is: the gap since the last tick minus the nominal 5 ms. A gap
    // of 37 ms counts as 32 ms. The timer then restarts for the next gap.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worst = std::max(worst, double(sinceTick.nsecsElapsed()) / 1e6 - 5);
        sinceTick.start();
    });
    int pages = -1;
    // pages starts at -1, so the loop waits for ReportWritten. A count of 0 is printed as FAILED.
    QObject::connect(&window, &JournalWindow::ReportWritten, [&](int written) { pages = written; });
    QElapsedTimer timer;
    timer.start();
    sinceTick.start();
    tick.start();
    window.SavePdf(folder + QStringLiteral("/report.pdf"));
    while (pages < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    tick.stop();
    std::printf("journal_report_s %.2f  (%lld entries, %d pages, %.0f bytes; goal < 20)%s\n",
                double(timer.nsecsElapsed()) / 1e9, static_cast<long long>(kReportEntries), pages,
                double(QFileInfo(folder + QStringLiteral("/report.pdf")).size()),
                pages > 0 ? "" : "  FAILED");
    std::printf("journal_report_event_latency_ms %.0f  (the window's longest wait meanwhile; "
                "goal < 50)\n",
                worst);
}

// The window on a million entries at a sampling point, a few in a hundred beyond normal (levels
// as the store would have judged them), from the "Every level" listing to the "Outside normal"
// one painted. A journal of its own, made once beside the million's (`path`).
void LevelsBench(const QString &path)
{
    // The levels journal is built only if it is missing. Later runs reuse it as it is.
    if (!QFileInfo::exists(path)) {
        journal::NormsEditor editor(path);
        journal::LimitSet limits{QStringLiteral("B2D"), QStringLiteral("ph-before"), {}, {}};
        // Only the Level1Low limit of 8.6 is set, for ph-before at point B2D.
        limits.limits[journal::Level1Low] = QStringLiteral("8.6");
        if (editor.SaveLimits(
                {{QStringLiteral("B2D"), QStringLiteral("Boiler 2 drum"), {}, {}, {}, {}}},
                {limits}) != journal::NormsEditor::Result::Done) {
            std::fprintf(stderr, "journal_window_bench: %s\n", qPrintable(editor.Error()));
            return;
        }
        QList<journal::Entry> samples = Samples();
        for (qsizetype i = 0; i < samples.size(); ++i) {
            samples[i].point = QStringLiteral("B2D");
            // Samples whose index is a multiple of 31 get a level of 1 + i % 3: i = 0 gets 1, 31
            // gets 2, 62 gets 3 and 93 gets 1. All the others are at level 0, so 4 of every 97 are
            // beyond normal.
            samples[i].level = i % 31 == 0 ? 1 + int(i % 3) : 0;
            samples[i].resultLevel = samples[i].level;
            samples[i].limitsVersion = 1;
        }
        const QString problem = journal::Generate(
            path, {.samples = samples,
                   .count = kEntries,
                   .first = QDateTime::currentDateTimeUtc().addSecs(-kEntries * 30),
                   .spacingMs = 30'000});
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "journal_window_bench: %s\n", qPrintable(problem));
            return;
        }
    }
    journal::Journal journal(path);
    bool opened = false;
    QObject::connect(&journal, &journal::Journal::Opened, [&] { opened = true; });
    while (!opened)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    JournalWindow window(&journal);
    window.show();
    auto *level = window.findChild<QComboBox *>("level");
    // Besides waiting for the read to finish, this waits until the level box is visible, because
    // it does not have to be visible as soon as the window shows.
    while (window.Reading() || !level->isVisible())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QWidget *viewport = window.findChild<QTableView *>("entries")->viewport();
    // Index 1 of the level box is timed. A separate Reader then counts the entries at level 1 or
    // above, and that count is printed beside the time.
    const double ms = UntilPainted(viewport, [&] { level->setCurrentIndex(1); });
    journal::Filter outside;
    outside.minLevel = 1;
    std::printf("journal_outside_normal_ms %.0f  (%lld entries, %lld beyond normal; goal < 200)\n",
                ms, static_cast<long long>(kEntries),
                static_cast<long long>(journal::Reader(path).Count(outside)));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // A path given as argv[1] keeps the million-entry journal between runs. Without it, the
    // journal lives in the temporary directory and is made again on every run.
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : dir.filePath(QStringLiteral("journal.sqlite"));
    if (!QFileInfo::exists(path)) {
        const QList<journal::Entry> samples = Samples();
        QElapsedTimer timer;
        timer.start();
        const QString problem =
            journal::Generate(path, {.samples = samples,
                                     .count = kEntries,
                                     .first = QDateTime::currentDateTimeUtc().addSecs(
                                         -kEntries * 30),
                                     .spacingMs = 30'000});
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "journal_window_bench: %s\n", qPrintable(problem));
            return 1;
        }
        std::printf("generated %lld entries in %.1f s\n", static_cast<long long>(kEntries),
                    double(timer.elapsed()) / 1000);
    }

    // The time until Opened is printed as the journal's opening cost.
    journal::Journal journal(path);
    {
        QElapsedTimer timer;
        timer.start();
        bool opened = false;
        QObject::connect(&journal, &journal::Journal::Opened, [&] { opened = true; });
        while (!opened)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        std::printf("journal_open_ms %.0f  (the writer thread's checks, while the windows go on)\n",
                    double(timer.nsecsElapsed()) / 1e6);
    }

    // Built, shown and painted: the window reads the journal when it is built.
    QElapsedTimer built;
    built.start();
    auto window = std::make_unique<JournalWindow>(&journal);
    QWidget *viewport = window->findChild<QTableView *>("entries")->viewport();
    const double open =
        double(built.nsecsElapsed()) / 1e6 + UntilPainted(viewport, [&] { window->show(); });
    std::printf("journal_window_first_paint_ms %.0f  (%lld entries; goal < 300)\n", open,
                static_cast<long long>(kEntries));

    auto *calculator = window->findChild<QComboBox *>("calculator");
    // Index 0 is skipped here, because it is timed afterwards as "all calculators".
    for (int i = 1; i < calculator->count(); ++i) {
        const double ms =
            UntilPainted(viewport, [&] { calculator->setCurrentIndex(i); });
        std::printf("journal_filter_ms %.0f  (%s; its trend follows; goal < 200)\n", ms,
                    qPrintable(calculator->itemData(i).toString()));
    }
    const double all = UntilPainted(viewport, [&] { calculator->setCurrentIndex(0); });
    std::printf("journal_filter_ms %.0f  (all calculators again)\n", all);
    auto *from = window->findChild<QCheckBox *>("fromOn");
    // Checking "fromOn" is timed as the last-30-days filter, and it is unchecked again straight
    // after.
    const double period = UntilPainted(viewport, [&] { from->setChecked(true); });
    std::printf("journal_filter_ms %.0f  (the last 30 days)\n", period);
    from->setChecked(false);
    // The note filter asks once typing has paused: timed from the end of the pause.
    QTimer *pause = nullptr;
    // The note filter's pause timer is found as a single-shot timer with a 150 ms interval. If
    // several match, the last one found is used.
    for (QTimer *timer : window->findChildren<QTimer *>())
        if (timer->isSingleShot() && timer->interval() == 150)
            pause = timer;
    double paused = -1;
    QElapsedTimer sinceTyping;
    // `paused` is the time from setting the text until the pause timer fires.
    QObject::connect(pause, &QTimer::timeout, [&] {
        paused = double(sinceTyping.nsecsElapsed()) / 1e6;
    });
    // The act waits through the whole pause, so the printed figure subtracts it. For example, note
    // = 320 ms with paused = 152 ms prints 168 ms.
    const double note = UntilPainted(viewport, [&] {
        sinceTyping.start();
        window->findChild<QLineEdit *>("noteText")->setText(QStringLiteral("generated 99"));
        while (paused < 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    });
    std::printf("journal_filter_ms %.0f  (note text, after typing has paused)\n", note - paused);
    Settle();
    // Clearing the note sets off another filter. The next measurement's Settle waits it out.
    window->findChild<QLineEdit *>("noteText")->clear();
    QHeaderView *header = window->findChild<QTableView *>("entries")->horizontalHeader();
    for (const int column : {int(journal::ViewResult), int(journal::ViewCalculator)}) {
        const double ms = UntilPainted(viewport, [&] {
            header->setSortIndicator(column, Qt::AscendingOrder);
        });
        std::printf("journal_sort_ms %.0f  (%s)\n", ms,
                    column == journal::ViewResult ? "by result" : "by calculator");
    }
    // The window is destroyed before the report and levels benches build windows of their own.
    window.reset();
    ReportBench(dir.path());
    // With argv[1], the levels journal is kept beside the main journal with a ".points.sqlite"
    // suffix. Otherwise it goes in the temporary directory.
    LevelsBench(argc > 1 ? path + QStringLiteral(".points.sqlite")
                         : dir.filePath(QStringLiteral("points.sqlite")));

    {
        // What the chart reads after the table's paint: a year of one calculator.
        const journal::Reader reader(path);
        // All ph-after results are read as raw points.
        std::vector<journal::TrendPoint> points;
        QElapsedTimer timer;
        timer.start();
        reader.Trend({.calculator = QStringLiteral("ph-after"),
                      .from = {},
                      .to = {},
                      .noteText = {},
                      .point = {},
                      .minLevel = journal::kNotJudged},
                     points);
        std::printf("journal_trend_read_ms %.0f  (%zu results of one calculator)\n",
                    double(timer.nsecsElapsed()) / 1e6, points.size());
        // What the chart asks for now: the same results reduced by SQLite to a chart's width.
        journal::ReducedTrend trend;
        // The same results are read again, reduced to 1000 columns for the chart.
        timer.restart();
        reader.Trend({.calculator = QStringLiteral("ph-after"),
                      .from = {},
                      .to = {},
                      .noteText = {},
                      .point = {},
                      .minLevel = journal::kNotJudged},
                     1000, trend);
        std::printf("journal_trend_reduced_ms %.0f  (%zu points on 1000 columns)\n",
                    double(timer.nsecsElapsed()) / 1e6, trend.points.size());
    }

    QElapsedTimer timer;
    timer.start();
    const QString csv = dir.filePath(QStringLiteral("export.csv"));
    // The whole journal is exported with an empty filter and a progress callback that always
    // returns true. Only the returned status marks a failure, because no error text is asked for.
    const journal::ExportStatus status =
        journal::ExportCsvFile(path, {}, csv, [](qint64) { return true; });
    std::printf("journal_export_s %.2f  (%lld entries, %.0f bytes each; goal < 5)%s\n",
                double(timer.nsecsElapsed()) / 1e9, static_cast<long long>(kEntries),
                double(QFileInfo(csv).size()) / kEntries,
                status == journal::ExportStatus::Written ? "" : "  FAILED");
    return 0;
}
