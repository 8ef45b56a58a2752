#include "journal/audit.h"
#include "journal/audit_store.h"
#include "journal/change_store.h"
#include "journal/location.h"
#include "journal/reading.h"

#include <QSqlError>
#include <QSqlQuery>

namespace journal {

namespace {

using detail::Step;

// The right a server's grants give reviewers: told as the right, not as the server's words.
bool LacksRight(const QSqlError &error)
{
    return error.nativeErrorCode() == QLatin1StringView("42501"); // insufficient_privilege
}

// The entries a request names, oldest first, read in the signing's own transaction.
std::optional<QList<qint64>> Selected(QSqlDatabase &db, Dialect dialect,
                                      const SignRequest &request, QSqlError &error)
{
    if (!request.ids.isEmpty())
        return request.ids;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT id FROM entry%1 ORDER BY instant, id")
                           .arg(detail::Where(request.filter, dialect)))) {
        error = query.lastError();
        return std::nullopt;
    }
    detail::Bind(query, request.filter);
    if (!query.exec()) {
        error = query.lastError();
        return std::nullopt;
    }
    QList<qint64> ids;
    while (query.next())
        ids << query.value(0).toLongLong();
    if (query.lastError().isValid()) {
        error = query.lastError();
        return std::nullopt;
    }
    return ids;
}

} // namespace

ChangeOutcome Sign(const QString &where, const SignRequest &request, const QString &password)
{
    ChangeOutcome outcome;
    const bool server = IsServerAddress(where);
    const std::unique_ptr<detail::WriteStore> store = detail::OpenForChange(
        where, false, outcome, server ? std::optional<QString>(password) : std::nullopt);
    if (!store)
        return outcome;
    const Dialect dialect = server ? Dialect::Server : Dialect::File;
    const detail::ChangeStamp stamp = detail::StampHere();
    QString who = stamp.recordedBy;
    qint64 count = 0;
    std::optional<ChangeOutcome> refused;
    QString problem;
    const detail::Outcome done = store->Transact(
        [&](QSqlDatabase &db, QSqlError &error) {
            if (server) {
                // The signer as the server's trigger will attribute the rows.
                QSqlQuery role(db);
                if (!role.exec(QStringLiteral("SELECT session_user")) || !role.next()) {
                    error = role.lastError();
                    return Step::Fail;
                }
                who = role.value(0).toString();
            }
            const std::optional<QList<qint64>> ids = Selected(db, dialect, request, error);
            if (!ids)
                return Step::Fail;
            QString refusal;
            switch (detail::InsertSignatures(db, dialect, *ids, request.meaning, request.comment,
                                             stamp, who, count, refusal, error)) {
            case detail::NoteResult::Saved:
                return Step::Commit;
            case detail::NoteResult::NoSuchEntry:
                refused = ChangeOutcome{ChangeStatus::NoSuchEntry,
                                        QStringLiteral("An entry to sign is not in the journal; "
                                                       "nothing was signed."),
                                        0};
                return Step::Refuse;
            case detail::NoteResult::Refused:
                refused = ChangeOutcome{
                    ChangeStatus::Refused,
                    server && LacksRight(error)
                        ? QStringLiteral("The role %1 has no right to sign entries (granted to "
                                         "drumwater_reviewer).")
                              .arg(who)
                        : refusal,
                    0};
                return Step::Refuse;
            case detail::NoteResult::Failed:
                break;
            }
            return Step::Fail;
        },
        problem);
    if (done != detail::Outcome::Done)
        return {ChangeStatus::Failed, problem, 0};
    if (refused)
        return *refused;
    return {ChangeStatus::Done,
            QStringLiteral("%1 entries signed (%2) by %3.")
                .arg(count)
                .arg(MeaningName(request.meaning), who),
            count};
}

} // namespace journal
