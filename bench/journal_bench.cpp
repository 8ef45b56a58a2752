// The journal's writer: entries committed per second when Runs come faster than the disk, and
// the file's size per entry. Each entry is a typical pH-after Run with a chloride cut.
// "journal_bench --generate PATH COUNT" only makes a journal of COUNT entries (record_bench.sh).
#include "journal/journal.h"
#include "journal/testing/generate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;

    journal::Entry entry;
    entry.calculator = QStringLiteral("ph-after");
    entry.unit = QStringLiteral("pH");
    entry.inputs = {
        {QStringLiteral("k"), QStringLiteral("K =\rin mkSm/cm =     1.0"), 1.0L},
        {QStringLiteral("chloride"), QStringLiteral("Chloride\rin ppb =  1000.0"), 1000.0L}};
    entry.outcome = QStringLiteral("result");
    entry.resultText = QStringLiteral("8.59340");
    entry.resultValue = 8.593397L;
    entry.chlorideNotices = 1;
    entry.chlorideLeftPpb = 100.0L;
    entry.stop = QStringLiteral("settled");
    entry.steps = 26;

    if (argc == 4 && qstrcmp(argv[1], "--generate") == 0) {
        const journal::Entry samples[] = {entry};
        const QString problem =
            journal::Generate(QString::fromLocal8Bit(argv[2]),
                              {.samples = samples,
                               .count = std::atoll(argv[3]),
                               .first = QDateTime::currentDateTimeUtc().addYears(-1),
                               .spacingMs = 30'000});
        if (!problem.isEmpty())
            std::fprintf(stderr, "journal_bench: %s\n", qPrintable(problem));
        return problem.isEmpty() ? 0 : 1;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    double seconds = 0;
    {
        journal::Journal journal(path);
        journal.Flush(std::chrono::seconds(60)); // opened and created before the clock starts
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < count; ++i) {
            entry.instant = QDateTime::currentDateTimeUtc();
            journal.Record(entry);
        }
        journal.Flush(std::chrono::minutes(10));
        seconds = double(timer.nsecsElapsed()) / 1e9;
        if (journal.CommittedCount() != count)
            std::printf("journal_committed %lld of %d\n",
                        static_cast<long long>(journal.CommittedCount()), count);
    }
    std::printf("journal_entries_per_s %.0f  (%d entries, WAL, synchronous=FULL)\n",
                count / seconds, count);
    std::printf("journal_bytes_per_entry %.0f\n", double(QFileInfo(path).size()) / count);
    return 0;
}
