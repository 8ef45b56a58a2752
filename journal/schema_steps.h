#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <span>

// What a file's layout and a server's share: a step of statements and how it is run. Internal to
// the journal library (and its tests).
namespace journal::detail {

// One step: the statements that take a journal from `version` - 1 to `version`, run in one
// transaction together with the new version.
struct Migration
{
    int version;
    std::span<const char *const> statements;
};

// False with `error` set when the statement fails.
inline bool Run(QSqlDatabase &db, const QString &statement, QSqlError &error)
{
    QSqlQuery query(db);
    if (query.exec(statement))
        return true;
    error = query.lastError();
    return false;
}

// The step's statements in order, up to the first that fails; the caller's transaction undoes
// the rest.
inline bool RunStatements(QSqlDatabase &db, const Migration &step, QSqlError &error)
{
    for (const char *statement : step.statements) {
        if (!Run(db, QString::fromUtf8(statement), error))
            return false;
    }
    return true;
}

} // namespace journal::detail
