#include "journal/file/reading.h"

#include "journal/file/schema.h"
#include "journal/journal.h"
#include "journal/reading.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace journal::detail {

namespace {

constexpr Dialect kFile = Dialect::File;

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
    "point",
    "level",
    "recorded_by",
    "received_at",
    "signatures",
    "amended",
};
static_assert(std::size(kSortTerms) == ViewColumnCount);

QString Direction(Qt::SortOrder order)
{
    return order == Qt::AscendingOrder ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
}

// The sort's first term and its direction, or nothing for the time alone.
QString FirstTerm(int sortColumn, Qt::SortOrder order)
{
    const QString term = QString::fromLatin1(kSortTerms[sortColumn]);
    return term == u"instant" ? QString() : term + Direction(order) + QStringLiteral(", ");
}

// The two walks Each and EachStored take side by side, in one order: the entries `filter`
// selects (their id first), and their inputs (their entry's id first).
QString EntriesInOrder(const QString &columns, const Filter &filter)
{
    return QStringLiteral("SELECT id, %1 FROM entry%2 ORDER BY instant, id")
        .arg(columns, Where(filter, kFile));
}

QString InputsInOrder(const QString &columns, const Filter &filter)
{
    return QStringLiteral("SELECT i.entry_id, %1 "
                          "FROM (SELECT id, instant FROM entry%2) AS e "
                          "JOIN entry_input AS i ON i.entry_id = e.id "
                          "ORDER BY e.instant, e.id, i.position")
        .arg(columns, Where(filter, kFile));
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
                                 utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    };
    const auto number = [statement](const char *name, qint64 value) {
        return sqlite3_bind_int64(statement, sqlite3_bind_parameter_index(statement, name),
                                  value) == SQLITE_OK;
    };
    return (filter.calculator.isEmpty() || text(":calculator", filter.calculator)) &&
           (!filter.from.isValid() || number(":from", filter.from.toMSecsSinceEpoch())) &&
           (!filter.to.isValid() || number(":to", filter.to.toMSecsSinceEpoch())) &&
           (filter.noteText.isEmpty() || text(":note", NoteLike(filter))) &&
           (filter.point.isEmpty() || text(":point", filter.point)) &&
           (filter.minLevel <= kNotJudged || number(":minLevel", filter.minLevel));
}

std::string_view Text(sqlite3_stmt *row, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(row, column));
    return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(row, column)))
                : std::string_view();
}

class FileReading final : public SqlReading
{
public:
    explicit FileReading(const QString &path);

    bool Each(const Filter &filter,
              const std::function<bool(const Entry &entry, qint64 id)> &visit) override;
    bool EachStored(const Filter &filter,
                    const std::function<bool(const StoredEntry &entry)> &visit) override;
    bool Fail(const QSqlError &error) override;

private:
    QString ListingSql(const Filter &filter, int sortColumn, Qt::SortOrder order) const override;
    QString PageSql(const Filter &filter, int sortColumn, Qt::SortOrder order,
                    bool after) const override;
    bool Continues(int sortColumn) const override;
    QString TrendNumber() const override;
    QString ReducedTrendSql(const QString &where) const override;
    bool Failed(const QString &why);
};

} // namespace

FileReading::FileReading(const QString &path) : SqlReading(kFile, path)
{
    if (!QFileInfo::exists(path)) {
        error_ = QStringLiteral("There is no journal at %1.").arg(path);
        return;
    }
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db_.setDatabaseName(path);
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeout.count()));
    QSqlQuery query(db_);
    QSqlError error;
    if (!db_.open())
        error = db_.lastError();
    else if (!query.exec(QStringLiteral("PRAGMA query_only = ON")))
        error = query.lastError();
    if (error.isValid()) {
        error_ = QStringLiteral("The journal %1 cannot be read: %2").arg(path, error.text());
        return;
    }
    SetCut([handle = Handle(db_)] {
        if (handle)
            sqlite3_interrupt(handle);
    });
    const int version = SchemaVersion(db_, error);
    if (version != kSchemaVersion)
        error_ = version < 0
                     ? QStringLiteral("The journal %1 cannot be read: %2").arg(path, error.text())
                     : QStringLiteral("The journal %1 has layout %2; this program reads "
                                      "layout %3.")
                           .arg(path)
                           .arg(version)
                           .arg(kSchemaVersion);
}

bool FileReading::Failed(const QString &why)
{
    error_ = QStringLiteral("The journal %1 cannot be read: %2").arg(path_, why);
    return false;
}

bool FileReading::Fail(const QSqlError &error)
{
    return Failed(error.text());
}

QString FileReading::ListingSql(const Filter &filter, int sortColumn, Qt::SortOrder order) const
{
    const QString direction = Direction(order);
    const QString first = FirstTerm(sortColumn, order);
    if (first.isEmpty() && filter.noteText.isEmpty()) {
        // The index gives this order: rows come as the view scrolls, none computed before.
        return QStringLiteral("SELECT * FROM entry_view%1 ORDER BY instant%2, id%2")
            .arg(Where(filter, kFile), direction);
    }
    // Only the ids are sorted; each listed row's columns (its inputs above all) are made when
    // the view fetches it. LIMIT -1 keeps SQLite from dropping the inner ORDER BY, and CROSS
    // JOIN keeps the sorted ids the outer loop, so their order is the listing's.
    return QStringLiteral("SELECT v.* FROM (SELECT id FROM entry_view%1 ORDER BY %2instant%3, "
                          "id%3 LIMIT -1) AS s CROSS JOIN entry_view AS v ON v.id = s.id")
        .arg(Where(filter, kFile), first, direction);
}

QString FileReading::PageSql(const Filter &filter, int sortColumn, Qt::SortOrder order, bool) const
{
    return QStringLiteral("SELECT * FROM entry_view%1 ORDER BY %2instant%3, id%3")
        .arg(Where(filter, kFile), FirstTerm(sortColumn, order), Direction(order));
}

bool FileReading::Continues(int) const
{
    return false; // SQLite's OFFSET walks the index, not the rows
}

QString FileReading::TrendNumber() const
{
    // CAST reads the leading number of the text as the box showed it (one beyond double's range
    // as an infinity); the stored decimal says whether there is a finite one ("inf" and "nan"
    // have no digit). SQLite has no NaN: NULL stands for it.
    return QStringLiteral("CASE WHEN result_decimal GLOB '*[0-9]*' THEN CAST(result_text AS REAL) "
                          "WHEN result_decimal = 'inf' THEN 9e999 "
                          "WHEN result_decimal = '-inf' THEN -9e999 END");
}

QString FileReading::ReducedTrendSql(const QString &where) const
{
    // Each row ranked four ways in its column; a NaN (NULL) ranks after every number in the
    // lowest and highest, and is then left out.
    return QStringLiteral(
               "SELECT instant, v FROM (SELECT instant, id, v, "
               "row_number() OVER (PARTITION BY c ORDER BY instant, id) AS f, "
               "row_number() OVER (PARTITION BY c ORDER BY instant DESC, id DESC) AS l, "
               "row_number() OVER (PARTITION BY c ORDER BY v IS NULL, v, instant, id) AS lo, "
               "row_number() OVER (PARTITION BY c ORDER BY v IS NULL, v DESC, instant, id) AS hi "
               "FROM (SELECT instant, id, %1 AS v, (instant - :columnsFrom) * :columns / :span AS c "
               "FROM entry%2 AND instant >= :periodFrom AND instant <= :periodTo)) "
               "WHERE f = 1 OR l = 1 OR ((lo = 1 OR hi = 1) AND v IS NOT NULL) "
               "ORDER BY instant, id")
        .arg(TrendNumber(), where);
}

bool FileReading::Each(const Filter &filter,
                       const std::function<bool(const Entry &entry, qint64 id)> &visit)
{
    if (!error_.isEmpty())
        return false;
    // Two queries walk the same order side by side, so each entry row is read once rather than
    // once per input; the transaction gives both the same snapshot.
    QSqlDatabase db = db_;
    if (!db.transaction())
        return Failed(db.lastError().text());
    bool done = true;
    {
        QSqlQuery entries(db_);
        entries.setForwardOnly(true);
        entries.prepare(EntriesInOrder(SelectList(Table::Entry, kFile), filter));
        Bind(entries, filter);
        QSqlQuery inputs(db_);
        inputs.setForwardOnly(true);
        inputs.prepare(
            InputsInOrder(SelectList(Table::Input, kFile, QStringLiteral("i.")), filter));
        Bind(inputs, filter);
        if (!entries.exec())
            done = Failed(entries.lastError().text());
        else if (!inputs.exec())
            done = Failed(inputs.lastError().text());
        bool inputAhead = done && inputs.next();
        bool more = done;
        while (more && entries.next()) {
            const qint64 id = entries.value(0).toLongLong();
            Entry entry;
            bool whole = ReadEntry(entries, 1, entry);
            for (; inputAhead && inputs.value(0).toLongLong() == id; inputAhead = inputs.next()) {
                Input input;
                whole = ReadInput(inputs, 1, input) && whole;
                entry.inputs.append(std::move(input));
            }
            if (!whole) {
                done = Failed(
                    QStringLiteral("a stored value of entry %1 is not ten bytes long").arg(id));
                break;
            }
            more = visit(entry, id);
        }
        if (more && entries.lastError().isValid())
            done = Failed(entries.lastError().text());
        else if (more && inputs.lastError().isValid())
            done = Failed(inputs.lastError().text());
    }
    db.rollback(); // it only read
    return done;
}

bool FileReading::EachStored(const Filter &filter,
                             const std::function<bool(const StoredEntry &entry)> &visit)
{
    if (!error_.isEmpty())
        return false;
    sqlite3 *db = Handle(db_);
    const auto failed = [this, db](const QString &why) {
        return Failed(why.isEmpty() && db ? QString::fromUtf8(sqlite3_errmsg(db)) : why);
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
        // The entry's id comes twice: once to match its inputs, once as its text.
        const Statement entries = prepare(EntriesInOrder(CsvSelectList(kFile, QStringLiteral("entry")), filter));
        const Statement inputs =
            prepare(InputsInOrder(StoredInputList(QStringLiteral("i.")), filter));
        if (!entries || !inputs)
            done = failed({});
        int inputStep = done ? sqlite3_step(inputs.get()) : SQLITE_DONE;
        int entryStep = SQLITE_DONE;
        const CsvRow &csv = CsvRowLayout();
        std::vector<std::string_view> texts(csv.columns.size());
        StoredEntry entry;
        entry.texts = texts;
        // The inputs' texts are kept here: stepping to the next input row frees SQLite's.
        std::string kept[std::size(entry.inputs)][3];
        while (done && (entryStep = sqlite3_step(entries.get())) == SQLITE_ROW) {
            sqlite3_stmt *row = entries.get();
            const qint64 id = sqlite3_column_int64(row, 0);
            for (int column = 0; column < int(texts.size()); ++column) {
                if (column != csv.instant)
                    texts[column] = Text(row, column + 1);
            }
            entry.instant = sqlite3_column_int64(row, csv.instant + 1);
            entry.inputCount = 0;
            for (; inputStep == SQLITE_ROW && sqlite3_column_int64(inputs.get(), 0) == id;
                 inputStep = sqlite3_step(inputs.get())) {
                if (entry.inputCount == int(std::size(entry.inputs))) {
                    done = failed(QStringLiteral("entry %1 has more inputs than a calculator "
                                                 "has fields")
                                      .arg(id));
                    break;
                }
                std::string(&held)[3] = kept[entry.inputCount];
                for (int column = 0; column < 3; ++column)
                    held[column].assign(Text(inputs.get(), column + 1));
                entry.inputs[entry.inputCount++] = {held[0], held[1], held[2]};
            }
            if (done && !visit(entry)) {
                entryStep = SQLITE_DONE;
                break;
            }
        }
        if (done &&
            (entryStep != SQLITE_DONE || (inputStep != SQLITE_DONE && inputStep != SQLITE_ROW)))
            done = failed({});
    }
    connection.rollback(); // it only read
    return done;
}

std::unique_ptr<ReadStore> FileToRead(const QString &path)
{
    return std::make_unique<FileReading>(path);
}

} // namespace journal::detail
