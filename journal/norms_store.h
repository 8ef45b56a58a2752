#pragma once

#include "journal/norms.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

// The SQL of the plant's norms (sampling_point, limits_version, limit_set), for a file and a
// server alike, with bound parameters only. Each call runs inside the caller's transaction.
// Internal to the journal library.
namespace journal::detail {

// What changes whenever the norms do: the newest version, how many points, the last retirement.
// Read once per batch, so that the norms themselves are read only after a change.
struct NormsStamp
{
    qint64 latest = -1;
    qint64 points = -1;
    qint64 lastRetired = -1;
    bool operator==(const NormsStamp &) const = default;
};

// False with `error` when the journal cannot be read.
bool ReadNormsStamp(QSqlDatabase &db, NormsStamp &stamp, QSqlError &error);
bool ReadNorms(QSqlDatabase &db, Norms &norms, QSqlError &error);

// Whether `a` and `b` hold the same points and versions, every field.
bool SameNorms(const Norms &a, const Norms &b);

// The norms a store judges its entries by, read again only when their stamp changed.
struct NormsCache
{
    NormsStamp stamp;
    Norms norms;
    // Brings `norms` up to date; `changed` (when given) is set when they were read again and
    // differ. False with `error` when the journal cannot be read.
    bool Refresh(QSqlDatabase &db, QSqlError &error, bool *changed = nullptr);
};

// Who and where a change is made, as this program knows them: the login and this computer.
struct Author
{
    QString login;
    QString host;
    static Author Here();
};

// The statements bind who and when as this program knows them; on a server its triggers put the
// server's session_user and clock in their place.

// A new point in use from now on.
bool InsertPoint(QSqlDatabase &db, const QString &code, const QString &name, const Author &author,
                 QSqlError &error);
// Retires the point `code`, in use until now.
bool RetirePointNow(QSqlDatabase &db, const QString &code, const Author &author, QSqlError &error);
// A new version after every other, holding `sets`; its number in `version`.
bool InsertVersion(QSqlDatabase &db, const QList<LimitSet> &sets, const Author &author,
                   qint64 &version, QSqlError &error);

} // namespace journal::detail
