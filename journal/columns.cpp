/*
 * Holds one table of the journal's columns and derives from it everything that names them. From it
 * come the INSERT and SELECT texts, the binding of an Entry or Input to a prepared insert, the
 * reading of one back from a query row, and the CSV header, row layout and per-column SQL
 * expressions. The order of kColumns is the shared contract. SelectList, SelectCount and ReadRow
 * walk the same Readable columns in the same order, and InsertSql and Bind skip the same Unbound
 * ones, so the text and the values always agree. Bound and Read convert each member's C++ type to
 * and from its stored form by visiting the member pointer. The CSV helpers are built once into
 * function-local statics.
 */
#include "journal/columns.h"

#include "calculations/calculation.h"
#include "journal/extended_bytes.h"
#include "journal/history.h"
#include "journal/norms.h"

#include <QSqlQuery>
#include <QVariant>

namespace journal {

namespace {

using E = Entry;
using I = Input;
// These aliases and the enum using-declarations keep each row of the table below on one line.
constexpr Table kE = Table::Entry;
constexpr Table kI = Table::Input;
using enum Kind;
using enum Binding;

// The export's order: the entry's own columns around its inputs, as the CSV has them.
// clang-format off
constexpr Column kColumns[] = {
    // table, name, kind, type in a file and on a server, member, binding, queue tag, CSV heading
    {kE, "id",                    Id,       "INTEGER", "bigint",  {},                  Plain,      0,  "id"},
    {kE, "instant",               Instant,  "INTEGER", "bigint",  &E::instant,         Plain,      4,  "time"},
    {kE, "calculator",            Text,     "TEXT",    "text",    &E::calculator,      Plain,      5,  "calculator"},

    {kI, "entry_id",              Parent,   "INTEGER", "bigint",  {},                  Plain,      0,  {}},
    {kI, "position",              Position, "INTEGER", "integer", {},                  Plain,      0,  {}},
    {kI, "field",                 Text,     "TEXT",    "text",    &I::field,           Plain,      1,  {}},
    {kI, "value_decimal",         Decimal,  "TEXT",    "text",    &I::value,           Plain,      0,  "%1"},
    {kI, "caption",               Text,     "TEXT",    "text",    &I::caption,         Blank,      2,  "%1_caption"},
    {kI, "value",                 Value,    "BLOB",    "bytea",   &I::value,           Plain,      3,  {}},

    {kE, "result_text",           Text,     "TEXT",    "text",    &E::resultText,      WithResult, 7,  "result"},
    {kE, "result_value",          Value,    "BLOB",    "bytea",   &E::resultValue,     Plain,      8,  {}},
    {kE, "result_decimal",        Decimal,  "TEXT",    "text",    &E::resultValue,     Plain,      0,  "result_exact"},
    {kE, "unit",                  Text,     "TEXT",    "text",    &E::unit,            Plain,      9,  "unit"},
    {kE, "chloride_notices",      Whole,    "INTEGER", "integer", &E::chlorideNotices, Plain,      10, "notices"},
    {kE, "chloride_left",         Value,    "BLOB",    "bytea",   &E::chlorideLeftPpb, Plain,      11, {}},
    {kE, "chloride_left_decimal", Decimal,  "TEXT",    "text",    &E::chlorideLeftPpb, Plain,      0,  "chloride_left"},
    {kE, "stop",                  Text,     "TEXT",    "text",    &E::stop,            Blank,      12, "stop"},
    {kE, "steps",                 Whole,    "INTEGER", "bigint",  &E::steps,           Plain,      13, "steps"},
    {kE, "outcome",               Text,     "TEXT",    "text",    &E::outcome,         Plain,      14, "outcome"},
    {kE, "message",               Text,     "TEXT",    "text",    &E::message,         Blank,      15, "message"},
    {kE, "note",                  Text,     "TEXT",    "text",    &E::note,            Blank,      17, "note"},
    {kE, "program_version",       Text,     "TEXT",    "text",    &E::programVersion,  Blank,      16, "program_version"},
    {kE, "uid",                   Text,     "TEXT",    "uuid",    &E::uid,             Plain,      1,  "uid"},
    {kE, "host",                  Text,     "TEXT",    "text",    &E::host,            Blank,      2,  "host"},
    {kE, "user_name",             Text,     "TEXT",    "text",    &E::user,            Blank,      3,  "user"},
    // The trend's number of a result, kept by a server so a chart's read turns no text into one.
    {kE, "result_number",         Derived,  nullptr,   "double precision", {},         Plain,      0,  {}},
    // The sampling point and the judgement the store made when it wrote the entry (norms.h).
    {kE, "point",                 Text,     "TEXT",    "text",    &E::point,           Blank,      18, "point"},
    {kE, "point_name",            Lookup,   nullptr,   nullptr,   {},                  Plain,      0,  "point_name"},
    {kE, "level",                 Level,    "INTEGER", "integer", &E::level,           Plain,      0,  "level"},
    {kE, "result_level",          Level,    "INTEGER", "integer", &E::resultLevel,     Plain,      0,  {}},
    {kE, "limits_version",        Version,  "INTEGER", "bigint",  &E::limitsVersion,   Plain,      0,  "limits_version"},
    {kI, "level",                 Level,    "INTEGER", "integer", &I::level,           Plain,      0,  {}},
    // The journal's own attribution, filled by the store (a server's trigger), and the signatures.
    {kE, "recorded_by",           Recorder, "TEXT",    "text",    &E::recordedBy,      Plain,      0,  "recorded_by"},
    {kE, "received_at",           Received, "INTEGER", "bigint",  &E::receivedAt,      Plain,      0,  "received_at"},
    {kE, "signatures",            Signed,   nullptr,   nullptr,   {},                  Plain,      0,  "signatures"},
};
// clang-format on

bool Readable(const Column &column)
{
    // Only kinds that fill a member are read back. Id, parent and position are keys, and a Decimal
    // repeats its Value column. Derived, lookup and signed columns never go into an Entry.
    return column.kind != Kind::Id && column.kind != Kind::Parent &&
           column.kind != Kind::Position && column.kind != Kind::Decimal &&
           column.kind != Kind::Derived && column.kind != Kind::Lookup &&
           column.kind != Kind::Signed;
}

// Never in an INSERT: made by the database, or not in the table at all.
bool Unbound(const Column &column)
{
    // Parent and Position are still bound, but Bind takes them from its own arguments rather than
    // from a member.
    return column.kind == Kind::Id || column.kind == Kind::Derived || column.kind == Kind::Lookup ||
           column.kind == Kind::Signed;
}

// NULLs carrying the text and bytes types, unlike the untyped QVariant() that a monostate member
// gives.
const QVariant kNullText = QVariant(QMetaType::fromType<QString>());
const QVariant kNullBytes = QVariant(QMetaType::fromType<QByteArray>());

QVariant BoundText(const Column &column, const QString &text)
{
    // Blank and WithResult turn a null QString into '' for NOT NULL columns, while Plain keeps it
    // null so it binds NULL. An empty but non-null QString is bound as it is under every binding.
    return column.binding != Binding::Plain && text.isNull() ? QVariant(QStringLiteral(""))
                                                             : QVariant(text);
}

// What `column` binds for `entry` (or `input`): Qt binds a null QString as NULL.
QVariant Bound(const Column &column, const Entry *entry, const Input *input)
{
    // Checked before any member is read: result_text is NULL on any entry whose outcome is not
    // "result". It dereferences entry, so a WithResult column must belong to the entry table.
    if (column.binding == Binding::WithResult && entry->outcome != u"result")
        return kNullText;
    if (column.kind == Kind::Level) {
        // Level is the one kind in both tables, so the member pointer's type is picked by whether
        // an entry or an input was given.
        const int level = entry ? entry->*std::get<int Entry::*>(column.member)
                                : input->*std::get<int Input::*>(column.member);
        // Any level below kNormal binds as a typed NULL; Read turns a NULL back into kNotJudged.
        return level < kNormal ? QVariant(QMetaType::fromType<int>()) : QVariant(level);
    }
    if (column.kind == Kind::Version) {
        const qint64 version = entry->*std::get<qint64 Entry::*>(column.member);
        // A version of 0 or less means none and binds as NULL; Read gives 0 back for NULL.
        return version <= 0 ? QVariant(QMetaType::fromType<qint64>()) : QVariant(version);
    }
    if (column.kind == Kind::Received) {
        const QDateTime &at = entry->*std::get<QDateTime Entry::*>(column.member);
        // An invalid QDateTime binds as NULL; otherwise its UTC milliseconds since 1970.
        return at.isValid() ? QVariant(at.toMSecsSinceEpoch())
                            : QVariant(QMetaType::fromType<qint64>());
    }
    // A Value column and its Decimal twin share a member; for example, result_value and
    // result_decimal both use resultValue. The kind decides whether the bytes or the decimal text
    // is bound, and a missing value binds the matching typed NULL.
    const auto value = [&column](const std::optional<core::extended> &v) {
        if (column.kind == Kind::Decimal)
            return v ? QVariant(ExtendedDecimal(*v)) : kNullText;
        return v ? QVariant(ExtendedToBytes(*v)) : kNullBytes;
    };
    // Each member pointer type in Member has its own lambda. Monostate members are the unbound
    // kinds, which Bind skips, and Parent and Position, which Bind fills itself, so the empty
    // QVariant is not reached from Bind.
    return std::visit(
        Overloaded{
            [](std::monostate) { return QVariant(); },
            [&](QString Entry::*m) { return BoundText(column, entry->*m); },
            [&](QDateTime Entry::*m) { return QVariant((entry->*m).toMSecsSinceEpoch()); },
            [&](int Entry::*m) { return QVariant(entry->*m); },
            [&](qint64 Entry::*m) { return QVariant(entry->*m); },
            [&](std::optional<core::extended> Entry::*m) { return value(entry->*m); },
            [&](QString Input::*m) { return BoundText(column, input->*m); },
            [&](core::extended Input::*m) { return value(input->*m); },
            [&](int Input::*m) { return QVariant(input->*m); },
        },
        column.member);
}

// NULL gives none and leaves `whole` alone. Non-NULL bytes that ExtendedFromBytes rejects also
// give none, but they clear `whole`, the flag the caller keeps for the row.
std::optional<core::extended> StoredValue(const QVariant &stored, bool &whole)
{
    if (stored.isNull())
        return std::nullopt;
    std::optional<core::extended> value = ExtendedFromBytes(stored.toByteArray());
    // `whole` only ever goes from true to false here.
    whole = whole && value.has_value();
    return value;
}

// Reads `stored` into the member of `column`; false when a full value is not ten bytes long.
bool Read(const Column &column, const QVariant &stored, Entry *entry, Input *input)
{
    bool whole = true;
    if (column.kind == Kind::Level) {
        // NULL reads as kNotJudged, the counterpart of Bound's NULL for levels below kNormal.
        const int level = stored.isNull() ? kNotJudged : stored.toInt();
        if (entry)
            entry->*std::get<int Entry::*>(column.member) = level;
        else
            input->*std::get<int Input::*>(column.member) = level;
        return true;
    }
    if (column.kind == Kind::Version) {
        entry->*std::get<qint64 Entry::*>(column.member) = stored.isNull() ? 0 : stored.toLongLong();
        return true;
    }
    if (column.kind == Kind::Received) {
        // NULL reads as an invalid QDateTime; any number reads as a UTC time.
        entry->*std::get<QDateTime Entry::*>(column.member) =
            stored.isNull() ? QDateTime()
                            : QDateTime::fromMSecsSinceEpoch(stored.toLongLong(), Qt::UTC);
        return true;
    }
    std::visit(Overloaded{
                   [](std::monostate) {},
                   [&](QString Entry::*m) { entry->*m = stored.toString(); },
                   [&](QDateTime Entry::*m) {
                       // An Instant has no NULL case: a NULL's toLongLong is 0, which reads as the
                       // epoch.
                       entry->*m = QDateTime::fromMSecsSinceEpoch(stored.toLongLong(), Qt::UTC);
                   },
                   [&](int Entry::*m) { entry->*m = stored.toInt(); },
                   [&](qint64 Entry::*m) { entry->*m = stored.toLongLong(); },
                   [&](std::optional<core::extended> Entry::*m) {
                       // For an entry's optional value, NULL is kept as none without clearing
                       // `whole`.
                       entry->*m = StoredValue(stored, whole);
                   },
                   [&](QString Input::*m) { input->*m = stored.toString(); },
                   [&](core::extended Input::*m) {
                       // An input's value is never NULL: a missing one is not whole either.
                       const std::optional<core::extended> value = StoredValue(stored, whole);
                       // Catches the NULL that StoredValue lets through, so a NULL input value
                       // makes the row not whole; it is then read as 0.
                       whole = whole && value.has_value();
                       input->*m = value.value_or(0);
                   },
                   [&](int Input::*m) { input->*m = stored.toInt(); },
               },
               column.member);
    return whole;
}

// Walks kColumns with a running index from `first` that advances only on this table's Readable
// columns, the very list SelectList names. For example, with first = 1 the entry's instant is read
// from index 1, because id is not selected.
bool ReadRow(const QSqlQuery &row, int first, Table table, Entry *entry, Input *input)
{
    bool whole = true;
    int at = first;
    for (const Column &column : kColumns) {
        if (column.table == table && Readable(column))
            whole = Read(column, row.value(at++), entry, input) && whole;
    }
    return whole;
}

void Bind(QSqlQuery &query, Table table, const Entry *entry, const Input *input, qint64 entryId,
          qsizetype position)
{
    for (const Column &column : kColumns) {
        // The same filter InsertSql uses, so every placeholder it wrote gets a value.
        if (column.table != table || Unbound(column))
            continue;
        // The placeholder is the column's name after a colon, as InsertSql writes it.
        const QString placeholder = u':' + QLatin1StringView(column.name);
        if (column.kind == Kind::Parent)
            query.bindValue(placeholder, entryId);
        else if (column.kind == Kind::Position)
            query.bindValue(placeholder, qint64(position));
        else
            query.bindValue(placeholder, Bound(column, entry, input));
    }
}

} // namespace

std::span<const Column> Columns()
{
    // The span covers the whole static array in its declared order, which is the CSV's.
    return kColumns;
}

QList<const Column *> ColumnsOf(Table table)
{
    // The pointers point into the static kColumns array, so they stay valid for the program's
    // life.
    QList<const Column *> columns;
    for (const Column &column : kColumns) {
        if (column.table == table)
            columns << &column;
    }
    return columns;
}

QString TableName(Table table)
{
    // Any table other than Entry is entry_input; Table has only the two.
    return table == Table::Entry ? QStringLiteral("entry") : QStringLiteral("entry_input");
}

// For Table::Input this gives INSERT INTO entry_input (entry_id, position, field, value_decimal,
// caption, value, level) VALUES (:entry_id, ..., :level).
QString InsertSql(Table table, const QString &into)
{
    QStringList names, placeholders;
    for (const Column *column : ColumnsOf(table)) {
        if (Unbound(*column))
            continue;
        names << QLatin1StringView(column->name);
        placeholders << u':' + QLatin1StringView(column->name);
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(into.isEmpty() ? TableName(table) : into, names.join(QStringLiteral(", ")),
             placeholders.join(QStringLiteral(", ")));
}

// Only Readable columns, in table order; for the input table these are field, caption, value and
// level.
QString SelectList(Table table, Dialect dialect, const QString &prefix)
{
    QStringList list;
    for (const Column *column : ColumnsOf(table)) {
        if (!Readable(*column))
            continue;
        const QString name = prefix + QLatin1StringView(column->name);
        // Only the server's uuid column (uid) is cast. Its alias is the bare name, so a prefix
        // never ends up in the result's column name.
        if (dialect == Dialect::Server && qstrcmp(column->serverType, "uuid") == 0)
            list << QStringLiteral("CAST(%1 AS text) AS %2")
                        .arg(name, QLatin1StringView(column->name));
        else
            list << name;
    }
    return list.join(QStringLiteral(", "));
}

int SelectCount(Table table)
{
    // Same Readable filter as SelectList; 4 for the input table.
    int count = 0;
    for (const Column *column : ColumnsOf(table))
        count += Readable(*column) ? 1 : 0;
    return count;
}

bool ReadEntry(const QSqlQuery &row, int first, Entry &entry)
{
    // With no Input given, every column read here belongs to the entry.
    return ReadRow(row, first, Table::Entry, &entry, nullptr);
}

bool ReadInput(const QSqlQuery &row, int first, Input &input)
{
    return ReadRow(row, first, Table::Input, nullptr, &input);
}

void BindEntry(QSqlQuery &query, const Entry &entry)
{
    Bind(query, Table::Entry, &entry, nullptr, 0, 0);
}

void BindInput(QSqlQuery &query, qint64 entryId, qsizetype position, const Input &input)
{
    Bind(query, Table::Input, nullptr, &input, entryId, position);
}

const QStringList &InputFields()
{
    // Built once, on first call. A field used by several calculators appears once, at the place of
    // the first calculator that names it.
    static const QStringList fields = [] {
        QStringList names;
        for (const calculations::CalculatorInfo &calculator : calculations::Calculators()) {
            for (const calculations::FieldRule &field : calculator.fields) {
                const QString name = QString::fromLatin1(field.name);
                if (!names.contains(name))
                    names << name;
            }
        }
        return names;
    }();
    return fields;
}

const QStringList &CsvHeader()
{
    // Input headings go in the table's place, field by field: for a field x come "x" and then
    // "x_caption" (value_decimal's and caption's headings), then the next field's pair.
    static const QStringList header = [] {
        QStringList headings;
        bool inputsDone = false;
        for (const Column &column : kColumns) {
            if (column.table == Table::Input) {
                // The inputs' level row, which sits among the entry's rows further down, is
                // skipped here, so the inputs appear only once.
                if (inputsDone)
                    continue;
                inputsDone = true;
                for (const QString &field : InputFields()) {
                    for (const Column *input : ColumnsOf(Table::Input)) {
                        if (input->csv)
                            headings << QString::fromLatin1(input->csv).arg(field);
                    }
                }
                continue;
            }
            if (!column.csv)
                continue;
            headings << QString::fromLatin1(column.csv);
            // The instant gives a second heading, "time" followed by "time_utc".
            if (column.kind == Kind::Instant)
                headings << QString::fromLatin1(column.csv) + QStringLiteral("_utc");
        }
        return headings;
    }();
    return header;
}

const CsvRow &CsvRowLayout()
{
    // Only entry columns with a heading are listed, in table order. `inputs` is the count reached
    // when the first input row comes: 3 here (id, time, calculator), so the inputs go in before
    // result_text.
    static const CsvRow row = [] {
        CsvRow layout;
        for (const Column &column : kColumns) {
            if (column.table == Table::Input) {
                // Only the first input row sets it; the inputs' later level row leaves it as it
                // is.
                if (layout.inputs < 0)
                    layout.inputs = int(layout.columns.size());
                continue;
            }
            if (!column.csv)
                continue;
            // The row has one instant's two times: StoredEntry::instant.
            if (column.kind == Kind::Instant)
                layout.instant = int(layout.columns.size());
            // The instant counts as one place here, at index 1, even though it is written as two
            // times.
            layout.columns << &column;
        }
        return layout;
    }();
    return row;
}

QString CsvTerm(const Column &column, const QString &entry, Dialect dialect)
{
    // Every term is qualified by `entry`, the alias the caller's query gives the entry row.
    const QString name = entry + u'.' + QLatin1StringView(column.name);
    // A server's uuid as its text: a driver may hand it over braced. A file's text is kept.
    if (qstrcmp(column.serverType, "uuid") == 0)
        return QStringLiteral("CAST(%1 AS text)").arg(name);
    if (column.kind == Kind::Level) {
        QString cases;
        for (int level = kNormal; level <= kHighestLevel; ++level)
            cases += QStringLiteral(" WHEN %1 THEN '%2'").arg(level).arg(LevelText(level));
        // Gives CASE e.level WHEN n THEN 'LevelText(n)' ... END for each n from kNormal to
        // kHighestLevel; a NULL or out-of-range level matches no branch and exports as NULL.
        return QStringLiteral("CASE %1%2 END").arg(name, cases);
    }
    // The one lookup: the point's name. A point is never deleted, so an entry's stays found.
    if (column.kind == Kind::Lookup)
        return QStringLiteral("(SELECT s.name FROM sampling_point AS s WHERE s.code = %1.point)")
            .arg(entry);
    // A NULL recorder exports as kBeforeAttribution; %1 appears twice and .arg fills both places.
    if (column.kind == Kind::Recorder)
        return QStringLiteral("CASE WHEN %1 IS NULL THEN '%2' ELSE %1 END")
            .arg(name, QLatin1StringView(kBeforeAttribution));
    // As UtcText writes it. The server's from whole milliseconds, never through a float.
    if (column.kind == Kind::Received)
        return dialect == Dialect::File
                   ? QStringLiteral("strftime('%Y-%m-%dT%H:%M:%fZ', %1 / 1000.0, 'unixepoch')")
                         .arg(name)
                   : QStringLiteral("to_char(timestamp 'epoch' + %1 * interval '1 millisecond', "
                                    "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')")
                         .arg(name);
    // Signatures come from entry_view, matched on the entry's id by one subquery per row.
    if (column.kind == Kind::Signed)
        return QStringLiteral("(SELECT v.signatures FROM entry_view AS v WHERE v.id = %1.id)")
            .arg(entry);
    // A note changed after the entry was signed says so wherever it shows, as the window does.
    if (const auto *text = std::get_if<QString Entry::*>(&column.member);
        text && *text == &Entry::note)
        return QStringLiteral("CASE WHEN EXISTS (SELECT 1 FROM audit AS n WHERE n.entry_id = %1.id "
                              "AND n.what = 'note' AND n.id > (SELECT min(s.id) FROM audit AS s "
                              "WHERE s.entry_id = %1.id AND s.what = 'signature')) "
                              "THEN '[%2] ' || %3 ELSE %3 END")
            .arg(entry, QLatin1StringView(kAmendedAfterApproval), name);
    // Every other column exports its stored value as it is, with decimals as their text.
    return name;
}

// Each term is aliased by its column name, in CsvRowLayout's order, so the select's columns line
// up with the layout's indexes.
QString CsvSelectList(Dialect dialect, const QString &entry)
{
    QStringList list;
    for (const Column *column : CsvRowLayout().columns)
        list << QStringLiteral("%1 AS %2").arg(CsvTerm(*column, entry, dialect),
                                               QLatin1StringView(column->name));
    return list.join(QStringLiteral(", "));
}

bool JudgedByStore(const Column &column)
{
    // Level and Version are the store's judgement, set when it writes the entry.
    return column.kind == Kind::Level || column.kind == Kind::Version;
}

bool FilledByStore(const Column &column)
{
    // Adds the recorder and the received time to the judged columns: every column the store itself
    // fills.
    return JudgedByStore(column) || column.kind == Kind::Recorder ||
           column.kind == Kind::Received;
}

} // namespace journal
