// The journal window on a laboratory's server of a million entries: from construction to the
// table's first paint, a filter's, a sort's; the trend's read and the CSV export, beside the export
// of a file of the same entries. The bench starts a PostgreSQL server of its own
// (tests/postgres/server.sh) and fills it on the server itself.
//   journal_server_window_bench [--export]   (--export: the two exports only)
#include "journal/export.h"
#include "journal/journal.h"
#include "journal/location.h"
#include "journal/reader.h"
#include "journal/server/store.h"
#include "journal/testing/generate.h"
#include "journal_window/window.h"
#include "test_server.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Total rows in the server's journal: four sample rows written by the program plus kEntries - 4
// rows copied on the server.
constexpr qint64 kEntries = 1'000'000;

// Runs the server script with an action and a directory, waiting up to 180000 ms (three minutes).
// Standard output is read and dropped, while standard error passes through to the bench's own. It
// returns true only when the script finished, exited normally and returned code 0.
bool Script(const QString &action, const QString &dir)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(QStringLiteral(SERVER_SCRIPT), {action, dir});
    return script.waitForFinished(180000) && script.exitStatus() == QProcess::NormalExit &&
           script.exitCode() == 0;
}

// One of each calculator, recorded as the program records them.
QList<journal::Entry> Samples()
{
    // Field names are converted as Latin-1 and captions as UTF-8, because the captions hold "µ"
    // and carriage returns.
    const auto input = [](const char *field, const char *caption, core::extended value) {
        return journal::Input{QString::fromLatin1(field), QString::fromUtf8(caption), value};
    };
    // The order of these four matters. The server-side copy picks its source row as 1 + g % 4,
    // which relies on these being the entries with ids 1 to 4.
    QList<journal::Entry> samples(4);
    samples[0].calculator = QStringLiteral("conductivity-before");
    samples[0].unit = QStringLiteral("µS/cm");
    samples[0].inputs = {input("ph", "pH = 9.20\r", 9.2L),
                         input("ammonia", "Ammonia\rin ppb =   500.0", 500),
                         input("sodium", "Sodium\rin ppb =     5.0", 5),
                         input("chloride", "Chloride\rin ppb =    10.0", 10)};
    samples[0].resultText = QStringLiteral("4.1586");
    samples[0].resultValue = 4.1586L;
    samples[1].calculator = QStringLiteral("conductivity-after");
    samples[1].unit = QStringLiteral("µS/cm");
    samples[1].inputs = {input("ph", "pH = 6.50\r", 6.5L),
                         input("chloride", "Chloride\rin ppb =    10.0", 10)};
    samples[1].resultText = QStringLiteral("1.2345");
    samples[1].resultValue = 1.2345L;
    samples[2].calculator = QStringLiteral("ph-before");
    samples[2].unit = QStringLiteral("pH");
    samples[2].inputs = {input("ammonia", "Ammonia\rin ppb =   500.0", 500)};
    samples[2].resultText = QStringLiteral("8.66375");
    samples[2].resultValue = 8.66375L;
    samples[2].stop = QStringLiteral("settled");
    samples[2].steps = 40;
    samples[3].calculator = QStringLiteral("ph-after");
    samples[3].unit = QStringLiteral("pH");
    samples[3].inputs = {input("k", "K =\rin mkSm/cm =     1.0", 1),
                         input("chloride", "Chloride\rin ppb =  1000.0", 1000)};
    samples[3].resultText = QStringLiteral("5.50000");
    samples[3].resultValue = 5.5L;
    samples[3].chlorideNotices = 1;
    samples[3].chlorideLeftPpb = 100;
    samples[3].stop = QStringLiteral("settled");
    samples[3].steps = 26;
    // Every sample gets the current instant and a "result" outcome, and StampOrigin is applied to
    // it before it is written.
    for (journal::Entry &e : samples) {
        e.instant = QDateTime::currentDateTimeUtc();
        e.outcome = QStringLiteral("result");
        journal::StampOrigin(e);
    }
    return samples;
}

// The four samples through the program's writer (the layout made as the program makes it), then
// a million copies of them made by the server, a new uid each, one every 30 s up to now: the
// server's superuser, without the triggers that guard the program's own writes one row at a time.
QString Fill(test_server::Server &server, const QString &database, const QString &url)
{
    {
        const std::optional<journal::Location> location = journal::ParseLocation(url);
        // A store is opened on the server part of the parsed location. It is scoped so that it
        // closes before the bulk statements run.
        journal::detail::ServerStore store(*location->server);
        QString problem;
        const QList<journal::Entry> samples = Samples();
        std::vector<const journal::Entry *> entries;
        for (const journal::Entry &e : samples)
            entries.push_back(&e);
        QList<qint64> ids;
        // Any state other than Ready ends the fill, and the store's problem text is returned as
        // the error.
        if (store.Write(entries, ids, problem) != journal::detail::ServerState::Ready)
            return problem;
    }
    // The instant of the first copy is set so that the last copy lands just before now. Row g gets
    // first + g * 30000 ms; for the last g, 999996, that is now - 30000000000 + 29999880000 = now
    // - 120000 ms, two minutes ago.
    const qint64 first = QDateTime::currentMSecsSinceEpoch() - kEntries * 30'000;
    // With session_replication_role set to replica, ordinary triggers do not fire, so the copies
    // skip per-row checks. Copies get ids 5 to kEntries. Sources cycle through the samples: g = 1
    // makes id 5 from sample 2, and g = 3 makes id 7 from sample 4. Every thousandth copy gets the
    // note "generated g". Inputs are copied using the same mapping through e.id - 4. setval moves
    // the id sequence past the copies, and VACUUM runs after COMMIT because it cannot run inside a
    // transaction.
    const QStringList statements = {
        QStringLiteral("SET session_replication_role = replica"),
        QStringLiteral("BEGIN"),
        QStringLiteral(
            "INSERT INTO entry (id, uid, instant, calculator, result_text, result_value, "
            "result_decimal, unit, chloride_notices, chloride_left, chloride_left_decimal, stop, "
            "steps, outcome, message, program_version, note, host, user_name) "
            "OVERRIDING SYSTEM VALUE "
            "SELECT 4 + g, gen_random_uuid(), %1 + CAST(g AS bigint) * 30000, s.calculator, s.result_text, "
            "s.result_value, s.result_decimal, s.unit, s.chloride_notices, s.chloride_left, "
            "s.chloride_left_decimal, s.stop, s.steps, s.outcome, s.message, s.program_version, "
            "CASE WHEN g % 1000 = 0 THEN 'generated ' || g ELSE '' END, s.host, s.user_name "
            "FROM generate_series(1, %2) AS g JOIN entry AS s ON s.id = 1 + g % 4")
            .arg(first)
            .arg(kEntries - 4),
        QStringLiteral("INSERT INTO entry_input (entry_id, position, field, caption, value, "
                       "value_decimal) SELECT e.id, i.position, i.field, i.caption, i.value, "
                       "i.value_decimal FROM entry AS e JOIN entry_input AS i ON i.entry_id = "
                       "1 + (e.id - 4) % 4 WHERE e.id > 4"),
        QStringLiteral("COMMIT"),
        QStringLiteral("SELECT setval(pg_get_serial_sequence('entry', 'id'), %1)").arg(kEntries),
        QStringLiteral("SET session_replication_role = origin"),
        QStringLiteral("VACUUM ANALYZE entry"),
        QStringLiteral("VACUUM ANALYZE entry_input"),
    };
    // The statements run in order as the superuser. The first one that fails stops the fill and
    // returns the server's error text.
    for (const QString &statement : statements) {
        if (!server.AsSuperuser(statement, database))
            return server.Error();
    }
    // A lab's server reads a table that autovacuum has long marked all visible; right after the
    // load a vacuum may not yet mark it (an analysis still holds the horizon back), and every read
    // of an index would visit the table too. Vacuumed again until it is, as autovacuum would.
    const QString visible = QStringLiteral(
        "SELECT relallvisible >= relpages FROM pg_class WHERE oid = 'entry'::regclass");
    // The check runs at most 60 times, half a second apart, so it waits about 30 s. If the table
    // is still not all visible after that, the loop simply ends and the fill still counts as done.
    for (int tries = 0; tries < 60; ++tries) {
        if (server.Column(visible, database) == QStringList{QStringLiteral("true")})
            break;
        QThread::msleep(500);
        if (!server.AsSuperuser(QStringLiteral("VACUUM entry"), database))
            return server.Error();
    }
    // An empty string tells the caller that the fill succeeded.
    return {};
}

// Milliseconds from `act` to the table's next paint, the paint included.
double UntilPainted(QWidget *viewport, const std::function<void()> &act)
{
    // An event filter on the viewport that records the time of the first Paint event after its
    // timer starts. It returns false so the paint still goes ahead.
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
    // Pending events are handled before the filter is installed, so a paint left over from an
    // earlier step is not counted against `act`.
    QCoreApplication::processEvents();
    viewport->installEventFilter(&watch);
    watch.timer.start();
    act();
    // The wait is done in slices of at most 5 ms until the first paint arrives.
    while (watch.at < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 5);
    viewport->removeEventFilter(&watch);
    QElapsedTimer paint;
    paint.start();
    // Watch records only when a paint begins. repaint() paints synchronously, and that duration is
    // added to stand for the paint's own cost.
    viewport->repaint();
    return watch.at + double(paint.nsecsElapsed()) / 1e6;
}

// Seconds to export everything at `where` to a file in `out`; negative on failure.
double ExportSeconds(const QString &where, const QTemporaryDir &out, qint64 &bytes)
{
    // The file is removed right after its size is read. The size is taken even when the export
    // fails, and it is 0 if no file was written.
    const QString csv = out.filePath(QStringLiteral("export.csv"));
    QElapsedTimer timer;
    timer.start();
    QString error;
    const journal::ExportStatus exported =
        journal::ExportCsvFile(where, {}, csv, [](qint64) { return true; }, &error);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    bytes = QFileInfo(csv).size();
    QFile::remove(csv);
    if (exported != journal::ExportStatus::Written) {
        std::printf("  export of %s FAILED: %s\n", qPrintable(where), qPrintable(error));
        return -1;
    }
    return seconds;
}

// The server's export, then a file's of as many entries of the same samples, on this machine.
int ExportFigures(const QString &url)
{
    QTemporaryDir out;
    qint64 bytes = 0;
    // The server's export runs first. Its bytes per entry is the file size divided by kEntries.
    const double server = ExportSeconds(url, out, bytes);
    std::printf("journal_server_export_s %.2f  (%lld entries, %.0f bytes each)\n", server,
                static_cast<long long>(kEntries), double(bytes) / kEntries);
    const QString file = out.filePath(QStringLiteral("journal.sqlite"));
    const QList<journal::Entry> samples = Samples();
    // A local file is filled with the same four samples in turn, kEntries of them, spaced 30 s
    // apart and ending at about now. This gives a like-for-like comparison.
    const std::vector<journal::Entry> cycled(samples.begin(), samples.end());
    if (const QString problem = journal::Generate(
            file, {.samples = cycled,
                   .count = kEntries,
                   .first = QDateTime::currentDateTimeUtc().addSecs(-kEntries * 30),
                   .spacingMs = 30'000});
        !problem.isEmpty()) {
        std::fprintf(stderr, "journal_server_window_bench: %s\n", qPrintable(problem));
        return 1;
    }
    const double local = ExportSeconds(file, out, bytes);
    std::printf("journal_file_export_s %.2f  (the same samples in a file, %.0f bytes each)\n",
                local, double(bytes) / kEntries);
    // The ratio is printed even when one export failed and returned -1. In that case the return
    // value of 1 is what marks the failure.
    std::printf("journal_server_export_ratio %.2f  (server over file; goal <= 2)\n",
                server / local);
    return server < 0 || local < 0 ? 1 : 0;
}


int Run(const QString &dir, bool exportOnly)
{
    // A non-empty Skip() means no server is available here. The bench then prints why and returns
    // 0, so it does not count as a failure.
    test_server::Server server(dir);
    if (!server.Skip().isEmpty()) {
        std::printf("journal_server_window: skipped (%s)\n", qPrintable(server.Skip()));
        return 0;
    }
    if (!server.Error().isEmpty()) {
        std::fprintf(stderr, "journal_server_window_bench: %s\n", qPrintable(server.Error()));
        return 1;
    }
    const QString database = server.CreateDatabase(QStringLiteral("bench"));
    const QString url = server.Url(database);
    QElapsedTimer filling;
    filling.start();
    // The fill timer covers both the program's writes of the samples and the server-side copies.
    if (const QString problem = Fill(server, database, url); !problem.isEmpty()) {
        std::fprintf(stderr, "journal_server_window_bench: %s\n", qPrintable(problem));
        return 1;
    }
    std::printf("generated %lld entries on the server in %.1f s\n",
                static_cast<long long>(kEntries), double(filling.elapsed()) / 1000);

    // With --export, only the two exports run, and the window is never built.
    if (exportOnly)
        return ExportFigures(url);

    journal::Journal journal(url);
    QElapsedTimer built;
    built.start();
    // Construction is timed here, and the time until the first paint after show() is added to it.
    // Both together give the first-paint figure.
    auto window = std::make_unique<JournalWindow>(&journal);
    QWidget *viewport = window->findChild<QTableView *>("entries")->viewport();
    const double open =
        double(built.nsecsElapsed()) / 1e6 + UntilPainted(viewport, [&] { window->show(); });
    // A non-empty status label after the first paint is printed as a failure next to the time.
    const QString status = window->findChild<QLabel *>("status")->text();
    std::printf("journal_server_window_first_paint_ms %.0f  (%lld entries on a local server; "
                "goal < 500)%s\n",
                open, static_cast<long long>(kEntries),
                status.isEmpty() ? "" : qPrintable(QStringLiteral("  FAILED: ") + status));

    auto *calculator = window->findChild<QComboBox *>("calculator");
    // Index 4 of the calculator box is one calculator, and its item data is printed as its name.
    // Index 0 then brings back every calculator.
    const double filter = UntilPainted(viewport, [&] { calculator->setCurrentIndex(4); });
    std::printf("journal_server_filter_ms %.0f  (%s)\n", filter,
                qPrintable(calculator->itemData(4).toString()));
    const double all = UntilPainted(viewport, [&] { calculator->setCurrentIndex(0); });
    std::printf("journal_server_filter_ms %.0f  (all calculators again)\n", all);
    QHeaderView *header = window->findChild<QTableView *>("entries")->horizontalHeader();
    // Sorting is timed for two columns, result and calculator, each ascending.
    for (const int column : {int(journal::ViewResult), int(journal::ViewCalculator)}) {
        const double ms = UntilPainted(viewport, [&] {
            header->setSortIndicator(column, Qt::AscendingOrder);
        });
        std::printf("journal_server_sort_ms %.0f  (%s)\n", ms,
                    column == journal::ViewResult ? "by result" : "by calculator");
    }
    // Its server stops answering (SIGSTOP) while a listing is asked of it: how long the window
    // takes to answer an event meanwhile.
    if (Script(QStringLiteral("freeze"), dir)) {
        // Choosing index 2 sends a listing to the frozen server. The 20 zero-delay timers then
        // measure how long a queued event waits before it runs, and the worst wait is kept.
        calculator->setCurrentIndex(2);
        double worst = 0;
        for (int event = 0; event < 20; ++event) {
            QElapsedTimer latency;
            latency.start();
            bool seen = false;
            QTimer::singleShot(0, window.get(), [&seen] { seen = true; });
            while (!seen)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            worst = std::max(worst, double(latency.nsecsElapsed()) / 1e6);
        }
        std::printf("journal_server_window_event_ms %.1f  (the worst of 20 events while its server "
                    "stops answering; goal < 50)%s\n",
                    worst, window->Reading() ? "" : "  FAILED: it was not reading");
        window.reset(); // closed while its read waits
        Script(QStringLiteral("thaw"), dir);
    }
    // This destroys the window when the freeze script failed. Otherwise the window was already
    // reset, and this does nothing.
    window.reset();

    {
        // First every ph-after result is read as raw points. Then the same results are read
        // reduced to 1000 columns, and the reduced read's failure shows the reader's error.
        const journal::Reader reader(url);
        std::vector<journal::TrendPoint> points;
        QElapsedTimer timer;
        timer.start();
        reader.Trend({.calculator = QStringLiteral("ph-after"), .from = {}, .to = {},
                      .noteText = {}, .point = {}, .minLevel = journal::kNotJudged},
                     points);
        std::printf("journal_server_trend_read_ms %.0f  (%zu results of one calculator)\n",
                    double(timer.nsecsElapsed()) / 1e6, points.size());
        // What the chart asks for: the same results reduced by the server to a chart's width.
        journal::ReducedTrend trend;
        timer.restart();
        const bool reduced = reader.Trend({.calculator = QStringLiteral("ph-after"), .from = {},
                                           .to = {}, .noteText = {}, .point = {}, .minLevel = journal::kNotJudged},
                                          1000, trend);
        std::printf("journal_server_trend_reduced_ms %.0f  (%zu points of %zu results on 1000 "
                    "columns; goal < 300)%s\n",
                    double(timer.nsecsElapsed()) / 1e6, trend.points.size(), points.size(),
                    reduced ? "" : qPrintable(QStringLiteral("  FAILED: ") + reader.Error()));
    }
    // A full run ends with both exports as well, and their result becomes the exit status.
    return ExportFigures(url);
}

} // namespace

int main(int argc, char *argv[])
{
    // QApplication rather than QCoreApplication, because the window is a widget.
    QApplication app(argc, argv);
    // A home of its own: the server journal's local queue goes beside the default journal.
    QTemporaryDir home;
    // XDG_DATA_HOME is set before any journal is made, so the local queue goes into the temporary
    // home and not the user's own.
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    const QString dir = home.filePath(QStringLiteral("server"));
    // If start fails, the server is still stopped, to clean up anything that did start.
    if (!Script(QStringLiteral("start"), dir)) {
        std::fprintf(stderr, "journal_server_window_bench: the server did not start\n");
        Script(QStringLiteral("stop"), dir);
        return 1;
    }
    const int status = Run(dir, app.arguments().contains(QStringLiteral("--export")));
    // Every Qt SQL connection is removed before the server is stopped.
    for (const QString &name : QSqlDatabase::connectionNames())
        QSqlDatabase::removeDatabase(name);
    Script(QStringLiteral("stop"), dir);
    return status;
}
