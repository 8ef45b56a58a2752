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

// The server's grants (and its policies on the history) refuse a role without the right so.
const char kLacksRight[] = "42501"; // insufficient_privilege

// The entries the request names, as SQL over `entry` with its values bound later by BindIds or
// detail::Bind.
QString Selected(const SignRequest &request, Dialect dialect)
{
    if (request.ids.isEmpty())
        return detail::Where(request.filter, dialect);
    QStringList places;
    for (qsizetype i = 0; i < request.ids.size(); ++i)
        places << QStringLiteral(":id%1").arg(i);
    return QStringLiteral(" WHERE id IN (%1)").arg(places.join(u", "));
}

void BindSelected(QSqlQuery &query, const SignRequest &request)
{
    if (request.ids.isEmpty()) {
        detail::Bind(query, request.filter);
        return;
    }
    for (qsizetype i = 0; i < request.ids.size(); ++i)
        query.bindValue(QStringLiteral(":id%1").arg(i), request.ids.at(i));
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
    QString role = stamp.recordedBy;
    qint64 count = 0;
    std::optional<ChangeOutcome> refused;
    QString problem;
    // Outlives the transaction: a server frees a statement that failed only once the rollback
    // has ended the aborted transaction, not with a warning on stderr.
    std::optional<QSqlQuery> held;
    const detail::Outcome done = store->Transact(
        [&](QSqlDatabase &db, QSqlError &error) {
            QSqlQuery &query = held.emplace(db);
            if (server) {
                if (!query.exec(QStringLiteral("SELECT session_user")) || !query.next()) {
                    error = query.lastError();
                    return Step::Fail;
                }
                role = query.value(0).toString();
            }
            // All or none: one statement. The signer is the journal's own attribution (a server's
            // trigger sets it whatever is sent), so an entry this signer signed so already is
            // left out by it.
            const QString signer =
                server ? QStringLiteral("session_user") : QStringLiteral(":signer");
            if (!query.prepare(
                    QStringLiteral(
                        "INSERT INTO audit (entry_id, what, subject, new_value, reason, instant, "
                        "host, user_name, recorded_by, received_at) SELECT id, 'signature', '', "
                        ":meaning, :comment, :instant, :host, :user, :by, :at FROM entry%1%2 "
                        "NOT EXISTS (SELECT 1 FROM audit a WHERE a.entry_id = entry.id AND "
                        "a.what = 'signature' AND a.new_value = :meaning2 AND a.recorded_by = %3) "
                        "ORDER BY id")
                        .arg(Selected(request, dialect),
                             Selected(request, dialect).isEmpty() ? QStringLiteral(" WHERE")
                                                                  : QStringLiteral(" AND"),
                             signer))) {
                error = query.lastError();
                return Step::Fail;
            }
            query.bindValue(QStringLiteral(":meaning"), MeaningName(request.meaning));
            query.bindValue(QStringLiteral(":meaning2"), MeaningName(request.meaning));
            // The column is NOT NULL: no comment is an empty one.
            query.bindValue(QStringLiteral(":comment"),
                            request.comment.isNull() ? QStringLiteral("") : request.comment);
            query.bindValue(QStringLiteral(":instant"), stamp.instant.toMSecsSinceEpoch());
            query.bindValue(QStringLiteral(":host"), stamp.host);
            query.bindValue(QStringLiteral(":user"), stamp.user);
            // A file's attribution is the login and this clock; a server's trigger sets its own.
            query.bindValue(QStringLiteral(":by"), stamp.recordedBy);
            query.bindValue(QStringLiteral(":at"), stamp.receivedAt.toMSecsSinceEpoch());
            if (!server)
                query.bindValue(QStringLiteral(":signer"), stamp.recordedBy);
            BindSelected(query, request);
            if (!query.exec()) {
                const QSqlError why = query.lastError();
                if (server && why.nativeErrorCode() == QLatin1StringView(kLacksRight)) {
                    refused = ChangeOutcome{
                        ChangeStatus::Refused,
                        QStringLiteral("The role %1 has no right to sign entries (granted to "
                                       "drumwater_reviewer).")
                            .arg(role),
                        0};
                    return Step::Refuse;
                }
                if (detail::IsRefusal(why, dialect)) {
                    refused = ChangeOutcome{ChangeStatus::Refused, detail::RefusalText(why), 0};
                    return Step::Refuse;
                }
                error = why;
                return Step::Fail;
            }
            count = query.numRowsAffected();
            return Step::Commit;
        },
        problem);
    held.reset();
    if (done != detail::Outcome::Done)
        return {ChangeStatus::Failed, problem, 0};
    if (refused)
        return *refused;
    return {ChangeStatus::Done,
            QStringLiteral("%1 entries signed (%2) by %3.")
                .arg(count)
                .arg(MeaningName(request.meaning), role),
            count};
}

} // namespace journal
