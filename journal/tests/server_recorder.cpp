// A program that records to a journal server as the window would, for the tests and the bench:
//   server_recorder URL COUNT TAG [--hold-after N] [--offline-before N]
// Records COUNT entries through journal::Journal(URL), the i-th (from 1) with the note "TAG #i",
// then waits until none is left in the local queue, and prints "sent COUNT SECONDS" (the time
// from the first Record to the empty queue). Exit status 0 when every entry left the queue, 1 when
// that did not happen within kBound, 2 for wrong usage, 3 after a Problem.
//   --hold-after N      once the first N entries have left the queue: prints "held" and reads one
//                       line from stdin before recording the rest (the test stops the server then)
//   --offline-before N  before recording entry N: waits until the journal has found the server
//                       offline (prints "offline" when it does)
// Lines on stdout are flushed at once, so that a test can act on them.

#include "journal/journal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

using namespace std::chrono_literals;

namespace {

constexpr auto kBound = 240s; // the longest any wait here may take before the run counts as failed

void Say(const QString &line)
{
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

journal::Entry Numbered(int i, const QString &tag)
{
    journal::Entry entry;
    entry.instant = QDateTime::currentDateTimeUtc();
    entry.calculator = QStringLiteral("ph-before");
    entry.inputs = {{QStringLiteral("ammonia"), QStringLiteral("Ammonia in ppb = %1").arg(i),
                     core::extended(i)}};
    entry.resultText = QStringLiteral("7.00000");
    entry.resultValue = 7.0L;
    entry.unit = QStringLiteral("pH");
    entry.stop = QStringLiteral("settled");
    entry.steps = i;
    entry.outcome = QStringLiteral("result");
    entry.note = QStringLiteral("%1 #%2").arg(tag).arg(i);
    return entry;
}

// Delivers the journal's signals until `done` holds; false when kBound passed first.
template <typename Done> bool Await(journal::Journal &journal, Done done)
{
    const QDeadlineTimer deadline(kBound);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        journal.Flush(100ms);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // Named as the program: the local queue's folder (journal::DataFolder) does not depend on it.
    QCoreApplication::setApplicationName(QStringLiteral("drumwater"));
    QStringList arguments = QCoreApplication::arguments().mid(1);
    int holdAfter = 0, offlineBefore = 0;
    for (const char *option : {"--hold-after", "--offline-before"}) {
        const qsizetype at = arguments.indexOf(QString::fromLatin1(option));
        if (at >= 0 && at + 1 < arguments.size()) {
            (option[2] == 'h' ? holdAfter : offlineBefore) = arguments.at(at + 1).toInt();
            arguments.remove(at, 2);
        }
    }
    bool counted = false;
    const int count = arguments.value(1).toInt(&counted);
    if (arguments.size() != 3 || !counted || count < 1) {
        std::fprintf(stderr, "usage: server_recorder URL COUNT TAG [--hold-after N] "
                             "[--offline-before N]\n");
        return 2;
    }
    const QString tag = arguments.at(2);

    journal::Journal journal(arguments.at(0));
    bool offline = false;
    int status = 0;
    QObject::connect(&journal, &journal::Journal::Problem, &journal, [&](const QString &message) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
        status = 3;
    });
    QObject::connect(&journal, &journal::Journal::Backlog, &journal, [&](qint64, bool now) {
        if (now && !offline)
            Say(QStringLiteral("offline"));
        offline = offline || now;
    });
    const auto empty = [&] { return journal.WaitingCount() == 0 || status != 0; };

    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= count; ++i) {
        if (i == offlineBefore && !Await(journal, [&] { return offline || status != 0; }))
            return 1;
        if (journal.Record(Numbered(i, tag)) == 0)
            return 3;
        if (i == holdAfter) {
            if (!Await(journal, empty))
                return 1;
            Say(QStringLiteral("held"));
            std::string line;
            std::getline(std::cin, line);
        }
    }
    // Flush first: WaitingCount counts only what has reached the local queue.
    if (!journal.Flush(kBound) || !Await(journal, empty))
        return 1;
    if (status != 0)
        return status;
    Say(QStringLiteral("sent %1 %2").arg(count).arg(double(clock.nsecsElapsed()) / 1e9, 0, 'f', 3));
    return 0;
}
