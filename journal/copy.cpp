#include "journal/copy.h"

#include "journal/file/schema.h"
#include "journal/file/spool.h"
#include "journal/file/store.h"
#include "journal/journal.h"
#include "journal/reader.h"
#include "journal/stores.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace journal {

namespace {

// The file's layout, read without writing anything: -1 with `error` when it cannot be read.
int FileLayout(const QString &path, QString &error)
{
    static std::atomic<int> serial = 0;
    const QString name = QStringLiteral("journal-copy-layout-%1").arg(++serial);
    int version = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1")
                                 .arg(kBusyTimeout.count()));
        QSqlError failure;
        if (!db.open())
            failure = db.lastError();
        else
            version = detail::SchemaVersion(db, failure);
        if (version < 0)
            error = QStringLiteral("The journal %1 cannot be read: %2").arg(path, failure.text());
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return version;
}

// A file written by an earlier program is migrated first, as the window would on opening it,
// so that the Reader sees every entry with its uid.
bool BringUpToDate(const QString &path, CopyReport &report)
{
    if (!QFileInfo(path).isFile()) {
        report.error = QStringLiteral("There is no journal at %1.").arg(path);
        return false;
    }
    QString error;
    const int version = FileLayout(path, error);
    if (version < 0) {
        report.error = error;
        return false;
    }
    // 0 is no journal at all, and a newer layout the Reader refuses: neither is written to.
    if (version == 0 || version >= detail::kSchemaVersion)
        return true;
    detail::Store store(path, kBusyTimeout);
    const detail::OpenReport opened = store.Open();
    // A source found damaged has been moved aside: what took its place holds nothing to copy.
    if (!opened.usable || !opened.problem.isEmpty()) {
        report.error = opened.problem.isEmpty()
                           ? QStringLiteral("The journal %1 cannot be brought up to date.").arg(path)
                           : opened.problem;
        return false;
    }
    return true;
}

// The target's writer, a file or a server; a file's spool is written in first.
class Target
{
public:
    explicit Target(const Location &location)
        : store_(detail::ToWrite(location, kBusyTimeout)),
          spoolPath_(location.IsServer() ? QString() : SpoolPath(location.path))
    {
    }

    bool Open(CopyReport &report)
    {
        QString problem;
        if (store_->OpenToWrite(problem) != detail::Outcome::Done) {
            report.error = problem;
            return false;
        }
        // A damaged file moved aside and a new one started.
        if (!problem.isEmpty())
            report.notices << problem;
        return EmptySpool(report);
    }

    bool Write(std::span<const Entry *const> entries, qint64 &added, QString &problem)
    {
        QList<qint64> ids;
        return store_->WriteBatch(entries, ids, problem, &added) == detail::Outcome::Done;
    }

private:
    // Runs a program recorded while the file could not take them are written in first, so that
    // the file keeps them in the order they were recorded.
    bool EmptySpool(CopyReport &report)
    {
        if (spoolPath_.isEmpty() || !QFileInfo::exists(spoolPath_))
            return true;
        detail::Queue spool(spoolPath_);
        QString problem;
        qint64 written = 0;
        const bool emptied =
            spool.Open(problem) &&
            detail::DrainSpool(
                *store_, spool, kCopyBatch, problem, [&written](const QString &, qint64) { ++written; },
                [&report](const detail::SetAside &aside) { report.notices << aside.message; });
        if (written > 0)
            report.notices << QStringLiteral("%1 entries that waited in %2 were written into the "
                                             "journal.")
                                  .arg(written)
                                  .arg(spoolPath_);
        if (!emptied)
            report.error = problem;
        return emptied;
    }

    std::unique_ptr<detail::WriteStore> store_;
    QString spoolPath_;
};

} // namespace

CopyReport CopyJournal(const QString &sourceText, const QString &targetText)
{
    CopyReport report;
    const std::optional<Location> source = ParseLocation(sourceText, &report.error);
    if (!source)
        return report;
    const std::optional<Location> target = ParseLocation(targetText, &report.error);
    if (!target)
        return report;
    if (!source->IsServer() && !BringUpToDate(source->path, report))
        return report;

    // The text, not the Location: a URL's TLS and timeout parameters go with it.
    const Reader reader(sourceText);
    if (!reader.Error().isEmpty()) {
        report.error = reader.Error();
        return report;
    }
    Target writer(*target);
    if (!writer.Open(report))
        return report;

    std::vector<Entry> batch;
    batch.reserve(kCopyBatch);
    const auto flush = [&]() {
        if (batch.empty())
            return true;
        std::vector<const Entry *> pointers;
        pointers.reserve(batch.size());
        for (const Entry &entry : batch)
            pointers.push_back(&entry);
        qint64 added = 0;
        QString problem;
        if (!writer.Write(pointers, added, problem)) {
            report.error = problem.isEmpty()
                               ? QStringLiteral("The journal %1 did not take the entries.")
                                     .arg(target->Name())
                               : problem;
            return false;
        }
        report.copied += added;
        report.already += qint64(batch.size()) - added;
        batch.clear();
        return true;
    };

    bool written = true;
    const bool read = reader.Each({}, [&](const Entry &entry, qint64) {
        batch.push_back(entry);
        if (qsizetype(batch.size()) < kCopyBatch)
            return true;
        written = flush();
        return written;
    });
    if (!read) {
        report.error = reader.Error();
        return report;
    }
    if (!written || !flush())
        return report;
    report.ok = true;
    return report;
}

} // namespace journal
