/*
 * Checks a journal's hash chain from end to end, and formats the chain's head. VerifyChain parses
 * the location and opens a private connection under a fresh name: read-only for a file, whose
 * layout version must also match this program's. It passes that connection to Walk, then closes
 * and removes it before returning. Walk reads every link together with its entry or history row in
 * one snapshot, recomputes each hash from the one before, and stops at the first break. It then
 * looks for the first entry and the first history row that have no link at all. In the resulting
 * ChainCheck, read is set only when the walk ran to its end, and intact only when nothing was
 * named broken.
 */
#include "journal/audit.h"

#include "journal/chain_sql.h"
#include "journal/file/schema.h"
#include "journal/journal.h"
#include "journal/location.h"
#include "journal/server/store.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

namespace journal {

namespace {

using detail::ChainContent;
using detail::ChainTable;

QString ConnectionName()
{
    // An atomic counter gives every check its own connection name, so checks running on different
    // threads never share a Qt connection.
    static std::atomic<int> serial = 0;
    return QStringLiteral("journal-chain-%1").arg(++serial);
}

QString Why(const QSqlError &error)
{
    // The database's own text is preferred; Qt's text is used only when the database gave none.
    return (error.databaseText().isEmpty() ? error.text() : error.databaseText()).simplified();
}

// Walks the chain in one read-only snapshot of `db`, already open.
void Walk(QSqlDatabase &db, Dialect dialect, const QString &name,
          const std::function<bool(qint64)> &progress, ChainCheck &check)
{
    const auto failed = [&check, &name](const QSqlError &error) {
        check.error = QStringLiteral("The chain of the journal %1 cannot be read: %2")
                          .arg(name, Why(error));
    };
    QSqlQuery begin(db);
    // On a server, REPEATABLE READ makes every query of the walk see the same rows. In a file, the
    // transaction itself holds one snapshot for all of them.
    if (!begin.exec(dialect == Dialect::File
                        ? QStringLiteral("BEGIN")
                        : QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"))) {
        failed(begin.lastError());
        return;
    }
    const auto end = [&db] { QSqlQuery(db).exec(QStringLiteral("ROLLBACK")); }; // it only read
    QSqlQuery links(db);
    links.setForwardOnly(true);
    // Each link is joined to its entry or history row. The content expression from ChainContent is
    // computed only for the side that is present. The last column is 1 when an entry's note
    // differs from the new_value of its newest note row, and 0 when they match or when no note row
    // exists (coalesce falls back to the note itself).
    if (!links.exec(QStringLiteral(
            "SELECT c.seq, c.entry_id, c.audit_id, c.hash, e.id, CAST(e.uid AS text), a.id, "
            "CASE WHEN e.id IS NOT NULL THEN %1 END, CASE WHEN a.id IS NOT NULL THEN %2 END, "
            // The note alone may change, and only as its newest history row says.
            "CASE WHEN e.note = coalesce((SELECT n.new_value FROM audit AS n WHERE "
            "n.entry_id = e.id AND n.what = 'note' ORDER BY n.id DESC LIMIT 1), e.note) "
            "THEN 0 ELSE 1 END "
            "FROM chain AS c LEFT JOIN entry AS e ON e.id = c.entry_id "
            "LEFT JOIN audit AS a ON a.id = c.audit_id ORDER BY c.seq")
                        .arg(ChainContent(dialect, ChainTable::Entry),
                             ChainContent(dialect, ChainTable::Audit)))) {
        failed(links.lastError());
        end();
        return;
    }
    QString previous;
    while (links.next()) {
        const qint64 seq = links.value(0).toLongLong();
        const bool isEntry = !links.value(1).isNull();
        const qint64 rowId = isEntry ? links.value(1).toLongLong() : links.value(2).toLongLong();
        const QString hash = links.value(3).toString();
        const QString row = isEntry ? QStringLiteral("entry %1 (uid %2)")
                                          .arg(rowId)
                                          .arg(links.value(5).toString())
                                    : QStringLiteral("history row %1").arg(rowId);
        // Seqs must run 1, 2, 3 without a gap or a repeat: after link 4, a next seq of 6 reports
        // link 5 as missing.
        if (seq != check.links + 1) {
            check.broken = QStringLiteral("link %1 is missing").arg(check.links + 1);
            break;
        }
        // The link's own id is set, but the LEFT JOIN found no row with that id.
        if (links.value(isEntry ? 4 : 6).isNull()) {
            check.broken = QStringLiteral("link %1 names %2 %3, which is not in the journal")
                               .arg(seq)
                               .arg(isEntry ? QStringLiteral("entry") : QStringLiteral("history row"))
                               .arg(rowId);
            break;
        }
        // Each hash covers the previous link's hash and this row's content, starting from an empty
        // string, so a change to any row makes its link, and every check of a later link built on
        // it, fail.
        if (detail::ChainHash(previous, links.value(isEntry ? 7 : 8).toString()) != hash) {
            check.broken = QStringLiteral("%1: its link %2 does not match its content").arg(row).arg(seq);
            break;
        }
        if (isEntry && links.value(9).toInt() != 0) {
            check.broken = QStringLiteral("%1: its note is not the one its history gives").arg(row);
            break;
        }
        // Advanced only after every check on this link has passed, so the head is always the last
        // good link.
        previous = hash;
        check.links = seq;
        check.head = {seq, hash};
        // The caller is asked every 1000 links whether to go on. A false answer rolls back and
        // returns with read still false.
        if (progress && check.links % 1000 == 0 && !progress(check.links)) {
            check.error = QStringLiteral("The check of the chain of %1 was cancelled.").arg(name);
            end();
            return;
        }
    }
    // A stepping error counts only when the loop was not left by a break.
    if (check.broken.isEmpty() && links.lastError().isValid()) {
        failed(links.lastError());
        end();
        return;
    }
    // Releases the link cursor before the two queries that look for unlinked rows.
    links.finish();
    if (check.broken.isEmpty()) {
        QSqlQuery unlinked(db);
        // Only the unlinked entry with the lowest id is named.
        if (!unlinked.exec(QStringLiteral(
                "SELECT e.id, CAST(e.uid AS text) FROM entry AS e WHERE NOT EXISTS "
                "(SELECT 1 FROM chain AS c WHERE c.entry_id = e.id) ORDER BY e.id LIMIT 1"))) {
            failed(unlinked.lastError());
            end();
            return;
        }
        if (unlinked.next())
            check.broken = QStringLiteral("entry %1 (uid %2) is not linked")
                               .arg(unlinked.value(0).toLongLong())
                               .arg(unlinked.value(1).toString());
    }
    if (check.broken.isEmpty()) {
        QSqlQuery unlinked(db);
        if (!unlinked.exec(QStringLiteral(
                "SELECT a.id FROM audit AS a WHERE NOT EXISTS "
                "(SELECT 1 FROM chain AS c WHERE c.audit_id = a.id) ORDER BY a.id LIMIT 1"))) {
            failed(unlinked.lastError());
            end();
            return;
        }
        if (unlinked.next())
            check.broken = QStringLiteral("history row %1 is not linked")
                               .arg(unlinked.value(0).toLongLong());
    }
    end();
    // A final call reports the total. Its answer is ignored, since the check is already done.
    if (progress)
        progress(check.links);
    check.read = true;
    check.intact = check.broken.isEmpty();
}

} // namespace

QString ChainHeadText(const ChainHead &head)
{
    return QStringLiteral("chain head %1 sha256 %2").arg(head.seq).arg(head.hash);
}

ChainCheck VerifyChain(const QString &where, const std::function<bool(qint64 done)> &progress)
{
    ChainCheck check;
    QString why;
    const std::optional<Location> location = ParseLocation(where, &why);
    if (!location) {
        check.error = why;
        return check;
    }
    const QString name = location->Name();
    const QString connection = ConnectionName();
    {
        QSqlDatabase db;
        if (location->IsServer()) {
            db = detail::AddServerDatabase(*location->server, connection);
        } else if (!QFileInfo::exists(location->path)) {
            check.error = QStringLiteral("There is no journal at %1.").arg(name);
        } else {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(location->path);
            // Opened read-only. The busy timeout makes a check wait, up to kBusyTimeout, for a
            // writer that holds the file.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1")
                                     .arg(kBusyTimeout.count()));
        }
        if (check.error.isEmpty() && !db.open()) {
            check.error = QStringLiteral("The journal %1 cannot be read: %2")
                              .arg(name, Why(db.lastError()));
        }
        if (check.error.isEmpty() && !location->IsServer()) {
            QSqlError error;
            const int version = detail::SchemaVersion(db, error);
            // SchemaVersion gives a negative number when it cannot read the layout, and its error
            // is then reported; any other mismatch names both layouts.
            if (version != detail::kSchemaVersion)
                check.error =
                    version < 0
                        ? QStringLiteral("The journal %1 cannot be read: %2").arg(name, Why(error))
                        : QStringLiteral("The journal %1 has layout %2; this program checks "
                                         "layout %3.")
                              .arg(name)
                              .arg(version)
                              .arg(detail::kSchemaVersion);
        }
        if (check.error.isEmpty())
            Walk(db, location->IsServer() ? Dialect::Server : Dialect::File, name, progress,
                 check);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return check;
}

} // namespace journal
