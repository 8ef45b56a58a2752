#include "journal/server/copy_export.h"

#include "journal/columns.h"
#include "journal/reading.h"

#include <QByteArray>
#include <QStringList>
#include <array>
#include <charconv>
#include <memory>
#include <string>
#include <vector>
#include <libpq-fe.h>

namespace journal::detail {

namespace {

constexpr int kInputSlots = int(std::size(StoredEntry{}.inputs));

struct ClearResult
{
    void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ClearResult>;

// The filter's values reach the statement as settings local to the walk's transaction: COPY takes
// no parameters, and a setting is a value, never SQL.
constexpr const char *kBindFilter =
    "SELECT set_config('drumwater.calculator', $1, true), set_config('drumwater.from', $2, true), "
    "set_config('drumwater.to', $3, true), set_config('drumwater.note', $4, true)";

// The terms Terms() makes, reading the values bound above.
QStringList CopyTerms(const Filter &filter)
{
    QStringList terms;
    if (!filter.calculator.isEmpty())
        terms << QStringLiteral("e.calculator = current_setting('drumwater.calculator')");
    if (filter.from.isValid())
        terms << QStringLiteral(
            "e.instant >= CAST(current_setting('drumwater.from') AS bigint)");
    if (filter.to.isValid())
        terms << QStringLiteral("e.instant < CAST(current_setting('drumwater.to') AS bigint)");
    if (!filter.noteText.isEmpty())
        terms << QStringLiteral("e.note <> '' AND e.note ILIKE "
                                "current_setting('drumwater.note') ESCAPE '\\'");
    return terms;
}

// Each entry's export columns (CsvRowLayout's), then how many inputs it has and each input's
// field, caption and stored decimal in its place, NULLs after the last: an entry is one row.
QByteArray CopySql(const Filter &filter)
{
    QStringList list;
    for (const Column *column : CsvRowLayout().columns)
        list << QStringLiteral("e.") + QLatin1StringView(column->name);
    list << QStringLiteral("i.n");
    for (int slot = 1; slot <= kInputSlots; ++slot)
        list << QStringLiteral("i.f[%1], i.c[%1], i.d[%1]").arg(slot);
    const QStringList terms = CopyTerms(filter);
    return QStringLiteral(
               "COPY (SELECT %1 FROM entry AS e CROSS JOIN LATERAL (SELECT count(*) AS n, "
               "array_agg(field ORDER BY position) AS f, array_agg(caption ORDER BY position) "
               "AS c, array_agg(value_decimal ORDER BY position) AS d FROM entry_input WHERE "
               "entry_id = e.id) AS i%2 ORDER BY e.instant, e.id) TO STDOUT")
        .arg(list.join(QStringLiteral(", ")),
             terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(u" AND "))
        .toUtf8();
}

QSqlError ErrorOf(PGconn *connection, const PGresult *result)
{
    const char *code = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const QString text = QString::fromUtf8(primary ? primary : PQerrorMessage(connection));
    return QSqlError(text, text, QSqlError::StatementError,
                     code ? QString::fromLatin1(code) : QString());
}

// Runs `statement` (with `values` as $1...), which should end as `expected`; false with
// `failure` set otherwise.
bool Run(PGconn *connection, const char *statement, const std::vector<QByteArray> &values,
         ExecStatusType expected, CopyFailure &failure)
{
    std::vector<const char *> pointers;
    for (const QByteArray &value : values)
        pointers.push_back(value.constData());
    const Result result(PQexecParams(connection, statement, int(pointers.size()), nullptr,
                                     pointers.data(), nullptr, nullptr, 0));
    if (result && PQresultStatus(result.get()) == expected)
        return true;
    failure.error = ErrorOf(connection, result.get());
    return false;
}

// The last results of the statement in progress: the first failure among them, if any.
bool Finish(PGconn *connection, CopyFailure &failure)
{
    bool fine = true;
    while (Result result{PQgetResult(connection)}) {
        const ExecStatusType status = PQresultStatus(result.get());
        if (fine && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            failure.error = ErrorOf(connection, result.get());
            fine = false;
        }
        if (PQstatus(connection) == CONNECTION_BAD)
            break;
    }
    return fine;
}

// One row of COPY's text form split into its fields: a tab between them, "\N" for NULL (an
// empty text here, as a file's NULL is), backslash escapes for the backslash and the control
// characters. A field without a backslash stays where libpq put it; the others are unescaped
// into `scratch`, sized once for the row so that no view moves.
class RowFields
{
public:
    bool Split(const char *row, int size, std::size_t expected)
    {
        if (size > 0 && row[size - 1] == '\n')
            --size;
        fields_.clear();
        scratch_.resize(std::size_t(size));
        char *out = scratch_.data();
        const char *at = row;
        const char *const end = row + size;
        for (;;) {
            const char *stop = at;
            bool escaped = false;
            while (stop != end && *stop != '\t') {
                escaped = escaped || *stop == '\\';
                ++stop;
            }
            const std::string_view raw(at, std::size_t(stop - at));
            if (!escaped)
                fields_.push_back(raw);
            else if (raw == "\\N")
                fields_.push_back({});
            else
                fields_.push_back(Unescape(raw, out));
            if (stop == end)
                break;
            at = stop + 1;
        }
        return fields_.size() == expected;
    }

    std::string_view operator[](std::size_t i) const { return fields_[i]; }

private:
    static std::string_view Unescape(std::string_view raw, char *&out)
    {
        char *const begin = out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\\' || i + 1 == raw.size()) {
                *out++ = raw[i];
                continue;
            }
            const char c = raw[++i];
            switch (c) {
            case 'b': *out++ = '\b'; break;
            case 'f': *out++ = '\f'; break;
            case 'n': *out++ = '\n'; break;
            case 'r': *out++ = '\r'; break;
            case 't': *out++ = '\t'; break;
            case 'v': *out++ = '\v'; break;
            default:
                if (c >= '0' && c <= '7') {
                    int value = 0;
                    std::size_t digits = 0;
                    for (; digits < 3 && i < raw.size() && raw[i] >= '0' && raw[i] <= '7';
                         ++digits, ++i)
                        value = value * 8 + (raw[i] - '0');
                    --i;
                    *out++ = char(value);
                } else {
                    *out++ = c; // the backslash itself, or a character escaped needlessly
                }
            }
        }
        return {begin, std::size_t(out - begin)};
    }

    std::vector<std::string_view> fields_;
    std::string scratch_;
};

template <class Number> bool ParseNumber(std::string_view text, Number &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

bool CopyStored(PGconn *connection, const Filter &filter,
                const std::function<bool(const StoredEntry &entry)> &visit, CopyFailure &failure)
{
    failure = {};
    if (!connection || PQstatus(connection) != CONNECTION_OK) {
        failure.error = ErrorOf(connection, nullptr);
        return false;
    }
    const CsvRow &csv = CsvRowLayout();
    const std::size_t count = std::size_t(csv.columns.size());
    std::size_t idColumn = 0;
    while (idColumn < count && csv.columns[qsizetype(idColumn)]->kind != Kind::Id)
        ++idColumn;
    const std::size_t inputsAt = count + 1;
    const std::size_t expected = inputsAt + 3 * kInputSlots;

    if (!Run(connection, "BEGIN READ ONLY", {}, PGRES_COMMAND_OK, failure))
        return false;
    const std::vector<QByteArray> values = {
        filter.calculator.toUtf8(),
        filter.from.isValid() ? QByteArray::number(filter.from.toMSecsSinceEpoch()) : QByteArray(),
        filter.to.isValid() ? QByteArray::number(filter.to.toMSecsSinceEpoch()) : QByteArray(),
        filter.noteText.isEmpty() ? QByteArray() : NoteLike(filter).toUtf8(),
    };
    bool fine = Run(connection, kBindFilter, values, PGRES_TUPLES_OK, failure) &&
                Run(connection, CopySql(filter).constData(), {}, PGRES_COPY_OUT, failure);
    if (fine) {
        std::vector<std::string_view> texts(count);
        StoredEntry entry;
        entry.texts = texts;
        RowFields fields;
        bool stopped = false; // by `visit`, or at a row this program cannot read
        int size = 0;
        for (;;) {
            char *row = nullptr;
            size = PQgetCopyData(connection, &row, 0);
            if (size < 0)
                break;
            const std::unique_ptr<char, decltype(&PQfreemem)> held(row, &PQfreemem);
            if (stopped)
                continue; // what was on its way before the server stopped
            qint64 inputs = 0;
            const bool whole = fields.Split(row, size, expected) &&
                               ParseNumber(fields[count], inputs) &&
                               ParseNumber(fields[std::size_t(csv.instant)], entry.instant);
            if (!whole || inputs > kInputSlots) {
                failure.content = whole ? QStringLiteral("entry %1 has more inputs than a "
                                                         "calculator has fields")
                                              .arg(QString::fromUtf8(fields[idColumn]))
                                        : QStringLiteral("the server sent a row of another "
                                                         "layout");
                stopped = true;
            } else {
                for (std::size_t column = 0; column < count; ++column)
                    texts[column] = fields[column];
                texts[std::size_t(csv.instant)] = {};
                entry.inputCount = int(inputs);
                for (int slot = 0; slot < entry.inputCount; ++slot) {
                    const std::size_t at = inputsAt + 3 * std::size_t(slot);
                    entry.inputs[slot] = {fields[at], fields[at + 1], fields[at + 2]};
                }
                stopped = !visit(entry);
            }
            if (stopped) {
                // Asks the server to stop rather than reading the rest of a million rows.
                if (PGcancel *cancel = PQgetCancel(connection)) {
                    char why[256];
                    PQcancel(cancel, why, int(sizeof why));
                    PQfreeCancel(cancel);
                }
            }
        }
        CopyFailure ended;
        const bool finished = Finish(connection, ended) && size == -1;
        if (!failure.content.isEmpty())
            fine = false;
        else if (!stopped && !finished) {
            failure = ended;
            fine = false;
        }
    }
    // The settings go with the transaction.
    if (PQstatus(connection) == CONNECTION_OK && PQtransactionStatus(connection) != PQTRANS_IDLE) {
        CopyFailure rollback;
        if (!Run(connection, "ROLLBACK", {}, PGRES_COMMAND_OK, rollback) && fine) {
            failure = rollback;
            fine = false;
        }
    }
    if (!fine && !failure.error.isValid() && failure.content.isEmpty())
        failure.error = ErrorOf(connection, nullptr);
    return fine;
}

} // namespace journal::detail
