#pragma once

#include "core/extended.h"
#include "journal/entry.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <variant>

class QSqlQuery;

// The journal's columns, named once: one row per column of the tables `entry` and `entry_input`,
// with its SQL type in each dialect, how an Entry binds to it and reads back from it, its tag in
// the queue's row and its CSV heading. Inserts, selects, the queue's row and the CSV header are
// made from this table; the migration steps that created the columns stay as they were written
// (file/schema.cpp, server/schema.cpp), and a test holds the migrated layouts to this table. A new
// column is a row at the end of the table (the CSV only grows at the end) and a migration step
// for each dialect. Internal to the journal library (and its tests), apart from what export.h
// offers.
namespace journal {

enum class Dialect
{
    File,   // SQLite
    Server, // PostgreSQL
};

enum class Table
{
    Entry, // entry: one row per Run
    Input, // entry_input: one row per committed input, keyed by its entry and its place
};

enum class Kind
{
    Id,       // the entry's id, made by the database: never bound
    Parent,   // an input's entry_id
    Position, // an input's place among its entry's inputs, from 0
    Text,     // a QString member; see Column::binding
    Instant,  // a QDateTime member as UTC milliseconds since 1970
    Whole,    // an integer member
    Value,    // a full value's ten bytes (extended_bytes.h); NULL for none
    Decimal,  // the 21-digit decimal beside a Value column, for people and SQL; never read back
    Derived,  // made by the database from the entry's other columns: never bound, never read back
    Level,    // a judgement's level (norms.h), an int member: NULL for kNotJudged; exported as
              // LevelText
    Version,  // a limits' version, a qint64 member: NULL for 0 (none)
    Lookup,   // exported only, looked up from another table: never bound, read or stored in entry
    Recorder, // who the journal says recorded the entry, a QString member: NULL for none,
              // exported as kBeforeAttribution (history.h)
    Received, // when the journal received it, a QDateTime member as UTC milliseconds: NULL for
              // none; exported as one UTC time, empty for none
    Signed,   // exported only: the entry's signatures as entry_view gives them, empty for none
};

// Where a column's value lives in an Entry or an Input.
using Member = std::variant<std::monostate, QString Entry::*, QDateTime Entry::*, int Entry::*,
                            qint64 Entry::*, std::optional<core::extended> Entry::*,
                            QString Input::*, core::extended Input::*, int Input::*>;

// How a column's value binds.
enum class Binding
{
    Plain,      // as the member holds it: a null QString is NULL
    Blank,      // a null QString as '' (the column is NOT NULL)
    WithResult, // as Blank with a result; NULL unless the entry's outcome is "result"
};

// For std::visit over a Member: one lambda for each kind of member.
template <class... F> struct Overloaded : F...
{
    using F::operator()...;
};

struct Column
{
    Table table;
    const char *name; // also its placeholder, ":name"
    Kind kind;
    const char *fileType;   // as the file's layout declares it; nullptr when a file has none
    const char *serverType; // as PostgreSQL's catalogue names it
    Member member;
    Binding binding = Binding::Plain;
    // The field's tag in the queue's row (server/queue.cpp, format 2); 0 for none. A tag is never
    // reused, and 6 is the queue's own (an input's record).
    quint16 queueTag = 0;
    // The CSV heading, or nullptr when the export leaves the column out. An Instant gives two
    // columns, local time and UTC (heading + "_utc"); an input's heading holds "%1" for its field,
    // and the inputs' columns come once per field (InputFields()) in the table's place.
    const char *csv = nullptr;
};

// Every column of both tables, in the CSV's order.
std::span<const Column> Columns();

// The columns of `table`, in the table's order.
QList<const Column *> ColumnsOf(Table table);

// The SQL name of `table`: "entry" or "entry_input".
QString TableName(Table table);

// "INSERT INTO <table> (a, b, ...) VALUES (:a, :b, ...)" with every column the program gives
// (all but the entry's id), for both dialects; the caller appends what follows (ON CONFLICT ...).
// `into` names another table of the same columns.
QString InsertSql(Table table, const QString &into = {});

// The columns an Entry (or an Input) is read back from, in the order ReadEntry (ReadInput)
// takes them, as a select list: on a server the uid as text, never Qt's braced uuid. With
// `prefix` ("e."), each column is qualified. Neither the id nor the keys of an input are in it.
QString SelectList(Table table, Dialect dialect, const QString &prefix = {});
// How many columns SelectList(table, ...) names.
int SelectCount(Table table);

// The entry's values read from `row` at columns `first`... in SelectList's order into `entry`
// (its inputs untouched). False when a stored full value is not ten bytes long; the entry is
// then filled as far as it goes.
bool ReadEntry(const QSqlQuery &row, int first, Entry &entry);
bool ReadInput(const QSqlQuery &row, int first, Input &input);

// Binds each column of the entry (of the input of entry `entryId` at `position`) to its
// placeholder in a query InsertSql prepared.
void BindEntry(QSqlQuery &query, const Entry &entry);
void BindInput(QSqlQuery &query, qint64 entryId, qsizetype position, const Input &input);

// The input fields in the CSV's order: each calculator's fields (calculations::Calculators()),
// the first time one comes.
const QStringList &InputFields();

// The export's header, every column's heading in order.
const QStringList &CsvHeader();

// How the export writes an entry's row. `columns` are the entry's columns with a CSV heading, in
// the table's order: those of CsvSelectList and of StoredEntry::texts. The instant's place among
// them is written as its two times; the inputs' columns come in before the column at `inputs`
// (`columns.size()` for after the last).
struct CsvRow
{
    QList<const Column *> columns;
    int instant = -1;
    int inputs = -1;
};
const CsvRow &CsvRowLayout();

// CsvRowLayout's columns as a select list: the stored texts as they are (decimals, not bytes), a
// level as its LevelText, a lookup's value. `entry` names the entry table's row in the query
// ("e"); each dialect's words for the same texts, so that both exports write the same bytes.
QString CsvSelectList(Dialect dialect, const QString &entry = QStringLiteral("entry"));
// The expression CsvSelectList gives `column` of CsvRowLayout, without its alias.
QString CsvTerm(const Column &column, const QString &entry, Dialect dialect);

// Whether the store fills `column` itself when it writes the entry (the judgement): never in
// the queue's row.
bool JudgedByStore(const Column &column);
// JudgedByStore, or the journal's own attribution (who recorded it, when it was received):
// never in the queue's row either.
bool FilledByStore(const Column &column);

} // namespace journal
