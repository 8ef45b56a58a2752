/*
 * Reads a journal through a Qt SQL connection for both dialects: it turns a filter into WHERE
 * terms and bound values, then uses them for single-entry reads, id lists, listings, pages, trends
 * and counts over the entry table. Terms and Bind test the same conditions, so a statement
 * prepared with Where(filter) is always completed by Bind(filter). Every public read first checks
 * error_, and once it is set each later call returns at once with nothing. Interrupt may come from
 * another thread and reaches the connection only through the cut that SetCut installs under Line's
 * lock.
 */
#include "journal/reading.h"

#include "journal/audit_store.h"
#include "journal/norms_store.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <limits>
#include <mutex>

namespace journal::detail {

namespace {

QString ConnectionName()
{
    // Each reader needs its own named Qt connection, and the atomic counter keeps the names
    // distinct even when readers are made on several threads, giving journal-reader-1,
    // journal-reader-2 and so on.
    static std::atomic<int> serial = 0;
    return QStringLiteral("journal-reader-%1").arg(++serial);
}

} // namespace

QStringList Terms(const Filter &filter, Dialect dialect)
{
    QStringList terms;
    if (!filter.calculator.isEmpty())
        terms << QStringLiteral("calculator = :calculator");
    if (filter.from.isValid())
        terms << QStringLiteral("instant >= :from");
    if (filter.to.isValid())
        terms << QStringLiteral("instant < :to");
    // The server matches case-insensitively with ILIKE, and the other dialect uses LIKE in a
    // subquery over the same table; both take backslash as the escape that NoteLike writes.
    if (!filter.noteText.isEmpty()) {
        // Through the index of noted entries: no empty note contains a text.
        if (dialect == Dialect::Server)
            terms << QStringLiteral("note <> '' AND note ILIKE :note ESCAPE '\\'");
        else
            terms << QStringLiteral("id IN (SELECT id FROM entry WHERE note <> '' AND "
                                    "note LIKE :note ESCAPE '\\')");
    }
    if (!filter.point.isEmpty())
        terms << QStringLiteral("point = :point");
    // An entry not judged has no level (NULL), so it is never at or beyond one.
    if (filter.minLevel > kNotJudged)
        terms << QStringLiteral("level >= :minLevel");
    return terms;
}

QString Where(const Filter &filter, Dialect dialect)
{
    const QStringList terms = Terms(filter, dialect);
    // A filter with only a calculator and a start gives " WHERE calculator = :calculator AND
    // instant >= :from", and an empty filter gives an empty string, so callers can always append
    // the result.
    return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(u" AND ");
}

QString NoteLike(const Filter &filter)
{
    // Backslashes are doubled first so that the escapes added next for % and _ are not escaped
    // again; the text 5%_x becomes %5\%\_x%.
    QString literal = filter.noteText;
    literal.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'%', QStringLiteral("\\%"))
        .replace(u'_', QStringLiteral("\\_"));
    return u'%' + literal + u'%';
}

// Binds under exactly the conditions Terms tests, so each placeholder in the statement gets a
// value and none is bound for an absent term. Instants are bound as milliseconds since the epoch.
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
    if (!filter.point.isEmpty())
        query.bindValue(QStringLiteral(":point"), filter.point);
    if (filter.minLevel > kNotJudged)
        query.bindValue(QStringLiteral(":minLevel"), filter.minLevel);
}

QString StoredInputList(const QString &prefix)
{
    // The prefix "i." gives "i.field, i.caption, i.value_decimal", and an empty prefix gives the
    // bare column names.
    return QStringLiteral("%1field, %1caption, %1value_decimal").arg(prefix);
}

// Set and cleared by the store's own thread under the lock, so an interrupt never reaches a
// closed connection.
struct SqlReading::Line
{
    std::mutex lock;
    // Empty when no cut is set, as after the destructor clears it.
    std::function<void()> cut;
    // Stays true once set, so a cut installed after an Interrupt still runs.
    bool interrupted = false;
};

SqlReading::SqlReading(Dialect dialect, const QString &path)
    : dialect_(dialect), path_(path), name_(ConnectionName()), line_(std::make_unique<Line>())
{}

// The cut is cleared first, under the lock, so an Interrupt during teardown cannot reach the
// connection being closed. db_ is reset before removeDatabase so that no handle to the named
// connection is still held.
SqlReading::~SqlReading()
{
    SetCut({});
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
}

// If an Interrupt already happened, the new cut runs at once, so an interrupt that came before the
// connection opened still stops it.
void SqlReading::SetCut(std::function<void()> cut)
{
    const std::lock_guard hold(line_->lock);
    line_->cut = std::move(cut);
    if (line_->interrupted && line_->cut)
        line_->cut();
}

// May be called from another thread. The flag is kept so that a later SetCut also applies it.
void SqlReading::Interrupt()
{
    const std::lock_guard hold(line_->lock);
    line_->interrupted = true;
    if (line_->cut)
        line_->cut();
}

QString SqlReading::Error() const
{
    return error_;
}

bool SqlReading::IsServer() const
{
    return dialect_ == Dialect::Server;
}

// The SQL error's text is used when it is valid, otherwise `why`: id 7 of a.db with no SQL error
// gives "Entry 7 of the journal a.db cannot be read: " followed by `why`.
void SqlReading::FailEntry(qint64 id, const QString &why, const QSqlError &error)
{
    error_ = QStringLiteral("Entry %1 of the journal %2 cannot be read: %3")
                 .arg(id)
                 .arg(path_, error.isValid() ? error.text() : why);
}

// History, NormsHistory and Head share one shape: they return nothing once an error is recorded,
// and otherwise delegate to the store reader and pass its error to Fail when it returns nothing.
std::optional<QList<Change>> SqlReading::History(qint64 id)
{
    if (!error_.isEmpty())
        return std::nullopt;
    QSqlError error;
    std::optional<QList<Change>> history = ReadHistory(db_, id, error);
    if (!history)
        Fail(error);
    return history;
}

std::optional<QList<Change>> SqlReading::NormsHistory()
{
    if (!error_.isEmpty())
        return std::nullopt;
    QSqlError error;
    std::optional<QList<Change>> history = ReadNormsHistory(db_, error);
    if (!history)
        Fail(error);
    return history;
}

std::optional<ChainHead> SqlReading::Head()
{
    if (!error_.isEmpty())
        return std::nullopt;
    QSqlError error;
    std::optional<ChainHead> head = ReadHead(db_, error);
    if (!head)
        Fail(error);
    return head;
}

// A file holds no rights: whoever may write it may do everything, as the login.
std::optional<Rights> SqlReading::ReadRights()
{
    if (!error_.isEmpty())
        return std::nullopt;
    // Only the login name is filled, and the other members keep Rights' defaults.
    Rights rights;
    rights.who = LoginName();
    return rights;
}

std::optional<Norms> SqlReading::ReadNorms()
{
    if (!error_.isEmpty())
        return std::nullopt;
    // One snapshot: a version and its sets are never seen apart.
    QSqlDatabase db = db_;
    if (!db.transaction()) {
        Fail(db.lastError());
        return std::nullopt;
    }
    Norms norms;
    QSqlError error;
    const bool read = detail::ReadNorms(db, norms, error);
    db.rollback(); // it only read
    // The rollback comes before the check, so the transaction is ended on both paths.
    if (!read) {
        Fail(error);
        return std::nullopt;
    }
    return norms;
}

QList<qint64> SqlReading::Ids(const Filter &filter)
{
    if (!error_.isEmpty())
        return {};
    QSqlQuery query(db_);
    // Ordering by instant and then id gives entries that share an instant a fixed order. Both no
    // match and a failure return an empty list, and Error tells them apart.
    query.prepare(
        QStringLiteral("SELECT id FROM entry%1 ORDER BY instant, id").arg(Where(filter, dialect_)));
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

std::optional<Entry> SqlReading::Read(qint64 id)
{
    if (!error_.isEmpty())
        return std::nullopt;
    // The fixed reason shows only when ReadEntry or ReadInput rejects a row without an SQL error;
    // a failed exec passes its own error, which FailEntry prefers.
    const auto failed = [this, id](const QSqlError &error) {
        FailEntry(id, QStringLiteral("a stored value is not ten bytes long"), error);
        return std::optional<Entry>();
    };
    QSqlQuery row(db_);
    row.prepare(QStringLiteral("SELECT %1 FROM entry WHERE id = :id")
                    .arg(SelectList(Table::Entry, dialect_)));
    row.bindValue(QStringLiteral(":id"), id);
    if (!row.exec())
        return failed(row.lastError());
    // A missing id returns nothing without setting an error, so Error separates absent from
    // unreadable.
    if (!row.next())
        return std::nullopt;
    Entry entry;
    if (!ReadEntry(row, 0, entry))
        return failed({});

    QSqlQuery inputs(db_);
    // Ordering by position makes the inputs append in their stored order.
    inputs.prepare(QStringLiteral("SELECT %1 FROM entry_input WHERE entry_id = :id "
                                  "ORDER BY position")
                       .arg(SelectList(Table::Input, dialect_)));
    inputs.bindValue(QStringLiteral(":id"), id);
    if (!inputs.exec())
        return failed(inputs.lastError());
    while (inputs.next()) {
        Input input;
        if (!ReadInput(inputs, 0, input))
            return failed({});
        entry.inputs.append(std::move(input));
    }
    return entry;
}

// The result set goes to the caller through `rows`. When exec fails, the call returns whatever
// Fail returns after it records the error.
bool SqlReading::List(QSqlQuery &rows, const Filter &filter, int sortColumn, Qt::SortOrder order,
                      bool forwardOnly)
{
    if (!error_.isEmpty())
        return false;
    rows = QSqlQuery(db_);
    rows.setForwardOnly(forwardOnly);
    rows.prepare(ListingSql(filter, sortColumn, order));
    Bind(rows, filter);
    return rows.exec() || Fail(rows.lastError());
}

bool SqlReading::Page(const Filter &filter, int sortColumn, Qt::SortOrder order, qint64 offset,
                      int count, QList<QVariantList> &rows, const QVariantList &previous)
{
    if (!error_.isEmpty())
        return false;
    QSqlQuery query(db_);
    // The time order goes on from the previous row by its index, so the rows before are not
    // walked again, and a row recorded meanwhile at the top moves no row onto the next page.
    const bool after = previous.size() == ViewColumnCount && Continues(sortColumn);
    // Going on from the previous row needs a whole view row and a sort column that Continues
    // accepts, and otherwise the page uses OFFSET. A last row with instant 1000 and id 42 binds
    // :afterInstant 1000 and :afterId 42.
    query.prepare(
        PageSql(filter, sortColumn, order, after) +
        (after ? QStringLiteral(" LIMIT :count") : QStringLiteral(" LIMIT :count OFFSET :offset")));
    Bind(query, filter);
    query.bindValue(QStringLiteral(":count"), count);
    if (after) {
        query.bindValue(QStringLiteral(":afterInstant"), previous[ViewInstant].toLongLong());
        query.bindValue(QStringLiteral(":afterId"), previous[ViewId].toLongLong());
    } else {
        query.bindValue(QStringLiteral(":offset"), offset);
    }
    if (!query.exec())
        return Fail(query.lastError());
    while (query.next()) {
        QVariantList row;
        row.reserve(ViewColumnCount);
        for (int column = 0; column < ViewColumnCount; ++column)
            row.append(query.value(column));
        rows.append(std::move(row));
    }
    // next() also returns false when fetching fails partway, and lastError tells that case from
    // the end of the rows.
    return !query.lastError().isValid() || Fail(query.lastError());
}

namespace {

// " WHERE " or " AND " after `where`, for one more term.
QString AndAfter(const QString &where)
{
    return where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
}

TrendPoint PointAt(const QSqlQuery &query, int column)
{
    // A NULL number, which TrendNumber gives for a NaN, becomes a quiet NaN so that the point
    // keeps its place in time.
    const QVariant value = query.value(column + 1);
    return {query.value(column).toLongLong(),
            value.isNull() ? std::numeric_limits<double>::quiet_NaN() : value.toDouble()};
}

} // namespace

bool SqlReading::Trend(const Filter &filter, std::vector<TrendPoint> &points)
{
    // Cleared first and again on any error, so a caller never keeps a partial trend.
    points.clear();
    if (!error_.isEmpty())
        return false;
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    const QString where = Where(filter, dialect_);
    // Appending AndAfter(where) lets the outcome term either join existing terms or open the
    // WHERE, giving " WHERE point = :point AND outcome = 'result'" or " WHERE outcome = 'result'".
    query.prepare(QStringLiteral("SELECT instant, %1 FROM entry%2%3outcome = 'result' "
                                 "ORDER BY instant, id")
                      .arg(TrendNumber(), where, AndAfter(where)));
    Bind(query, filter);
    bool done = query.exec();
    while (done && query.next())
        points.push_back(PointAt(query, 0));
    const QSqlError error = query.lastError();
    if (!error.isValid())
        return true;
    points.clear();
    return Fail(error);
}

bool SqlReading::Trend(const Filter &filter, int columns, ReducedTrend &trend)
{
    trend = {};
    if (!error_.isEmpty())
        return false;
    const QString where = Where(filter, dialect_) + AndAfter(Where(filter, dialect_)) +
                          QStringLiteral("outcome = 'result'");
    // The period: the filter's, its open ends closed by the first and last result.
    QSqlQuery bounds(db_);
    bounds.prepare(QStringLiteral("SELECT min(instant), max(instant) FROM entry%1").arg(where));
    Bind(bounds, filter);
    if (!bounds.exec() || !bounds.next())
        return Fail(bounds.lastError());
    // With no result rows min is NULL, and the period comes from the filter alone: an open start
    // becomes 0, and an open end becomes from - 1, an empty period, so that a start of 5000 gives
    // an end of 4999.
    if (bounds.value(0).isNull()) {
        trend.from = filter.from.isValid() ? filter.from.toMSecsSinceEpoch() : 0;
        trend.to = filter.to.isValid() ? filter.to.toMSecsSinceEpoch() - 1 : trend.from - 1;
        return true;
    }
    trend.from = filter.from.isValid() ? filter.from.toMSecsSinceEpoch() : bounds.value(0).toLongLong();
    // The filter's end is exclusive, so the period's inclusive end is one millisecond earlier: an
    // end of 10000 gives 9999.
    trend.to = filter.to.isValid() ? filter.to.toMSecsSinceEpoch() - 1 : bounds.value(1).toLongLong();
    bounds.finish();
    // Zero columns or an empty period succeeds with no points.
    if (columns < 1 || trend.from > trend.to)
        return true;

    // SQL's column of an instant is Reduce's, in integers: (instant - from) * columns / span,
    // which stays exact while the product fits 64 bits (a period of 70 years on 4,000 columns
    // does). A longer one is reduced here from every point, as before; so is one a server could
    // not carry in doubles (beyond 2^53 ms, some 285,000 years from 1970).
    const qint64 width = trend.to - trend.from;
    constexpr qint64 kExactDouble = qint64(1) << 53;
    // This bounds width * columns below the 64-bit maximum, about 2.3e15 ms for 4,000 columns. The
    // server case also falls back when either end lies at or beyond 2^53 in magnitude.
    if (width >= std::numeric_limits<qint64>::max() / columns ||
        (dialect_ == Dialect::Server &&
         (trend.from <= -kExactDouble || trend.to >= kExactDouble))) {
        std::vector<TrendPoint> every;
        if (!Trend(filter, every))
            return false;
        const QList<TrendPoint> kept = Reduce(every, trend.from, trend.to, columns);
        trend.points.assign(kept.begin(), kept.end());
        return true;
    }

    // On a server a sort or hash of a quarter of a million rows spills to disk at the default
    // work_mem; the transaction keeps the larger one to this read.
    QSqlDatabase db = db_;
    const bool server = dialect_ == Dialect::Server;
    if (server && !db.transaction())
        return Fail(db.lastError());
    QSqlQuery query(db_);
    // SET LOCAL lasts only until the transaction ends, and if it fails the transaction is rolled
    // back before the error is reported.
    if (server && !query.exec(QStringLiteral("SET LOCAL work_mem = '64MB'"))) {
        const QSqlError error = query.lastError();
        db.rollback();
        return Fail(error);
    }
    query.setForwardOnly(true);
    query.prepare(ReducedTrendSql(where));
    Bind(query, filter);
    // The same start is bound under two placeholder names. :span is width + 1 because both ends
    // are inclusive: from 0 to 999 gives a span of 1000, so instant 999 on 4 columns lands in
    // column 999 * 4 / 1000 = 3.
    query.bindValue(QStringLiteral(":periodFrom"), trend.from);
    query.bindValue(QStringLiteral(":columnsFrom"), trend.from);
    query.bindValue(QStringLiteral(":periodTo"), trend.to);
    query.bindValue(QStringLiteral(":columns"), qint64(columns));
    query.bindValue(QStringLiteral(":span"), width + 1);
    bool done = query.exec();
    while (done && query.next())
        trend.points.push_back(PointAt(query, 0));
    const QSqlError error = query.lastError();
    done = done && !error.isValid();
    // The result set is finished before the commit so that none stays open on the transaction.
    query.finish();
    if (server)
        done = db.commit() && done;
    if (!done) {
        trend.points.clear();
        if (server)
            db.rollback();
        // A query error is reported in preference to the connection's error from the commit.
        return Fail(error.isValid() ? error : db.lastError());
    }
    return true;
}

qint64 SqlReading::Count(const Filter &filter)
{
    // -1 marks failure, which is distinct from a real count of 0.
    if (!error_.isEmpty())
        return -1;
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("SELECT count(*) FROM entry%1").arg(Where(filter, dialect_)));
    Bind(query, filter);
    if (!query.exec() || !query.next()) {
        Fail(query.lastError());
        return -1;
    }
    return query.value(0).toLongLong();
}

} // namespace journal::detail
