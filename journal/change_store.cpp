/*
 * Opens a journal's writer side for one synchronous change and looks up an entry's id by its uid.
 * OpenForChange parses the location and refuses a missing file unless creating. It then builds the
 * store, with or without a password, and opens it for writing; whenever it returns nothing, it
 * leaves a reason in the outcome. EntryIdOf runs a read-only lookup inside the store's
 * transaction. SetUpJournal calls OpenForChange with creation allowed and reports the journal
 * ready, keeping any notice the open left.
 */
#include "journal/change_store.h"

#include "journal/journal.h"
#include "journal/location.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace journal::detail {

std::unique_ptr<WriteStore> OpenForChange(const QString &where, bool create, ChangeOutcome &outcome,
                                          const std::optional<QString> &password)
{
    // Starts as Failed with id 0. Each return below sets only the message, so the status of a
    // successful open is left for the caller to set.
    outcome = {ChangeStatus::Failed, {}, 0};
    QString why;
    const std::optional<Location> location = ParseLocation(where, &why);
    if (!location) {
        // ParseLocation may give no reason; a generic sentence naming the raw text then stands in.
        outcome.message = why.isEmpty() ? QStringLiteral("%1 names no journal.").arg(where) : why;
        return nullptr;
    }
    // Only a file can be checked before opening. A server location, or any location when creating,
    // goes straight to the store.
    if (!create && !location->IsServer() && !QFileInfo(location->path).isFile()) {
        outcome.message = QStringLiteral("There is no journal %1.").arg(location->path);
        return nullptr;
    }
    // The factory is chosen only by whether a password was given; both get the same busy timeout.
    std::unique_ptr<WriteStore> store =
        password ? ToWriteWithPassword(*location, kBusyTimeout, *password)
                 : ToWrite(*location, kBusyTimeout);
    QString problem;
    // Any outcome other than Done is a failure, and the store's own problem text is preferred to
    // the generic sentence.
    if (store->OpenToWrite(problem) != Outcome::Done) {
        outcome.message =
            problem.isEmpty()
                ? QStringLiteral("The journal %1 cannot be opened.").arg(location->Name())
                : problem;
        return nullptr;
    }
    outcome.message = problem; // a damaged file moved aside: worth telling with what follows
    return store;
}

std::optional<qint64> EntryIdOf(WriteStore &store, const QString &uid, ChangeOutcome &outcome)
{
    // Anything else is no entry's: never a server's error for text that is no UUID.
    const QUuid parsed = QUuid::fromString(uid);
    // The nil UUID's text also parses to a null QUuid, so it too is answered with 0 without
    // touching the store.
    if (parsed.isNull())
        return 0;
    qint64 id = 0;
    QString problem;
    const Outcome done = store.Transact(
        [&](QSqlDatabase &db, QSqlError &error) {
            QSqlQuery find(db);
            if (!find.prepare(QStringLiteral("SELECT id FROM entry WHERE uid = :uid"))) {
                error = find.lastError();
                return Step::Fail;
            }
            // The uid is bound in its unbraced form, so a braced uid from the caller is compared
            // without braces.
            find.bindValue(QStringLiteral(":uid"), parsed.toString(QUuid::WithoutBraces));
            if (!find.exec()) {
                error = find.lastError();
                return Step::Fail;
            }
            // With no row, id stays 0, the answer for no such entry.
            if (find.next())
                id = find.value(0).toLongLong();
            return Step::Refuse; // it only read
        },
        problem);
    // A failed lookup gives nullopt, which is distinct from 0 (no entry), with the store's problem
    // as the message.
    if (done != Outcome::Done) {
        outcome = {ChangeStatus::Failed, problem, 0};
        return std::nullopt;
    }
    return id;
}

} // namespace journal::detail

namespace journal {

ChangeOutcome SetUpJournal(const QString &where)
{
    ChangeOutcome outcome;
    // The opened store is only needed to create or migrate the journal, so it is dropped as soon
    // as the open is checked.
    if (!detail::OpenForChange(where, true, outcome))
        return outcome;
    // Parsed again only for a printable name; the raw text stays as a fallback.
    const std::optional<Location> location = ParseLocation(where);
    const QString ready =
        QStringLiteral("The journal %1 is ready.").arg(location ? location->Printable() : where);
    // A notice the open left comes first, joined to the ready sentence by a space.
    outcome = {ChangeStatus::Done,
               outcome.message.isEmpty() ? ready : outcome.message + u' ' + ready, 0};
    return outcome;
}

} // namespace journal
