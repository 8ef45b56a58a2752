/*
 * Sets up, on a journal server, the three PostgreSQL group roles, the memberships that chain them,
 * and their grants and row-level policies on the journal's tables, all inside one store
 * transaction. SetupRoles parses the location and refuses a file journal. It then opens the store,
 * which migrates the schema, and runs three parts in order: a read of session_user, the role and
 * membership blocks, and the grant list. The Stage variable records which part was running, so a
 * permission failure (42501) is told as a missing CREATEROLE or as not owning the journal. Any
 * other failure keeps the store's own message.
 */
#include "journal/audit.h"

#include "journal/location.h"
#include "journal/server/store.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace journal {

namespace {

using detail::Outcome;
using detail::Step;

// The group roles, each a member of the one before: a reviewer may do what an operator does, a
// chemist what a reviewer does. Missing ones are made; another setup making them at the same
// moment is no failure.
constexpr const char *kGroups = R"sql(DO $$
    DECLARE
        name text;
    BEGIN
        FOREACH name IN ARRAY ARRAY['drumwater_operator', 'drumwater_reviewer',
                                    'drumwater_chemist'] LOOP
            IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = name) THEN
                BEGIN
                    EXECUTE format('CREATE ROLE %I NOLOGIN', name);
                EXCEPTION WHEN duplicate_object OR unique_violation THEN
                END;
            END IF;
        END LOOP;
    END $$)sql";

// Makes the reviewer a member of the operator group and the chemist a member of the reviewer
// group, so a chemist holds every operator grant through two memberships. Existing pairs are
// looked up in pg_auth_members first, so a rerun issues no GRANT. A unique_violation from another
// setup granting the same pair at that moment is swallowed.
constexpr const char *kMemberships = R"sql(DO $$
    DECLARE
        pair text[];
    BEGIN
        FOREACH pair SLICE 1 IN ARRAY ARRAY[['drumwater_reviewer', 'drumwater_operator'],
                                            ['drumwater_chemist', 'drumwater_reviewer']] LOOP
            IF NOT EXISTS (SELECT FROM pg_auth_members AS m
                           JOIN pg_roles AS member ON member.oid = m.member
                           JOIN pg_roles AS grp ON grp.oid = m.roleid
                           WHERE member.rolname = pair[1] AND grp.rolname = pair[2]) THEN
                BEGIN
                    EXECUTE format('GRANT %I TO %I', pair[2], pair[1]);
                EXCEPTION WHEN unique_violation THEN
                END;
            END IF;
        END LOOP;
    END $$)sql";

// What each group may do in this database: the grants and the history's policies hold it, for
// every program and console.
constexpr const char *kGrants[] = {
    // A first setup's "policy does not exist, skipping" is no news for the operator.
    "SET LOCAL client_min_messages = warning",
    R"sql(DO $$ BEGIN
        EXECUTE format('GRANT CONNECT ON DATABASE %I TO drumwater_operator', current_database());
    END $$)sql",
    "GRANT USAGE ON SCHEMA public TO drumwater_operator",
    "GRANT SELECT ON entry, entry_input, audit, chain, sampling_point, limits_version, limit_set, "
    "journal_layout, entry_view TO drumwater_operator",
    "GRANT INSERT ON entry, entry_input, audit TO drumwater_operator",
    "GRANT INSERT, UPDATE ON sampling_point, limits_version, limit_set TO drumwater_chemist",
    "ALTER TABLE audit ENABLE ROW LEVEL SECURITY",
    "DROP POLICY IF EXISTS audit_read ON audit",
    "CREATE POLICY audit_read ON audit FOR SELECT TO drumwater_operator USING (true)",
    "DROP POLICY IF EXISTS audit_note ON audit",
    "CREATE POLICY audit_note ON audit FOR INSERT TO drumwater_operator WITH CHECK (what = 'note')",
    "DROP POLICY IF EXISTS audit_sign ON audit",
    "CREATE POLICY audit_sign ON audit FOR INSERT TO drumwater_reviewer "
    "WITH CHECK (what IN ('note', 'signature'))",
};

// Which part of the transaction was running when a statement failed; a 42501 is told by it after
// the transaction ends.
enum class Stage
{
    // Reading session_user; a failure here keeps the store's message.
    Who,
    // Creating the group roles and their memberships; a 42501 here means the login lacks
    // CREATEROLE.
    Groups,
    // Running kGrants; a 42501 here means the login does not own the journal's objects.
    Grants,
};

} // namespace

// Returns Done, Refused or Failed, each with 0 as the count. It can run again on a journal already
// set up: roles and memberships are made only when missing, and each policy is dropped before it
// is recreated.
ChangeOutcome SetupRoles(const QString &url)
{
    QString why;
    const std::optional<Location> location = ParseLocation(url, &why);
    // The parser's reason gets its first letter raised and a full stop added, so "abc" reads
    // "Abc.".
    if (!location)
        return {ChangeStatus::Failed, why.left(1).toUpper() + why.mid(1) + u'.', 0};
    if (!location->IsServer())
        return {ChangeStatus::Refused,
                QStringLiteral("Roles are set up on a journal server only; %1 is a file.")
                    .arg(location->path),
                0};
    const QString name = location->server->Name();
    // Opening migrates the journal first: the grants name its tables.
    detail::ServerStore store(*location->server);
    QString role;
    Stage stage = Stage::Who;
    QSqlError failure;
    // Runs one fixed statement and, on failure, keeps its error in failure, which outlives the
    // transaction so its SQLSTATE can be read below.
    const auto run = [&failure](QSqlDatabase &db, const char *statement) {
        QSqlQuery query(db);
        if (query.exec(QString::fromUtf8(statement)))
            return true;
        failure = query.lastError();
        return false;
    };
    QString problem;
    const Outcome outcome = store.Transact(
        [&](QSqlDatabase &db, QSqlError &error) {
            QSqlQuery who(db);
            // session_user is the login that connected, the role the refusals below name.
            if (!who.exec(QStringLiteral("SELECT session_user")) || !who.next()) {
                error = failure = who.lastError();
                return Step::Fail;
            }
            role = who.value(0).toString();
            // The stage moves before the statements it names run, so their failures are told by
            // it.
            stage = Stage::Groups;
            if (!run(db, kGroups) || !run(db, kMemberships)) {
                error = failure;
                return Step::Fail;
            }
            stage = Stage::Grants;
            // Runs in the listed order. Each DROP POLICY IF EXISTS comes before its CREATE POLICY,
            // so a rerun replaces a policy instead of failing on its name.
            for (const char *statement : kGrants) {
                if (!run(db, statement)) {
                    error = failure;
                    return Step::Fail;
                }
            }
            return Step::Commit;
        },
        problem);
    if (outcome == Outcome::Done)
        return {ChangeStatus::Done,
                QStringLiteral("Roles set up on %1: drumwater_operator (records and notes), "
                               "drumwater_reviewer (also signs), drumwater_chemist (also changes "
                               "the norms). Grant them to the laboratory's logins, e.g. GRANT "
                               "drumwater_operator TO a_login.")
                    .arg(name),
                0};
    // 42501 is insufficient_privilege. failure stays empty when the store failed outside the
    // lambda, so such outcomes skip both messages.
    if (failure.nativeErrorCode() == u"42501") {
        if (stage == Stage::Groups)
            return {ChangeStatus::Refused,
                    QStringLiteral("The role %1 may not create the group roles drumwater_operator, "
                                   "drumwater_reviewer and drumwater_chemist on %2: ask the "
                                   "database administrator for CREATEROLE (ALTER ROLE %1 "
                                   "CREATEROLE), or to create them.")
                        .arg(role, name),
                    0};
        if (stage == Stage::Grants)
            return {ChangeStatus::Refused,
                    QStringLiteral("The role %1 may not grant the rights on the journal %2: only "
                                   "the journal's owner (the role that created it) or the "
                                   "database administrator can.")
                        .arg(role, name),
                    0};
    }
    // Any other failure, including a 42501 while reading the session user, is reported in the
    // store's words.
    return {outcome == Outcome::Refused ? ChangeStatus::Refused : ChangeStatus::Failed, problem,
            0};
}

} // namespace journal
