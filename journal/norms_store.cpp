/*
 * Reads and writes the plant's norms with Qt SQL on a connection the caller owns, inside the
 * caller's transaction. ReadNormsStamp takes a three-number fingerprint in one query, and
 * NormsCache::Refresh calls the full ReadNorms only when that fingerprint moved. ReadNorms runs
 * three queries, hangs each limit set on its version in one forward pass and sorts texts in C++.
 * InsertPoint, RetirePointNow and InsertVersion each write one change, binding times as UTC
 * milliseconds and who as an Author, and report failure as false with the driver's QSqlError.
 */
#include "journal/norms_store.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <tuple>

namespace journal::detail {

namespace {

// Runs an already prepared query; on failure the driver's error lands in `error`, so callers only
// need to return false.
bool Exec(QSqlQuery &query, QSqlError &error)
{
    if (query.exec())
        return true;
    error = query.lastError();
    return false;
}

bool Prepare(QSqlQuery &query, const QString &sql, QSqlError &error)
{
    if (query.prepare(sql))
        return true;
    error = query.lastError();
    return false;
}

// Times are stored as UTC milliseconds since 1970; NULL (a point never retired) becomes an invalid
// QDateTime, so two unretired points still compare equal in Same.
QDateTime Instant(const QVariant &stored)
{
    return stored.isNull() ? QDateTime()
                           : QDateTime::fromMSecsSinceEpoch(stored.toLongLong(), Qt::UTC);
}

// An empty limit is bound as a typed NULL string, so the column holds NULL rather than '';
// ReadNorms turns that NULL back into an empty string.
QVariant Optional(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

// Texts are put in order here, not by SQL: a server's collation orders them its own way.
constexpr const char *kPoints =
    "SELECT code, name, added, added_by, retired, retired_by FROM sampling_point";
constexpr const char *kVersions =
    "SELECT version, made_at, made_by, host FROM limits_version ORDER BY version";
// Ordered by version, like kVersions, so ReadNorms can attach sets to versions in a single forward
// pass.
constexpr const char *kSets =
    "SELECT version, point, quantity, level1_low, level1_high, level2_low, level2_high, "
    "level3_low, level3_high, reason FROM limit_set ORDER BY version";

// The model's own == is not defined for its points and versions.
bool Same(const Norms &a, const Norms &b)
{
    const auto samePoint = [](const SamplingPoint &x, const SamplingPoint &y) {
        return std::tie(x.code, x.name, x.added, x.addedBy, x.retired, x.retiredBy) ==
               std::tie(y.code, y.name, y.added, y.addedBy, y.retired, y.retiredBy);
    };
    const auto sameVersion = [](const LimitsVersion &x, const LimitsVersion &y) {
        return std::tie(x.version, x.madeAt, x.madeBy, x.host, x.sets) ==
               std::tie(y.version, y.madeAt, y.madeBy, y.host, y.sets);
    };
    // The four-iterator std::equal also answers false when the lists differ in length, so one
    // point more on either side makes the norms differ.
    return std::equal(a.points.begin(), a.points.end(), b.points.begin(), b.points.end(),
                      samePoint) &&
           std::equal(a.versions.begin(), a.versions.end(), b.versions.begin(), b.versions.end(),
                      sameVersion);
}

} // namespace

bool SameNorms(const Norms &a, const Norms &b)
{
    return Same(a, b);
}

// A new version raises the first number, a new point the second and a later retirement the third;
// coalesce makes an empty journal read (0, 0, 0), which differs from a default stamp (-1, -1, -1),
// so a cache's first Refresh always reads the norms.
bool ReadNormsStamp(QSqlDatabase &db, NormsStamp &stamp, QSqlError &error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(
            "SELECT (SELECT coalesce(max(version), 0) FROM limits_version), "
            "(SELECT count(*) FROM sampling_point), "
            "(SELECT coalesce(max(retired), 0) FROM sampling_point)")) ||
        !query.next()) {
        error = query.lastError();
        return false;
    }
    // The three columns fill NormsStamp in its field order: latest, points, lastRetired.
    stamp = {query.value(0).toLongLong(), query.value(1).toLongLong(), query.value(2).toLongLong()};
    return true;
}

bool ReadNorms(QSqlDatabase &db, Norms &norms, QSqlError &error)
{
    Norms read;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // The one forward-only query is reused for all three statements; each exec drops the previous
    // result.
    const auto run = [&](const char *sql) {
        if (query.exec(QString::fromLatin1(sql)))
            return true;
        error = query.lastError();
        return false;
    };
    if (!run(kPoints))
        return false;
    while (query.next()) {
        read.points.append({query.value(0).toString(), query.value(1).toString(),
                            Instant(query.value(2)), query.value(3).toString(),
                            Instant(query.value(4)), query.value(5).toString()});
    }
    if (!run(kVersions))
        return false;
    while (query.next()) {
        LimitsVersion version;
        version.version = query.value(0).toLongLong();
        version.madeAt = Instant(query.value(1));
        version.madeBy = query.value(2).toString();
        version.host = query.value(3).toString();
        read.versions.append(version);
    }
    if (!run(kSets))
        return false;
    // `at` only moves forward because versions and sets both arrive ordered by version: for
    // versions 1, 2, 4 and sets of 2 then 4, it stops at index 1, then advances to index 2.
    qsizetype at = 0;
    while (query.next()) {
        const qint64 version = query.value(0).toLongLong();
        while (at < read.versions.size() && read.versions[at].version < version)
            ++at;
        if (at == read.versions.size() || read.versions[at].version != version)
            continue; // a set without its version: a console's work, which foreign keys forbid
        LimitSet set;
        set.point = query.value(1).toString();
        set.quantity = query.value(2).toString();
        // The SQL lists the six limit columns from index 3 on and the reason at 9; toString of a
        // NULL limit gives an empty string.
        for (int limit = 0; limit < LimitCount; ++limit)
            set.limits[limit] = query.value(3 + limit).toString();
        set.reason = query.value(9).toString();
        read.versions[at].sets.append(set);
    }
    // next() returns false both at the end and on a fetch error; lastError tells them apart, so a
    // half-read result is not taken as the whole norms.
    if (query.lastError().isValid()) {
        error = query.lastError();
        return false;
    }
    // Sorting in C++ compares QStrings by UTF-16 code units, giving the same order on a file and
    // on a server.
    std::sort(read.points.begin(), read.points.end(),
              [](const SamplingPoint &a, const SamplingPoint &b) { return a.code < b.code; });
    for (LimitsVersion &version : read.versions) {
        std::sort(version.sets.begin(), version.sets.end(),
                  [](const LimitSet &a, const LimitSet &b) {
                      return std::tie(a.point, a.quantity) < std::tie(b.point, b.quantity);
                  });
    }
    // `norms` is replaced only on success, so any failure leaves the caller's norms as they were.
    norms = std::move(read);
    return true;
}

bool NormsCache::Refresh(QSqlDatabase &db, QSqlError &error, bool *changed)
{
    // Cleared first so that every early return, failure or unchanged stamp, leaves `changed`
    // false.
    if (changed)
        *changed = false;
    NormsStamp now;
    if (!ReadNormsStamp(db, now, error))
        return false;
    if (now == stamp)
        return true;
    Norms read;
    if (!ReadNorms(db, read, error))
        return false;
    // The stamp is stored only after a successful read, so a failed read is tried again on the
    // next Refresh.
    stamp = now;
    if (changed)
        *changed = !Same(read, norms);
    norms = std::move(read);
    return true;
}

// Takes the user and host that StampOrigin fills into an Entry, so norms changes carry the same
// origin as recorded entries.
Author Author::Here()
{
    Entry origin;
    StampOrigin(origin);
    return {origin.user, origin.host};
}

bool InsertPoint(QSqlDatabase &db, const QString &code, const QString &name, const Author &author,
                 QSqlError &error)
{
    QSqlQuery query(db);
    if (!Prepare(query,
                 QStringLiteral("INSERT INTO sampling_point (code, name, added, added_by, host) "
                                "VALUES (:code, :name, :added, :by, :host)"),
                 error))
        return false;
    query.bindValue(QStringLiteral(":code"), code);
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":added"), QDateTime::currentMSecsSinceEpoch());
    query.bindValue(QStringLiteral(":by"), author.login);
    query.bindValue(QStringLiteral(":host"), author.host);
    return Exec(query, error);
}

// The `retired IS NULL` condition makes an unknown code or an already retired point update no row,
// and the call still returns true.
bool RetirePointNow(QSqlDatabase &db, const QString &code, const Author &author, QSqlError &error)
{
    QSqlQuery query(db);
    if (!Prepare(query,
                 QStringLiteral("UPDATE sampling_point SET retired = :at, retired_by = :by "
                                "WHERE code = :code AND retired IS NULL"),
                 error))
        return false;
    query.bindValue(QStringLiteral(":at"), QDateTime::currentMSecsSinceEpoch());
    query.bindValue(QStringLiteral(":by"), author.login);
    query.bindValue(QStringLiteral(":code"), code);
    return Exec(query, error);
}

bool InsertVersion(QSqlDatabase &db, const QList<LimitSet> &sets, const Author &author,
                   qint64 &version, QSqlError &error)
{
    QSqlQuery made(db);
    // The new number is computed inside the INSERT as max + 1, within the caller's transaction:
    // versions 1 to 3 give 4, an empty table gives 1; RETURNING hands it back without a second
    // query.
    if (!Prepare(made,
                 QStringLiteral("INSERT INTO limits_version (version, made_at, made_by, host) "
                                "VALUES ((SELECT coalesce(max(version), 0) + 1 FROM "
                                "limits_version), :at, :by, :host) RETURNING version"),
                 error))
        return false;
    made.bindValue(QStringLiteral(":at"), QDateTime::currentMSecsSinceEpoch());
    made.bindValue(QStringLiteral(":by"), author.login);
    made.bindValue(QStringLiteral(":host"), author.host);
    if (!Exec(made, error))
        return false;
    if (!made.next()) {
        error = made.lastError();
        return false;
    }
    version = made.value(0).toLongLong();
    // Releases the RETURNING result before the same connection runs the set inserts.
    made.finish();

    // The column list is built from LimitNames, and the placeholders are the same names with a
    // leading colon, so the statement and the bindings below cannot drift apart.
    QStringList names = {QStringLiteral("version"), QStringLiteral("point"),
                         QStringLiteral("quantity")};
    for (const char *limit : LimitNames())
        names << QString::fromLatin1(limit);
    names << QStringLiteral("reason");
    QStringList placeholders;
    for (const QString &name : names)
        placeholders << u':' + name;
    QSqlQuery set(db);
    if (!Prepare(set,
                 QStringLiteral("INSERT INTO limit_set (%1) VALUES (%2)")
                     .arg(names.join(QStringLiteral(", ")),
                          placeholders.join(QStringLiteral(", "))),
                 error))
        return false;
    // One prepared statement is rebound and run for each set, every set carrying the number of the
    // version just made.
    for (const LimitSet &limits : sets) {
        set.bindValue(QStringLiteral(":version"), version);
        set.bindValue(QStringLiteral(":point"), limits.point);
        set.bindValue(QStringLiteral(":quantity"), limits.quantity);
        for (int limit = 0; limit < LimitCount; ++limit)
            set.bindValue(u':' + QString::fromLatin1(LimitNames()[limit]),
                          Optional(limits.limits[limit]));
        // A null reason is bound as an empty string, so the reason column is never NULL while
        // empty limits are.
        set.bindValue(QStringLiteral(":reason"),
                      limits.reason.isNull() ? QStringLiteral("") : limits.reason);
        if (!Exec(set, error))
            return false;
        set.finish();
    }
    return true;
}

} // namespace journal::detail
