#include "cli/record.h"

#include "journal/journal.h"
#include "journal/run_outcome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <chrono>

namespace cli {

namespace {

// How long a command waits for its entry: SQLite's busy timeout, then some.
constexpr std::chrono::seconds kRecordWait{30};

QString Utf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

std::optional<journal::Entry>
RunEntry(const QDateTime &instant, const calculations::CalculatorInfo &calculator,
         const calculations::Calculated &calculated,
         const std::vector<std::pair<std::string, core::extended>> &committed,
         const std::vector<std::string> &captions)
{
    // CalculateFresh commits nothing where no Run followed: a refusal, or a Save's fault box.
    if (calculated.outcome == calculations::Outcome::Refused ||
        committed.size() != calculator.fields.size() || captions.size() != committed.size())
        return std::nullopt;

    journal::Entry entry;
    entry.instant = instant;
    entry.calculator = QString::fromLatin1(calculator.name);
    entry.unit = QString::fromUtf8(calculator.unit);
    for (std::size_t i = 0; i < committed.size(); ++i) {
        journal::Input input;
        input.field = QString::fromStdString(committed[i].first);
        input.value = committed[i].second;
        input.caption = Utf8(captions[i]);
        entry.inputs << input;
    }

    journal::SetOutcome(entry, calculated);
    return entry;
}

Recorded Record(const journal::Entry &entry, const JournalChoice &choice)
{
    if (choice.off)
        return Recorded::Yes;
    if (choice.path.isEmpty()) {
        TellUsage(QStringLiteral("no folder is known for the journal; nothing was recorded"));
        return Recorded::No;
    }
    journal::Journal journal(choice.path);
    bool told = false;
    QObject::connect(&journal, &journal::Journal::Problem, &journal,
                     [&told](const QString &message) {
                         TellUsage(message);
                         told = true;
                     });
    const quint64 ticket = journal.Record(entry);
    const QDeadlineTimer deadline(kRecordWait);
    const bool flushed = journal.Flush(kRecordWait);
    // The writer posts its signals to this thread.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (ticket != 0 && flushed && journal.CommittedCount() == 1)
        return Recorded::Yes;
    // On a server that answers, another program of this computer (a window) may hold the queue's
    // sending lock and send this entry with its own: the queue emptying says it is there.
    while (ticket != 0 && flushed && journal.IsServer() && !journal.Offline() && !told &&
           !journal.Dropping() && !deadline.hasExpired()) {
        if (journal.CommittedCount() == 1 || journal.WaitingCount() == 0)
            return Recorded::Yes;
        QThread::msleep(50);
        journal.Flush(std::chrono::milliseconds(deadline.remainingTime()));
        QCoreApplication::processEvents();
    }
    // Safe in the spool or the local queue: not lost, but not in the journal either.
    const qint64 waiting = ticket != 0 && flushed ? journal.WaitingCount() : 0;
    if (waiting > 0) {
        if (journal.IsServer()) {
            TellUsage(QStringLiteral("%1the entry waits in the local queue (%2 waiting) and is "
                                     "sent at the next start")
                          // A refusal was told in the server's words: it is not "offline".
                          .arg(journal.Offline() && !told ? QStringLiteral("journal offline: ")
                                                          : QString())
                          .arg(waiting));
        } else {
            TellUsage(QStringLiteral("the journal %1 did not take the entry now: it waits in %2 "
                                     "(%3 waiting) and is written into the journal by the next "
                                     "program that records to it")
                          .arg(journal.Path(), journal.WaitingPlace())
                          .arg(waiting));
        }
        return Recorded::Waiting;
    }
    if (!told) {
        const QString name = journal.Path();
        TellUsage(flushed ? QStringLiteral("the journal %1 did not take the entry").arg(name)
                          : QStringLiteral("the journal %1 did not answer within %2 s")
                                .arg(name)
                                .arg(kRecordWait.count()));
    }
    return Recorded::No;
}

} // namespace cli
