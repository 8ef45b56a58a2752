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
    "set_config('drumwater.to', $3, true), set_config('drumwater.note', $4, true), "
    "set_config('drumwater.point', $5, true), set_config('drumwater.level', $6, true), "
    // Compiling the walk would take longer than it saves.
    "set_config('jit', 'off', true)";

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
    if (!filter.point.isEmpty())
        terms << QStringLiteral("e.point = current_setting('drumwater.point')");
    if (filter.minLevel > kNotJudged)
        terms << QStringLiteral("e.level >= CAST(current_setting('drumwater.level') AS integer)");
    return terms;
}

// One row per input of each entry (one row with NULL inputs for an entry without any): the
// entry's id and the input's place from 1, then the entry's export columns (CsvRowLayout's) on its
// first input's row only, NULL on the others, then the input's field, caption and stored decimal.
// An input is an index look-up from its entry: an aggregate per entry or a join sorted after
// it costs the server twice as long.
QByteArray CopySql(const Filter &filter)
{
    QStringList list = {QStringLiteral("e.id"), QStringLiteral("i.k")};
    for (const Column *column : CsvRowLayout().columns)
        list << QStringLiteral("CASE WHEN i.k > 1 THEN NULL ELSE %1 END").arg(CsvTerm(*column, QStringLiteral("e"), Dialect::Server));
    list << QStringLiteral("i.field, i.caption, i.value_decimal");
    const QStringList terms = CopyTerms(filter);
    return QStringLiteral(
               "COPY (SELECT %1 FROM entry AS e LEFT JOIN LATERAL (SELECT field, caption, "
               "value_decimal, row_number() OVER (ORDER BY position) AS k FROM entry_input "
               "WHERE entry_id = e.id) AS i ON true%2 ORDER BY e.instant, e.id) TO STDOUT")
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

// The last results of the statement in progress: the first failure among them, if any. Rows
// of a COPY still on their way are read and dropped: until then libpq has no result but the
// COPY's own.
bool Finish(PGconn *connection, CopyFailure &failure)
{
    bool fine = true;
    while (Result result{PQgetResult(connection)}) {
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_COPY_OUT) {
            char *row = nullptr;
            int got = 0;
            while ((got = PQgetCopyData(connection, &row, 0)) >= 0)
                PQfreemem(row);
            if (got == -1)
                continue;
            if (fine)
                failure.error = ErrorOf(connection, nullptr);
            return false; // the connection broke: nothing more will come
        }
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
    constexpr std::size_t kFirst = 2; // after the entry's id and the input's place
    const std::size_t inputAt = kFirst + count;
    const std::size_t expected = inputAt + 3;

    if (!Run(connection, "BEGIN READ ONLY", {}, PGRES_COMMAND_OK, failure))
        return false;
    const std::vector<QByteArray> values = {
        filter.calculator.toUtf8(),
        filter.from.isValid() ? QByteArray::number(filter.from.toMSecsSinceEpoch()) : QByteArray(),
        filter.to.isValid() ? QByteArray::number(filter.to.toMSecsSinceEpoch()) : QByteArray(),
        filter.noteText.isEmpty() ? QByteArray() : NoteLike(filter).toUtf8(),
        filter.point.toUtf8(),
        filter.minLevel > kNotJudged ? QByteArray::number(filter.minLevel) : QByteArray(),
    };
    bool fine = Run(connection, kBindFilter, values, PGRES_TUPLES_OK, failure) &&
                Run(connection, CopySql(filter).constData(), {}, PGRES_COPY_OUT, failure);
    if (fine) {
        std::vector<std::string_view> texts(count);
        StoredEntry entry;
        entry.texts = texts;
        // The rows of the entry being gathered, and the one that begins the next: each row's
        // buffer and fields stay where they are until its entry is visited.
        struct Held
        {
            std::unique_ptr<char, decltype(&PQfreemem)> row{nullptr, &PQfreemem};
            RowFields fields;
            qint64 id = 0;
            qint64 place = 0; // 0 for an entry without inputs
        };
        std::array<Held, kInputSlots + 1> places;
        std::vector<Held *> gathered, spare;
        for (Held &slot : places)
            spare.push_back(&slot);
        // Visits the gathered entry; false with failure.content set when its rows do not
        // make one.
        const auto complete = [&]() -> bool {
            const Held *first = nullptr;
            entry.inputCount = 0;
            const qsizetype rows = qsizetype(gathered.size());
            for (Held *held : gathered) {
                const qint64 place = held->place;
                if (place == 0 ? rows != 1 : place > rows) {
                    failure.content = QStringLiteral("the inputs of entry %1 are not in their "
                                                     "places")
                                          .arg(held->id);
                    return false;
                }
                if (place <= 1)
                    first = held;
                if (place > 0) {
                    const std::size_t at = inputAt;
                    entry.inputs[place - 1] = {held->fields[at], held->fields[at + 1],
                                               held->fields[at + 2]};
                    ++entry.inputCount;
                }
            }
            if (!first || !ParseNumber(first->fields[kFirst + std::size_t(csv.instant)],
                                       entry.instant)) {
                failure.content = QStringLiteral("entry %1 came without its columns")
                                      .arg(gathered.front()->id);
                return false;
            }
            for (std::size_t column = 0; column < count; ++column)
                texts[column] = first->fields[kFirst + column];
            texts[std::size_t(csv.instant)] = {};
            return true;
        };
        bool stopped = false; // by `visit`, or at rows this program cannot read
        int size = 0;
        for (;;) {
            char *row = nullptr;
            size = PQgetCopyData(connection, &row, 0);
            if (size < 0)
                break;
            Held *held = spare.back();
            spare.pop_back();
            held->row.reset(row);
            const bool whole = held->fields.Split(row, size, expected) &&
                               ParseNumber(held->fields[0], held->id) &&
                               (held->fields[1].empty() ||
                                ParseNumber(held->fields[1], held->place));
            if (!whole) {
                failure.content = QStringLiteral("the server sent a row of another layout");
                stopped = true;
            } else if (!gathered.empty() && gathered.front()->id != held->id) {
                stopped = !complete() || !visit(entry);
                for (Held *done : gathered) {
                    done->row.reset();
                    done->place = 0;
                    spare.push_back(done);
                }
                gathered.clear();
            } else if (spare.empty()) {
                failure.content = QStringLiteral("entry %1 has more inputs than a calculator "
                                                 "has fields")
                                      .arg(held->id);
                stopped = true;
            }
            if (!stopped)
                gathered.push_back(held);
            if (stopped) {
                // Asks the server to stop rather than sending the rest of a million rows;
                // Finish drops what was on its way.
                if (PGcancel *cancel = PQgetCancel(connection)) {
                    char why[256];
                    PQcancel(cancel, why, int(sizeof why));
                    PQfreeCancel(cancel);
                }
                break;
            }
        }
        CopyFailure ended;
        const bool finished = Finish(connection, ended) && size == -1;
        if (!stopped && finished && PQstatus(connection) == CONNECTION_OK && !gathered.empty())
            stopped = !complete() || !visit(entry);
        if (!failure.content.isEmpty())
            fine = false;
        else if (!stopped && (!finished || PQstatus(connection) != CONNECTION_OK)) {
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
