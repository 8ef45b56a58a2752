#include "journal/server/reading.h"

#include "journal/location.h"
#include "journal/reading.h"
#include "journal/server/copy_export.h"
#include "journal/server/refusal.h"
#include "journal/server/schema.h"
#include "journal/server/store.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <libpq-fe.h>
#include <limits>
#include <sys/socket.h>
#include <vector>

namespace journal::detail {

namespace {

constexpr Dialect kServer = Dialect::Server;

// What each ViewColumn sorts by, as a file sorts: journal_number reads a number as SQLite's CAST
// does, and texts compare byte by byte as in SQLite whatever the database's locale.
constexpr const char *kSortTerms[] = {
    "id",
    "instant",
    "calculator COLLATE \"C\"",
    "inputs COLLATE \"C\"",
    "result_number",
    "notices",
    "outcome COLLATE \"C\"",
    "note COLLATE \"C\"",
    "message COLLATE \"C\"",
    "chloride_left COLLATE \"C\"",
    "stop COLLATE \"C\"",
    "steps",
    "program_version COLLATE \"C\"",
    "instant",
    "point COLLATE \"C\"",
    "level",
    "recorded_by COLLATE \"C\"",
    "received_at",
    "signatures COLLATE \"C\"",
    "amended",
};
static_assert(std::size(kSortTerms) == ViewColumnCount);

// entry_view's columns by name, in ViewColumn's order: on a server the view's own order is the
// migration's to choose.
constexpr const char *kViewColumns =
    "id, time, calculator, inputs, result, notices, outcome, note, message, chloride_left, stop, "
    "steps, program_version, instant, point, level, recorded_by, received_at, signatures, amended";

// The listing: as the file's, with NULL where SQLite puts it (before every value), and the
// view's columns made only for the rows asked for. `after`: in time order, only the rows after
// the one of :afterInstant and :afterId.
QString Listing(const Filter &filter, int sortColumn, Qt::SortOrder order, bool after)
{
    const bool ascending = order == Qt::AscendingOrder;
    const QString direction = ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
    const QString term = QString::fromLatin1(kSortTerms[sortColumn]);
    const QString first = term == u"instant" ? QString()
                                             : term + direction +
                                                   (ascending ? QStringLiteral(" NULLS FIRST, ")
                                                              : QStringLiteral(" NULLS LAST, "));
    QStringList terms = Terms(filter, kServer);
    if (after && first.isEmpty())
        terms << (ascending ? QStringLiteral("(instant, id) > (:afterInstant, :afterId)")
                            : QStringLiteral("(instant, id) < (:afterInstant, :afterId)"));
    const QString where =
        terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(u" AND ");
    return QStringLiteral("SELECT %1 FROM entry_view%2 ORDER BY %3instant%4, id%4")
        .arg(QLatin1StringView(kViewColumns), where, first, direction);
}

// How many entries a batch of a walk holds: few round trips, little memory.
constexpr int kBatch = 2000;

// Where a walk's row has the entry's columns: after its id and instant, the walk's key.
constexpr int kWalkFirst = 2;

// How long a Reader waits for a server to take its connection, unless its URL says otherwise.
constexpr int kConnectSeconds = 10;

QString Detail(const QSqlError &error)
{
    return (error.databaseText().isEmpty() ? error.text() : error.databaseText()).simplified();
}

// libpq's connection beneath Qt's, as QPSQL documents driver()->handle(). Qt 6 names the type
// as the compiler does (PGconn is libpq's name for struct pg_conn).
PGconn *Handle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && (qstrcmp(handle.typeName(), "PGconn*") == 0 ||
                             qstrcmp(handle.typeName(), "pg_conn*") == 0))
        return *static_cast<PGconn *const *>(handle.constData());
    return nullptr;
}

class ServerReading final : public SqlReading
{
public:
    explicit ServerReading(const QString &url);

    bool Each(const Filter &filter,
              const std::function<bool(const Entry &entry, qint64 id)> &visit) override;
    bool EachStored(const Filter &filter,
                    const std::function<bool(const StoredEntry &entry)> &visit) override;
    bool Fail(const QSqlError &error) override;
    std::optional<Rights> ReadRights() override;

private:
    QString ListingSql(const Filter &filter, int sortColumn, Qt::SortOrder order) const override;
    QString PageSql(const Filter &filter, int sortColumn, Qt::SortOrder order,
                    bool after) const override;
    bool Continues(int sortColumn) const override;
    QString TrendNumber() const override;
    QString ReducedTrendSql(const QString &where) const override;
    void FailEntry(qint64 id, const QString &why, const QSqlError &error) override;
    bool Walk(const Filter &filter, const QString &columns, const QString &inputColumns,
              const std::function<bool(QSqlQuery &rows)> &batch);
};

} // namespace

ServerReading::ServerReading(const QString &url) : SqlReading(kServer, url)
{
    QString why;
    const std::optional<Location> location = ParseLocation(url, &why);
    if (!location) {
        // The refusal never repeats the URL, which may hold a password.
        path_ = QStringLiteral("postgresql://");
        error_ = why.left(1).toUpper() + why.mid(1) + u'.';
        return;
    }
    path_ = location->server->Name();
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        error_ = QStringLiteral("The journal server %1 cannot be read: Qt's PostgreSQL driver "
                                "is not installed (Debian package libqt6sql6-psql).")
                     .arg(path_);
        return;
    }
    db_ = AddServerDatabase(*location->server, name_);
    // libpq waits for ever by default on a host that takes the connection and never answers; a
    // connect cannot be interrupted, only bounded.
    if (!location->server->options.contains(QStringLiteral("connect_timeout=")))
        db_.setConnectOptions(QStringList{location->server->options,
                                          QStringLiteral("connect_timeout=%1").arg(kConnectSeconds)}
                                  .filter(QRegularExpression(QStringLiteral(".")))
                                  .join(u';'));
    QSqlQuery query(db_);
    QElapsedTimer connecting;
    connecting.start();
    if (!db_.open()) {
        const ServerState state =
            WhyNotOpened(*location->server, std::chrono::milliseconds(connecting.elapsed()));
        error_ = QStringLiteral("The journal server %1 %2: %3")
                     .arg(path_,
                          state == ServerState::Refused ? QStringLiteral("refused")
                                                        : QStringLiteral("cannot be reached"),
                          Detail(db_.lastError()));
        return;
    }
    if (PGconn *connection = Handle(db_)) {
        SetCut([socket = PQsocket(connection)] {
            if (socket >= 0)
                ::shutdown(socket, SHUT_RDWR);
        });
    }
    if (!query.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"))) {
        Fail(query.lastError());
        return;
    }
    QSqlError error;
    const int version = ServerSchemaVersion(db_, error);
    if (version < 0)
        Fail(error);
    else if (version == 0)
        error_ = QStringLiteral("The journal server %1 holds no journal yet.").arg(path_);
    else if (version != kServerSchemaVersion)
        error_ = QStringLiteral("The journal server %1 has layout %2; this program reads "
                                "layout %3.")
                     .arg(path_)
                     .arg(version)
                     .arg(kServerSchemaVersion);
}

bool ServerReading::Fail(const QSqlError &error)
{
    error_ = QStringLiteral("The journal server %1 %2: %3")
                 .arg(path_,
                      IsUnreachable(db_, error) ? QStringLiteral("cannot be reached")
                                                : QStringLiteral("cannot be read"),
                      Detail(error));
    return false;
}

void ServerReading::FailEntry(qint64 id, const QString &why, const QSqlError &error)
{
    if (error.isValid())
        Fail(error);
    else
        SqlReading::FailEntry(id, why, error);
}

QString ServerReading::ListingSql(const Filter &filter, int sortColumn, Qt::SortOrder order) const
{
    return Listing(filter, sortColumn, order, false);
}

QString ServerReading::PageSql(const Filter &filter, int sortColumn, Qt::SortOrder order,
                               bool after) const
{
    return Listing(filter, sortColumn, order, after);
}

bool ServerReading::Continues(int sortColumn) const
{
    return kSortTerms[sortColumn] == std::string_view("instant");
}

QString ServerReading::TrendNumber() const
{
    // Kept with each entry by the layout, as a file's CAST reads the text the box showed.
    return QStringLiteral("result_number");
}

QString ServerReading::ReducedTrendSql(const QString &where) const
{
    // One pass over the period's index, no sort: each column's four points are the least and
    // greatest of arrays that order as Reduce does, (instant, id) for the first and last, (number,
    // instant, id) for the lowest and (number, -instant, -id) for the highest, so ties go to the
    // earliest. Each array carries what the point needs. A NaN (NULL) is never an extreme. The
    // doubles hold instants and ids exactly below 2^53 (Trend keeps a period beyond that away).
    return QStringLiteral(
               "WITH g AS (SELECT (instant - :columnsFrom) * :columns / :span AS c, "
               "min(ARRAY[instant::float8, id::float8, %1]) AS f, "
               "max(ARRAY[instant::float8, id::float8, %1]) AS l, "
               "min(ARRAY[%1, instant::float8, id::float8]) FILTER (WHERE %1 IS NOT NULL) AS lo, "
               "max(ARRAY[%1, -instant::float8, -id::float8]) FILTER (WHERE %1 IS NOT NULL) AS hi "
               "FROM entry%2 AND instant >= :periodFrom AND instant <= :periodTo GROUP BY 1) "
               "SELECT DISTINCT p.instant::bigint AS instant, p.v, p.id FROM g, LATERAL (VALUES "
               "(f[1], f[2], f[3]), (l[1], l[2], l[3]), (lo[2], lo[3], lo[1]), "
               "(-hi[2], -hi[3], hi[1])) AS p (instant, id, v) WHERE p.id IS NOT NULL "
               "ORDER BY 1, p.id")
        .arg(TrendNumber(), where);
}

// Batches of entries in the order of (instant, id), each after the last one's key, all in one
// read snapshot; each row of a batch is the entry's id and instant, its `columns` and then one of
// its inputs (`inputColumns`) in their order, or NULLs for an entry without inputs. A batch holds
// whole entries, so an entry never spans two.
bool ServerReading::Walk(const Filter &filter, const QString &columns, const QString &inputColumns,
                         const std::function<bool(QSqlQuery &rows)> &batch)
{
    QSqlDatabase db = db_;
    if (!db.transaction())
        return Fail(db.lastError());
    bool done = true;
    {
        QSqlQuery snapshot(db_);
        QStringList terms = Terms(filter, kServer);
        // The index's own order, (instant, id): the batch starts where the last one ended.
        terms << QStringLiteral("(instant, id) > (:afterInstant, :afterId)");
        QSqlQuery rows(db_);
        if (!snapshot.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ")))
            done = Fail(snapshot.lastError());
        // LATERAL keeps the inputs an index look-up per entry: a plain join may hash every
        // input of the journal for each batch.
        else if (!rows.prepare(QStringLiteral("SELECT e.*, %1 FROM (SELECT id AS walk_id, "
                                              "instant AS walk_instant, %2 FROM entry WHERE %3 "
                                              "ORDER BY instant, id LIMIT %4) AS e LEFT JOIN "
                                              "LATERAL (SELECT * FROM entry_input WHERE "
                                              "entry_id = e.walk_id) AS i ON true ORDER BY "
                                              "e.walk_instant, e.walk_id, i.position")
                                   .arg(inputColumns, columns, terms.join(u" AND "))
                                   .arg(kBatch)))
            done = Fail(rows.lastError());
        qint64 afterInstant = std::numeric_limits<qint64>::min();
        qint64 afterId = std::numeric_limits<qint64>::min();
        while (done) {
            Bind(rows, filter);
            rows.bindValue(QStringLiteral(":afterInstant"), afterInstant);
            rows.bindValue(QStringLiteral(":afterId"), afterId);
            if (!rows.exec()) {
                done = Fail(rows.lastError());
                break;
            }
            if (!rows.last())
                break; // no entry after the last batch
            afterId = rows.value(0).toLongLong();
            afterInstant = rows.value(1).toLongLong();
            rows.seek(QSql::BeforeFirstRow);
            if (!batch(rows))
                break;
        }
        rows.finish();
    }
    db.rollback(); // it only read
    return done && error_.isEmpty();
}

bool ServerReading::Each(const Filter &filter,
                         const std::function<bool(const Entry &entry, qint64 id)> &visit)
{
    if (!error_.isEmpty())
        return false;
    const int input = kWalkFirst + SelectCount(Table::Entry);
    return Walk(filter, SelectList(Table::Entry, kServer),
                SelectList(Table::Input, kServer, QStringLiteral("i.")), [&](QSqlQuery &rows) {
                    bool more = rows.next();
                    while (more) {
                        const qint64 id = rows.value(0).toLongLong();
                        Entry entry;
                        bool whole = ReadEntry(rows, kWalkFirst, entry);
                        for (; more && rows.value(0).toLongLong() == id; more = rows.next()) {
                            if (rows.isNull(input))
                                continue;
                            Input read;
                            whole = ReadInput(rows, input, read) && whole;
                            entry.inputs.append(std::move(read));
                        }
                        if (!whole) {
                            error_ = QStringLiteral("The journal %1 cannot be read: a stored "
                                                    "value of entry %2 is not ten bytes long")
                                         .arg(path_)
                                         .arg(id);
                            return false;
                        }
                        if (!visit(entry, id))
                            return false;
                    }
                    return true;
                });
}

bool ServerReading::EachStored(const Filter &filter,
                               const std::function<bool(const StoredEntry &entry)> &visit)
{
    if (!error_.isEmpty())
        return false;
    CopyFailure failure;
    if (CopyStored(Handle(db_), filter, visit, failure))
        return error_.isEmpty();
    if (!failure.content.isEmpty())
        error_ = QStringLiteral("The journal server %1 cannot be read: %2")
                     .arg(path_, failure.content);
    else
        Fail(failure.error);
    return false;
}

// The grants and the history's policies decide, not the program: what they allow this session's
// role is asked of the server. The journal's owner and a superuser pass every policy.
std::optional<Rights> ServerReading::ReadRights()
{
    if (!error_.isEmpty())
        return std::nullopt;
    QSqlQuery query(db_);
    const bool read = query.exec(QStringLiteral(
        "SELECT session_user, "
        "(SELECT rolsuper FROM pg_roles WHERE rolname = session_user) "
        "OR pg_has_role(session_user, c.relowner, 'USAGE'), "
        "has_table_privilege(session_user, 'entry', 'INSERT') "
        "AND has_table_privilege(session_user, 'entry_input', 'INSERT'), "
        "has_table_privilege(session_user, 'audit', 'INSERT'), "
        "c.relrowsecurity, "
        "EXISTS (SELECT FROM pg_roles AS r WHERE r.rolname = 'drumwater_operator' "
        "AND pg_has_role(session_user, r.oid, 'USAGE')), "
        "EXISTS (SELECT FROM pg_roles AS r WHERE r.rolname = 'drumwater_reviewer' "
        "AND pg_has_role(session_user, r.oid, 'USAGE')), "
        "has_table_privilege(session_user, 'sampling_point', 'INSERT') "
        "AND has_table_privilege(session_user, 'sampling_point', 'UPDATE') "
        "AND has_table_privilege(session_user, 'limits_version', 'INSERT') "
        "AND has_table_privilege(session_user, 'limit_set', 'INSERT') "
        "FROM pg_class AS c WHERE c.oid = 'audit'::regclass"));
    if (!read || !query.next()) {
        Fail(query.lastError());
        return std::nullopt;
    }
    const bool everything = query.value(1).toBool();
    const bool history = query.value(3).toBool();
    const bool policies = query.value(4).toBool();
    Rights rights;
    rights.who = query.value(0).toString();
    rights.record = everything || query.value(2).toBool();
    rights.note = everything || (history && (!policies || query.value(5).toBool()));
    rights.sign = everything || (history && (!policies || query.value(6).toBool()));
    rights.editNorms = everything || query.value(7).toBool();
    return rights;
}

std::unique_ptr<ReadStore> ServerToRead(const QString &url)
{
    return std::make_unique<ServerReading>(url);
}

} // namespace journal::detail
