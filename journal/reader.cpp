#include "journal/reader.h"

#include "journal/extended_bytes.h"
#include "journal/journal.h"
#include "journal/location.h"
#include "journal/file/schema.h"
#include "journal/server/refusal.h"
#include "journal/server/schema.h"
#include "journal/server/store.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QVariant>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

namespace journal {

namespace {

QString ConnectionName()
{
    static std::atomic<int> serial = 0;
    return QStringLiteral("journal-reader-%1").arg(++serial);
}

// The filter's terms are fixed text; its values are bound. Each names only columns that the
// table entry and the view entry_view share.
QStringList Terms(const Filter &filter, bool server)
{
    QStringList terms;
    if (!filter.calculator.isEmpty())
        terms << QStringLiteral("calculator = :calculator");
    if (filter.from.isValid())
        terms << QStringLiteral("instant >= :from");
    if (filter.to.isValid())
        terms << QStringLiteral("instant < :to");
    if (!filter.noteText.isEmpty()) {
        // Through the index of noted entries: no empty note contains a text.
        if (server)
            terms << QStringLiteral("note <> '' AND note ILIKE :note ESCAPE '\\'");
        else
            terms << QStringLiteral("id IN (SELECT id FROM entry WHERE note <> '' AND "
                                    "note LIKE :note ESCAPE '\\')");
    }
    return terms;
}

QString Where(const Filter &filter, bool server = false)
{
    const QStringList terms = Terms(filter, server);
    return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(u" AND ");
}

// LIKE's pattern for a note containing the filter's text literally.
QString NoteLike(const Filter &filter)
{
    QString literal = filter.noteText;
    literal.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'%', QStringLiteral("\\%"))
        .replace(u'_', QStringLiteral("\\_"));
    return u'%' + literal + u'%';
}

void Bind(QSqlQuery &query, const Filter &filter)
{
    if (!filter.calculator.isEmpty())
        query.bindValue(QStringLiteral(":calculator"), filter.calculator);
    if (filter.from.isValid())
        query.bindValue(QStringLiteral(":from"), filter.from.toMSecsSinceEpoch());
    if (filter.to.isValid())
        query.bindValue(QStringLiteral(":to"), filter.to.toMSecsSinceEpoch());
    if (!filter.noteText.isEmpty())
        query.bindValue(QStringLiteral(":note"), NoteLike(filter));
}

// The two walks Each and EachStored take side by side, in one order: the entries `filter`
// selects, and their inputs.
QString EntriesInOrder(const QString &columns, const Filter &filter)
{
    return QStringLiteral("SELECT %1 FROM entry%2 ORDER BY instant, id").arg(columns, Where(filter));
}

QString InputsInOrder(const QString &valueColumn, const Filter &filter)
{
    return QStringLiteral("SELECT i.entry_id, i.field, i.caption, i.%1 "
                          "FROM (SELECT id, instant FROM entry%2) AS e "
                          "JOIN entry_input AS i ON i.entry_id = e.id "
                          "ORDER BY e.instant, e.id, i.position")
        .arg(valueColumn, Where(filter));
}

struct Finalize
{
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// The SQLite connection beneath Qt's: Qt documents driver()->handle() for this.
sqlite3 *Handle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(handle.constData());
    return nullptr;
}

// The filter's values, bound as Bind binds them.
bool BindStored(sqlite3_stmt *statement, const Filter &filter)
{
    const auto text = [statement](const char *name, const QString &value) {
        const QByteArray utf8 = value.toUtf8();
        return sqlite3_bind_text(statement, sqlite3_bind_parameter_index(statement, name),
                                 utf8.constData(), int(utf8.size()),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    };
    const auto number = [statement](const char *name, qint64 value) {
        return sqlite3_bind_int64(statement, sqlite3_bind_parameter_index(statement, name),
                                  value) == SQLITE_OK;
    };
    return (filter.calculator.isEmpty() || text(":calculator", filter.calculator)) &&
           (!filter.from.isValid() || number(":from", filter.from.toMSecsSinceEpoch())) &&
           (!filter.to.isValid() || number(":to", filter.to.toMSecsSinceEpoch())) &&
           (filter.noteText.isEmpty() || text(":note", NoteLike(filter)));
}

std::string_view Text(sqlite3_stmt *row, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(row, column));
    return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(row, column)))
                : std::string_view();
}

// What each ViewColumn sorts by: the only text a sort puts in SQL. The result by its number
// (CAST reads the leading number of "7.6543 µS/cm"); the time by the instant, which its index
// serves.
constexpr const char *kSortTerms[] = {
    "id",
    "instant",
    "calculator",
    "inputs",
    "CAST(result AS REAL)",
    "notices",
    "outcome",
    "note",
    "message",
    "chloride_left",
    "stop",
    "steps",
    "program_version",
    "instant",
};
static_assert(std::size(kSortTerms) == ViewColumnCount);

// The same on a server: journal_number reads a number as CAST does, and texts compare byte by
// byte as in SQLite whatever the database's locale.
constexpr const char *kServerSortTerms[] = {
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
};
static_assert(std::size(kServerSortTerms) == ViewColumnCount);

// entry_view's columns by name, in ViewColumn's order: on a server the view's own order is the
// migration's to choose.
constexpr const char *kServerViewColumns =
    "id, time, calculator, inputs, result, notices, outcome, note, message, chloride_left, stop, "
    "steps, program_version, instant";

// The server's listing: as the file's, with NULL where SQLite puts it (before every value), and
// the view's columns made only for the rows asked for. `after`: in time order, only the rows
// after the one of :afterInstant and :afterId.
QString ServerListing(const Filter &filter, int sortColumn, Qt::SortOrder order,
                      bool after = false)
{
    const bool ascending = order == Qt::AscendingOrder;
    const QString direction = ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
    const QString term = QString::fromLatin1(kServerSortTerms[sortColumn]);
    const QString first = term == u"instant"
                              ? QString()
                              : term + direction +
                                    (ascending ? QStringLiteral(" NULLS FIRST, ")
                                               : QStringLiteral(" NULLS LAST, "));
    QStringList terms = Terms(filter, true);
    if (after && first.isEmpty())
        terms << (ascending ? QStringLiteral("(instant, id) > (:afterInstant, :afterId)")
                            : QStringLiteral("(instant, id) < (:afterInstant, :afterId)"));
    const QString where =
        terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(u" AND ");
    return QStringLiteral("SELECT %1 FROM entry_view%2 ORDER BY %3instant%4, id%4")
        .arg(QLatin1StringView(kServerViewColumns), where, first, direction);
}

// How many entries a batch of Each on a server holds: few round trips, little memory.
constexpr int kServerBatch = 2000;

QString Detail(const QSqlError &error)
{
    return (error.databaseText().isEmpty() ? error.text() : error.databaseText()).simplified();
}

std::optional<core::extended> Value(const QVariant &stored)
{
    return stored.isNull() ? std::nullopt : ExtendedFromBytes(stored.toByteArray());
}

// The entry's own columns, in the order both readers select them from `first` on: instant,
// calculator, result text, result value, unit, notices, chloride left, stop, steps, outcome,
// message, program version, note, uid, host, user. `whole` is false when a stored value is not
// ten bytes long.
Entry EntryFromColumns(const QSqlQuery &row, int first, bool &whole)
{
    const auto at = [&row, first](int column) { return row.value(first + column); };
    Entry entry;
    entry.instant = QDateTime::fromMSecsSinceEpoch(at(0).toLongLong(), Qt::UTC);
    entry.calculator = at(1).toString();
    entry.resultText = at(2).toString();
    entry.resultValue = Value(at(3));
    entry.unit = at(4).toString();
    entry.chlorideNotices = at(5).toInt();
    entry.chlorideLeftPpb = Value(at(6));
    entry.stop = at(7).toString();
    entry.steps = at(8).toLongLong();
    entry.outcome = at(9).toString();
    entry.message = at(10).toString();
    entry.programVersion = at(11).toString();
    entry.note = at(12).toString();
    entry.uid = at(13).toString();
    entry.host = at(14).toString();
    entry.user = at(15).toString();
    whole = entry.resultValue.has_value() == !at(3).isNull() &&
            entry.chlorideLeftPpb.has_value() == !at(6).isNull();
    return entry;
}

// How long a Reader waits for a server to take its connection, unless its URL says otherwise.
constexpr int kReaderConnectSeconds = 10;

// libpq's connection beneath Qt's, as QPSQL documents driver()->handle().
PGconn *ServerHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "PGconn*") == 0)
        return *static_cast<PGconn *const *>(handle.constData());
    return nullptr;
}

} // namespace

// The connection's socket or SQLite handle, for Interrupt from another thread: set and cleared
// by the Reader's own thread under the lock, so an interrupt never reaches a closed one.
struct Reader::Line
{
    std::mutex lock;
    int socket = -1;
    sqlite3 *file = nullptr;
    bool interrupted = false;

    void Set(int newSocket, sqlite3 *newFile)
    {
        const std::lock_guard hold(lock);
        socket = newSocket;
        file = newFile;
        if (interrupted)
            Cut();
    }
    void Cut() const
    {
        if (socket >= 0)
            ::shutdown(socket, SHUT_RDWR);
        if (file)
            sqlite3_interrupt(file);
    }
};

Reader::Reader(const QString &where)
    : server_(IsServerAddress(where)), path_(where), name_(ConnectionName()),
      line_(std::make_unique<Line>())
{
    if (server_) {
        QString why;
        const std::optional<Location> location = ParseLocation(where, &why);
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
        db_ = detail::AddServerDatabase(*location->server, name_);
        // libpq waits for ever by default on a host that takes the connection and never
        // answers; a connect cannot be interrupted, only bounded.
        if (!location->server->options.contains(QStringLiteral("connect_timeout=")))
            db_.setConnectOptions(
                QStringList{location->server->options, QStringLiteral("connect_timeout=%1")
                                                           .arg(kReaderConnectSeconds)}
                    .filter(QRegularExpression(QStringLiteral(".")))
                    .join(u';'));
        QSqlQuery query(db_);
        QElapsedTimer connecting;
        connecting.start();
        if (!db_.open()) {
            const detail::ServerState state = detail::WhyNotOpened(
                *location->server, std::chrono::milliseconds(connecting.elapsed()));
            error_ = QStringLiteral("The journal server %1 %2: %3")
                         .arg(path_,
                              state == detail::ServerState::Refused
                                  ? QStringLiteral("refused")
                                  : QStringLiteral("cannot be reached"),
                              Detail(db_.lastError()));
            return;
        }
        if (PGconn *connection = ServerHandle(db_))
            line_->Set(PQsocket(connection), nullptr);
        if (!query.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"))) {
            Fail(query.lastError());
            return;
        }
        QSqlError error;
        const int version = detail::ServerSchemaVersion(db_, error);
        if (version < 0)
            Fail(error);
        else if (version == 0)
            error_ = QStringLiteral("The journal server %1 holds no journal yet.").arg(path_);
        else if (version != detail::kServerSchemaVersion)
            error_ = QStringLiteral("The journal server %1 has layout %2; this program reads "
                                    "layout %3.")
                         .arg(path_)
                         .arg(version)
                         .arg(detail::kServerSchemaVersion);
        return;
    }
    if (!QFileInfo::exists(where)) {
        error_ = QStringLiteral("There is no journal at %1.").arg(where);
        return;
    }
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db_.setDatabaseName(where);
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeout.count()));
    QSqlQuery query(db_);
    QSqlError error;
    if (!db_.open())
        error = db_.lastError();
    else if (!query.exec(QStringLiteral("PRAGMA query_only = ON")))
        error = query.lastError();
    if (error.isValid()) {
        error_ = QStringLiteral("The journal %1 cannot be read: %2").arg(where, error.text());
        return;
    }
    line_->Set(-1, Handle(db_));
    const int version = detail::SchemaVersion(db_, error);
    if (version != detail::kSchemaVersion)
        error_ = version < 0
                     ? QStringLiteral("The journal %1 cannot be read: %2").arg(where, error.text())
                     : QStringLiteral("The journal %1 has layout %2; this program reads "
                                      "layout %3.")
                           .arg(where)
                           .arg(version)
                           .arg(detail::kSchemaVersion);
}

Reader::~Reader()
{
    line_->Set(-1, nullptr);
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
}

QString Reader::Error() const
{
    return error_;
}

bool Reader::IsServer() const
{
    return server_;
}

void Reader::Interrupt() const
{
    const std::lock_guard hold(line_->lock);
    line_->interrupted = true;
    line_->Cut();
}

bool Reader::Fail(const QSqlError &error) const
{
    if (!server_)
        error_ = QStringLiteral("The journal %1 cannot be read: %2").arg(path_, error.text());
    else if (detail::IsUnreachable(db_, error))
        error_ = QStringLiteral("The journal server %1 cannot be reached: %2")
                     .arg(path_, Detail(error));
    else
        error_ = QStringLiteral("The journal server %1 cannot be read: %2")
                     .arg(path_, Detail(error));
    return false;
}

QList<qint64> Reader::Ids(const Filter &filter) const
{
    if (!error_.isEmpty())
        return {};
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("SELECT id FROM entry%1 ORDER BY instant, id")
                      .arg(Where(filter, server_)));
    Bind(query, filter);
    if (!query.exec()) {
        Fail(query.lastError());
        return {};
    }
    QList<qint64> ids;
    while (query.next())
        ids.append(query.value(0).toLongLong());
    return ids;
}

std::optional<Entry> Reader::Read(qint64 id) const
{
    if (!error_.isEmpty())
        return std::nullopt;
    const auto failed = [this, id](const QString &why) {
        error_ =
            QStringLiteral("Entry %1 of the journal %2 cannot be read: %3").arg(id).arg(path_, why);
        return std::optional<Entry>();
    };
    const auto queryFailed = [this, &failed](const QSqlError &error) {
        if (server_) {
            Fail(error);
            return std::optional<Entry>();
        }
        return failed(error.text());
    };
    QSqlQuery row(db_);
    // A server's uuid as the text the file keeps, never Qt's braced form.
    row.prepare(server_ ? QStringLiteral(
                              "SELECT instant, calculator, result_text, result_value, unit, "
                              "chloride_notices, chloride_left, stop, steps, outcome, message, "
                              "program_version, note, CAST(uid AS text), host, user_name "
                              "FROM entry WHERE id = :id")
                        : QStringLiteral(
        "SELECT instant, calculator, result_text, result_value, unit, chloride_notices, "
        "chloride_left, stop, steps, outcome, message, program_version, note, uid, host, "
        "user_name FROM entry WHERE id = :id"));
    row.bindValue(QStringLiteral(":id"), id);
    if (!row.exec())
        return queryFailed(row.lastError());
    if (!row.next())
        return std::nullopt;
    bool whole = true;
    Entry entry = EntryFromColumns(row, 0, whole);
    if (!whole)
        return failed(QStringLiteral("a stored value is not ten bytes long"));

    QSqlQuery inputs(db_);
    inputs.prepare(QStringLiteral("SELECT field, caption, value FROM entry_input "
                                  "WHERE entry_id = :id ORDER BY position"));
    inputs.bindValue(QStringLiteral(":id"), id);
    if (!inputs.exec())
        return queryFailed(inputs.lastError());
    while (inputs.next()) {
        const std::optional<core::extended> value = Value(inputs.value(2));
        if (!value)
            return failed(QStringLiteral("a stored value is not ten bytes long"));
        entry.inputs.append({inputs.value(0).toString(), inputs.value(1).toString(), *value});
    }
    return entry;
}

QString Reader::ListingSql(const Filter &filter, int sortColumn, Qt::SortOrder order) const
{
    if (server_)
        return ServerListing(filter, sortColumn, order);
    const QString direction =
        order == Qt::AscendingOrder ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
    const QString term = QString::fromLatin1(kSortTerms[sortColumn]);
    if (term == u"instant" && filter.noteText.isEmpty()) {
        // The index gives this order: rows come as the view scrolls, none computed before.
        return QStringLiteral("SELECT * FROM entry_view%1 ORDER BY instant%2, id%2")
            .arg(Where(filter), direction);
    }
    // Only the ids are sorted; each listed row's columns (its inputs above all) are made when
    // the view fetches it. LIMIT -1 keeps SQLite from dropping the inner ORDER BY, and CROSS
    // JOIN keeps the sorted ids the outer loop, so their order is the listing's.
    const QString first = term == u"instant" ? QString() : term + direction + QStringLiteral(", ");
    return QStringLiteral("SELECT v.* FROM (SELECT id FROM entry_view%1 ORDER BY %2instant%3, "
                          "id%3 LIMIT -1) AS s CROSS JOIN entry_view AS v ON v.id = s.id")
        .arg(Where(filter), first, direction);
}

bool Reader::Show(QSqlQueryModel &model, const Filter &filter, int sortColumn,
                  Qt::SortOrder order) const
{
    if (!error_.isEmpty())
        return false;
    if (sortColumn < 0 || sortColumn >= ViewColumnCount)
        sortColumn = ViewTime;
    QSqlQuery query(db_);
    query.prepare(ListingSql(filter, sortColumn, order));
    Bind(query, filter);
    if (!query.exec())
        return Fail(query.lastError());
    model.setQuery(std::move(query));
    return true;
}

bool Reader::Select(QSqlQuery &rows, const Filter &filter, int sortColumn,
                    Qt::SortOrder order) const
{
    if (!error_.isEmpty())
        return false;
    if (sortColumn < 0 || sortColumn >= ViewColumnCount)
        sortColumn = ViewTime;
    rows = QSqlQuery(db_);
    rows.setForwardOnly(true);
    rows.prepare(ListingSql(filter, sortColumn, order));
    Bind(rows, filter);
    return rows.exec() || Fail(rows.lastError());
}

bool Reader::Page(const Filter &filter, int sortColumn, Qt::SortOrder order, qint64 offset,
                  int count, QList<QVariantList> &rows, const QVariantList &previous) const
{
    if (!error_.isEmpty())
        return false;
    if (sortColumn < 0 || sortColumn >= ViewColumnCount)
        sortColumn = ViewTime;
    QSqlQuery query(db_);
    // The time order goes on from the previous row by its index, so the rows before are not
    // walked again, and a row recorded meanwhile at the top moves no row onto the next page.
    const bool after = server_ && previous.size() == ViewColumnCount &&
                       kServerSortTerms[sortColumn] == std::string_view("instant");
    if (after) {
        query.prepare(ServerListing(filter, sortColumn, order, true) +
                      QStringLiteral(" LIMIT :count"));
        query.bindValue(QStringLiteral(":afterInstant"), previous[ViewInstant].toLongLong());
        query.bindValue(QStringLiteral(":afterId"), previous[ViewId].toLongLong());
    } else if (server_) {
        query.prepare(ServerListing(filter, sortColumn, order) +
                      QStringLiteral(" LIMIT :count OFFSET :offset"));
    } else {
        const QString direction =
            order == Qt::AscendingOrder ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
        const QString term = QString::fromLatin1(kSortTerms[sortColumn]);
        const QString first =
            term == u"instant" ? QString() : term + direction + QStringLiteral(", ");
        query.prepare(QStringLiteral("SELECT * FROM entry_view%1 ORDER BY %2instant%3, id%3 "
                                     "LIMIT :count OFFSET :offset")
                          .arg(Where(filter), first, direction));
    }
    Bind(query, filter);
    query.bindValue(QStringLiteral(":count"), count);
    if (!after)
        query.bindValue(QStringLiteral(":offset"), offset);
    if (!query.exec())
        return Fail(query.lastError());
    while (query.next()) {
        QVariantList row;
        row.reserve(ViewColumnCount);
        for (int column = 0; column < ViewColumnCount; ++column)
            row.append(query.value(column));
        rows.append(std::move(row));
    }
    return !query.lastError().isValid() || Fail(query.lastError());
}

bool Reader::Trend(const Filter &filter, std::vector<TrendPoint> &points) const
{
    points.clear();
    if (!error_.isEmpty())
        return false;
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    // CAST reads the leading number of the text as the box showed it; the stored decimal says
    // whether there is a finite one ("inf" and "nan" have no digit).
    const QString where = Where(filter, server_);
    query.prepare((server_ ? QStringLiteral("SELECT instant, journal_number(result_text) FROM "
                                            "entry%1%2 outcome = 'result' AND result_decimal ~ "
                                            "'[0-9]' ORDER BY instant, id")
                           : QStringLiteral("SELECT instant, CAST(result_text AS REAL) FROM "
                                            "entry%1%2 outcome = 'result' AND result_decimal "
                                            "GLOB '*[0-9]*' ORDER BY instant, id"))
                      .arg(where, where.isEmpty() ? QStringLiteral(" WHERE ")
                                                  : QStringLiteral(" AND ")));
    Bind(query, filter);
    if (!query.exec())
        return Fail(query.lastError());
    while (query.next())
        points.push_back({query.value(0).toLongLong(), query.value(1).toDouble()});
    return true;
}

qint64 Reader::Count(const Filter &filter) const
{
    if (!error_.isEmpty())
        return -1;
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("SELECT count(*) FROM entry%1").arg(Where(filter, server_)));
    Bind(query, filter);
    if (!query.exec() || !query.next()) {
        Fail(query.lastError());
        return -1;
    }
    return query.value(0).toLongLong();
}

// A server's walk: batches of entries in the order of (instant, id), each after the last one's
// key, all in one read snapshot; each row of a batch is an entry's `columns` (id and instant
// first) and then one of its inputs (field, caption, `inputValue`) in their order, or NULLs for
// an entry without inputs. A batch holds whole entries, so an entry never spans two.
bool Reader::EachOnServer(const Filter &filter, const QString &columns, const QString &inputValue,
                          const std::function<bool(QSqlQuery &rows)> &batch) const
{
    QSqlDatabase db = db_;
    if (!db.transaction())
        return Fail(db.lastError());
    bool done = true;
    {
        QSqlQuery snapshot(db_);
        QStringList terms = Terms(filter, true);
        // The index's own order, (instant, id): the batch starts where the last one ended.
        terms << QStringLiteral("(instant, id) > (:afterInstant, :afterId)");
        QSqlQuery rows(db_);
        if (!snapshot.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ")))
            done = Fail(snapshot.lastError());
        // LATERAL keeps the inputs an index look-up per entry: a plain join may hash every
        // input of the journal for each batch.
        else if (!rows.prepare(QStringLiteral("SELECT e.*, i.field, i.caption, i.%1 FROM "
                                              "(SELECT %2 FROM entry WHERE %3 ORDER BY instant, "
                                              "id LIMIT %4) AS e LEFT JOIN LATERAL (SELECT * "
                                              "FROM entry_input WHERE entry_id = e.id) AS i ON "
                                              "true ORDER BY e.instant, e.id, i.position")
                                   .arg(inputValue, columns, terms.join(u" AND "))
                                   .arg(kServerBatch)))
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

bool Reader::Each(const Filter &filter,
                  const std::function<bool(const Entry &entry, qint64 id)> &visit) const
{
    if (!error_.isEmpty())
        return false;
    const auto failed = [this](const QString &why) {
        error_ = QStringLiteral("The journal %1 cannot be read: %2").arg(path_, why);
        return false;
    };
    if (server_) {
        const QString columns = QStringLiteral(
            "id, instant, calculator, result_text, result_value, unit, chloride_notices, "
            "chloride_left, stop, steps, outcome, message, program_version, note, "
            "CAST(uid AS text) AS uid, host, user_name");
        constexpr int kInput = 17;
        return EachOnServer(filter, columns, QStringLiteral("value"), [&](QSqlQuery &rows) {
            bool more = rows.next();
            while (more) {
                const qint64 id = rows.value(0).toLongLong();
                bool whole = true;
                Entry entry = EntryFromColumns(rows, 1, whole);
                for (; more && rows.value(0).toLongLong() == id; more = rows.next()) {
                    if (rows.isNull(kInput))
                        continue;
                    const std::optional<core::extended> value = Value(rows.value(kInput + 2));
                    whole = whole && value.has_value();
                    entry.inputs.append({rows.value(kInput).toString(),
                                         rows.value(kInput + 1).toString(), value.value_or(0)});
                }
                if (!whole)
                    return failed(
                        QStringLiteral("a stored value of entry %1 is not ten bytes long").arg(id));
                if (!visit(entry, id))
                    return false;
            }
            return true;
        });
    }
    // Two queries walk the same order side by side, so each entry row is read once rather than
    // once per input; the transaction gives both the same snapshot.
    QSqlDatabase db = db_;
    if (!db.transaction())
        return failed(db.lastError().text());
    bool done = true;
    {
        QSqlQuery entries(db_);
        entries.setForwardOnly(true);
        const QString columns = QStringLiteral(
            "id, instant, calculator, result_text, result_value, unit, chloride_notices, "
            "chloride_left, stop, steps, outcome, message, program_version, note, uid, host, "
            "user_name");
        entries.prepare(EntriesInOrder(columns, filter));
        Bind(entries, filter);
        QSqlQuery inputs(db_);
        inputs.setForwardOnly(true);
        inputs.prepare(InputsInOrder(QStringLiteral("value"), filter));
        Bind(inputs, filter);
        if (!entries.exec())
            done = failed(entries.lastError().text());
        else if (!inputs.exec())
            done = failed(inputs.lastError().text());
        bool inputAhead = done && inputs.next();
        bool more = done;
        while (more && entries.next()) {
            const qint64 id = entries.value(0).toLongLong();
            bool whole = true;
            Entry entry = EntryFromColumns(entries, 1, whole);
            for (; inputAhead && inputs.value(0).toLongLong() == id; inputAhead = inputs.next()) {
                const std::optional<core::extended> value = Value(inputs.value(3));
                whole = whole && value.has_value();
                entry.inputs.append(
                    {inputs.value(1).toString(), inputs.value(2).toString(), value.value_or(0)});
            }
            if (!whole) {
                done = failed(
                    QStringLiteral("a stored value of entry %1 is not ten bytes long").arg(id));
                break;
            }
            more = visit(entry, id);
        }
        if (more && entries.lastError().isValid())
            done = failed(entries.lastError().text());
        else if (more && inputs.lastError().isValid())
            done = failed(inputs.lastError().text());
    }
    db.rollback(); // it only read
    return done;
}

bool Reader::EachStoredOnServer(const Filter &filter,
                                const std::function<bool(const StoredEntry &entry)> &visit) const
{
    const QString columns = QStringLiteral(
        "id, instant, calculator, result_text, result_decimal, unit, chloride_notices, "
        "chloride_left_decimal, stop, steps, outcome, message, note, program_version");
    constexpr int kInput = 14;
    StoredEntry entry;
    // The texts the views point into, alive until the next entry: Qt's values are QStrings.
    QByteArray texts[kInput];
    QByteArray inputTexts[std::size(entry.inputs)][3];
    const auto view = [](const QByteArray &bytes) {
        return std::string_view(bytes.constData(), std::size_t(bytes.size()));
    };
    return EachOnServer(filter, columns, QStringLiteral("value_decimal"), [&](QSqlQuery &rows) {
        bool more = rows.next();
        while (more) {
            const qint64 id = rows.value(0).toLongLong();
            for (int column = 0; column < kInput; ++column)
                texts[column] = rows.value(column).toString().toUtf8();
            entry.id = view(texts[0]);
            entry.instant = rows.value(1).toLongLong();
            entry.calculator = view(texts[2]);
            entry.resultText = view(texts[3]);
            entry.resultDecimal = view(texts[4]);
            entry.unit = view(texts[5]);
            entry.notices = view(texts[6]);
            entry.chlorideLeftDecimal = view(texts[7]);
            entry.stop = view(texts[8]);
            entry.steps = view(texts[9]);
            entry.outcome = view(texts[10]);
            entry.message = view(texts[11]);
            entry.note = view(texts[12]);
            entry.programVersion = view(texts[13]);
            entry.inputCount = 0;
            for (; more && rows.value(0).toLongLong() == id; more = rows.next()) {
                if (rows.isNull(kInput))
                    continue;
                if (entry.inputCount == int(std::size(entry.inputs))) {
                    error_ = QStringLiteral("The journal server %1 cannot be read: entry %2 has "
                                            "more inputs than a calculator has fields")
                                 .arg(path_)
                                 .arg(id);
                    return false;
                }
                QByteArray(&kept)[3] = inputTexts[entry.inputCount];
                for (int column = 0; column < 3; ++column)
                    kept[column] = rows.value(kInput + column).toString().toUtf8();
                entry.inputs[entry.inputCount++] = {view(kept[0]), view(kept[1]), view(kept[2])};
            }
            if (!visit(entry))
                return false;
        }
        return true;
    });
}

bool Reader::EachStored(const Filter &filter,
                        const std::function<bool(const StoredEntry &entry)> &visit) const
{
    if (!error_.isEmpty())
        return false;
    if (server_)
        return EachStoredOnServer(filter, visit);
    sqlite3 *db = Handle(db_);
    const auto failed = [this, db](const QString &why) {
        error_ = QStringLiteral("The journal %1 cannot be read: %2")
                     .arg(path_, why.isEmpty() && db ? QString::fromUtf8(sqlite3_errmsg(db)) : why);
        return false;
    };
    if (!db)
        return failed(QStringLiteral("it is not an SQLite connection"));
    const auto prepare = [db, &filter](const QString &sql) {
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &statement, nullptr) !=
                SQLITE_OK ||
            !BindStored(statement, filter)) {
            sqlite3_finalize(statement);
            statement = nullptr;
        }
        return Statement(statement);
    };
    // As in Each: two walks side by side in one read snapshot.
    QSqlDatabase connection = db_;
    if (!connection.transaction())
        return failed(connection.lastError().text());
    bool done = true;
    {
        const Statement entries = prepare(EntriesInOrder(
            QStringLiteral("id, instant, calculator, result_text, result_decimal, unit, "
                           "chloride_notices, chloride_left_decimal, stop, steps, outcome, "
                           "message, note, program_version"),
            filter));
        const Statement inputs = prepare(InputsInOrder(QStringLiteral("value_decimal"), filter));
        if (!entries || !inputs)
            done = failed({});
        int inputStep = done ? sqlite3_step(inputs.get()) : SQLITE_DONE;
        int entryStep = SQLITE_DONE;
        StoredEntry entry;
        // The inputs' texts are kept here: stepping to the next input row frees SQLite's.
        std::string kept[std::size(entry.inputs)][3];
        while (done && (entryStep = sqlite3_step(entries.get())) == SQLITE_ROW) {
            sqlite3_stmt *row = entries.get();
            const qint64 id = sqlite3_column_int64(row, 0);
            entry.id = Text(row, 0);
            entry.instant = sqlite3_column_int64(row, 1);
            entry.calculator = Text(row, 2);
            entry.resultText = Text(row, 3);
            entry.resultDecimal = Text(row, 4);
            entry.unit = Text(row, 5);
            entry.notices = Text(row, 6);
            entry.chlorideLeftDecimal = Text(row, 7);
            entry.stop = Text(row, 8);
            entry.steps = Text(row, 9);
            entry.outcome = Text(row, 10);
            entry.message = Text(row, 11);
            entry.note = Text(row, 12);
            entry.programVersion = Text(row, 13);
            entry.inputCount = 0;
            for (; inputStep == SQLITE_ROW && sqlite3_column_int64(inputs.get(), 0) == id;
                 inputStep = sqlite3_step(inputs.get())) {
                if (entry.inputCount == int(std::size(entry.inputs))) {
                    done = failed(QStringLiteral("entry %1 has more inputs than a calculator "
                                                 "has fields")
                                      .arg(id));
                    break;
                }
                std::string(&texts)[3] = kept[entry.inputCount];
                for (int column = 0; column < 3; ++column)
                    texts[column].assign(Text(inputs.get(), column + 1));
                entry.inputs[entry.inputCount++] = {texts[0], texts[1], texts[2]};
            }
            if (done && !visit(entry)) {
                entryStep = SQLITE_DONE;
                break;
            }
        }
        if (done && (entryStep != SQLITE_DONE ||
                     (inputStep != SQLITE_DONE && inputStep != SQLITE_ROW)))
            done = failed({});
    }
    connection.rollback(); // it only read
    return done;
}

} // namespace journal
