/*
 * Reads and writes sampling-point limits as CSV. ReadLimitsCsv splits the bytes into records with
 * RecordReader, decodes each cell as strict UTF-8, and checks every row against the given Norms
 * and against the rows before it, stopping at the first refusal with one "line N: ..." sentence.
 * The Cell enum fixes where each column sits in a row, and LimitsCsvColumns gives the matching
 * header. WriteLimitsCsv emits the sets in force in the newest version, so that reading its output
 * back against the same norms asks nothing.
 */
#include "journal/limits_csv.h"

#include "journal/csv_field.h"

#include <QHash>
#include <QStringDecoder>
#include <utility>

namespace journal {

namespace {

// Positions of a row's cells: point, point_name and quantity, then LimitCount limits from
// FirstLimitCell, then reason; CellCount, one past the last, is how many cells every row must
// hold.
enum Cell : int
{
    PointCell,
    PointNameCell,
    QuantityCell,
    FirstLimitCell,
    ReasonCell = FirstLimitCell + LimitCount,
    CellCount
};

// One row as read: the file line it starts on, for messages, and its cells still as raw bytes.
struct Record
{
    long line = 0;
    QList<QByteArray> cells;
};

// RFC 4180 on the bytes: the separators are ASCII, so UTF-8 text between them needs no decoding
// to be split.
class RecordReader
{
public:
    // Skipping a leading byte order mark keeps it out of the header's first name, which would
    // otherwise fail the exact comparison with LimitsCsvColumns.
    explicit RecordReader(const QByteArray &bytes) : bytes_(bytes)
    {
        if (bytes_.startsWith("\xEF\xBB\xBF"))
            at_ = 3;
    }

    // The next record; false at the end or on an error (`error` then says why).
    bool Next(Record &record, QString &error)
    {
        // Only a line with nothing on it is skipped; a line holding just commas is a row of empty
        // cells.
        while (at_ < bytes_.size() && (bytes_[at_] == '\n' || StartsCrLf(at_))) {
            at_ += bytes_[at_] == '\n' ? 1 : 2; // a blank line holds no row
            ++line_;
        }
        if (at_ >= bytes_.size())
            return false;
        record.line = line_;
        record.cells.clear();
        QByteArray cell;
        bool quoted = false, wasQuoted = false;
        // A quoted cell may span lines, so a quote never closed is reported at the line where it
        // opened, not where the input ended.
        long quoteLine = line_;
        for (;;) {
            // The last row may end without a line break: its final cell is kept, and only an open
            // quote makes the end an error.
            if (at_ >= bytes_.size()) {
                if (quoted) {
                    error = QStringLiteral("line %1: a quote is never closed").arg(quoteLine);
                    return false;
                }
                record.cells << cell;
                return true;
            }
            const char c = bytes_[at_];
            if (quoted) {
                if (c == '"' && at_ + 1 < bytes_.size() && bytes_[at_ + 1] == '"') {
                    cell += '"';
                    at_ += 2;
                    continue;
                }
                if (c == '"')
                    quoted = false;
                else
                    cell += c;
                // Counting line feeds inside quoted cells keeps the line numbers of later rows and
                // errors equal to the file's own lines.
                if (c == '\n')
                    ++line_;
                ++at_;
                continue;
            }
            if (c == ',' || c == '\n' || StartsCrLf(at_)) {
                record.cells << cell;
                cell.clear();
                wasQuoted = false;
                // A carriage return reaching here means StartsCrLf matched, so both bytes of the
                // CRLF are passed.
                at_ += c == '\r' ? 2 : 1;
                if (c == ',')
                    continue;
                ++line_;
                return true;
            }
            // After a closing quote only a comma or a line end may follow, e.g. "a"b is refused.
            if (wasQuoted) {
                error = QStringLiteral("line %1: text after a closing quote").arg(line_);
                return false;
            }
            if (c == '\r') {
                error = QStringLiteral("line %1: a carriage return without a line feed ends "
                                       "no row")
                            .arg(line_);
                return false;
            }
            if (c == '"') {
                if (!cell.isEmpty()) {
                    error = QStringLiteral("line %1: a quote inside a cell that is not quoted")
                                .arg(line_);
                    return false;
                }
                quoted = wasQuoted = true;
                quoteLine = line_;
            } else {
                cell += c;
            }
            ++at_;
        }
    }

private:
    bool StartsCrLf(qsizetype at) const
    {
        return bytes_[at] == '\r' && at + 1 < bytes_.size() && bytes_[at + 1] == '\n';
    }

    // A reference to the caller's bytes, which must outlive the reader; ReadLimitsCsv keeps both
    // within one call.
    const QByteArray &bytes_;
    qsizetype at_ = 0;
    long line_ = 1;
};

// Strict decoding of one cell: any invalid byte gives nothing instead of U+FFFD, so such a file is
// refused. Splitting on ASCII separators first cannot cut a valid multi-byte sequence, since all
// of its bytes are 0x80 or above.
std::optional<QString> Utf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Equal limits as a plant means them: "8.80" is "8.8".
bool SameLimits(const LimitSet &a, const LimitSet &b)
{
    // Each limit must be empty on both sides or on neither, and equal as LimitValue reads it.
    for (int i = 0; i < LimitCount; ++i) {
        if (a.limits[i].trimmed().isEmpty() != b.limits[i].trimmed().isEmpty() ||
            LimitValue(a.limits[i]) != LimitValue(b.limits[i]))
            return false;
    }
    return true;
}

QString QuantityNames()
{
    QStringList names;
    for (const Quantity &quantity : Quantities())
        names << QString::fromLatin1(quantity.name);
    return names.join(QStringLiteral(", "));
}

// "The point code ... ." as a clause after "line N: ".
QString Clause(QString sentence)
{
    // For example "Abc." becomes "abc", to read on after the colon.
    if (sentence.endsWith(u'.'))
        sentence.chop(1);
    if (!sentence.isEmpty())
        sentence[0] = sentence[0].toLower();
    return sentence;
}

} // namespace

const QStringList &LimitsCsvColumns()
{
    static const QStringList columns = [] {
        QStringList names = {QStringLiteral("point"), QStringLiteral("point_name"),
                             QStringLiteral("quantity")};
        for (const char *limit : LimitNames())
            names << QString::fromLatin1(limit);
        names << QStringLiteral("reason");
        return names;
    }();
    return columns;
}

std::optional<LimitsImport> ReadLimitsCsv(const QByteArray &bytes, const Norms &norms,
                                          QString *error)
{
    QString problem;
    // refuse records the message and yields nothing; done hands the message, empty on success, to
    // `error` when one is given.
    const auto refuse = [&](long line, const QString &why) {
        problem = QStringLiteral("line %1: %2").arg(line).arg(why);
        return std::nullopt;
    };
    const auto done = [&](std::optional<LimitsImport> read) {
        if (error)
            *error = problem;
        return read;
    };

    RecordReader reader(bytes);
    Record record;
    // A false return with no message means the input held nothing but blank lines or a byte order
    // mark.
    if (!reader.Next(record, problem)) {
        if (problem.isEmpty())
            problem =
                QStringLiteral("line 1: no header row: %1").arg(LimitsCsvColumns().join(u','));
        return done(std::nullopt);
    }
    QStringList header;
    for (const QByteArray &cell : record.cells)
        header << QString::fromUtf8(cell);
    if (header != LimitsCsvColumns())
        return done(
            refuse(record.line, QStringLiteral("the header is \"%1\", not %2")
                                    .arg(header.join(u','), LimitsCsvColumns().join(u','))));

    LimitsImport read;
    // Points not in the norms, by code, so that a later row may name them again with the same name
    // or with none.
    QHash<QString, std::pair<long, QString>> newPoints; // code: its first line and name
    QHash<std::pair<QString, QString>, long> seen;      // point and quantity: the line
    while (reader.Next(record, problem)) {
        ++read.rows;
        const long line = record.line;
        if (record.cells.size() != CellCount)
            return done(refuse(line, QStringLiteral("%1 %2 where the header has %3")
                                         .arg(record.cells.size())
                                         .arg(record.cells.size() == 1 ? QStringLiteral("cell")
                                                                       : QStringLiteral("cells"))
                                         .arg(int(CellCount))));
        QStringList cells;
        for (const QByteArray &bytesOfCell : record.cells) {
            const std::optional<QString> text = Utf8(bytesOfCell);
            if (!text)
                return done(refuse(line, QStringLiteral("the text is not UTF-8")));
            cells << *text;
        }
        LimitSet set;
        set.point = cells[PointCell].trimmed();
        set.quantity = cells[QuantityCell].trimmed();
        for (int i = 0; i < LimitCount; ++i)
            set.limits[i] = cells[FirstLimitCell + i].trimmed();
        set.reason = cells[ReasonCell].trimmed();
        const QString name = cells[PointNameCell].trimmed();

        if (const QString why = CheckPointCode(set.point); !why.isEmpty())
            return done(refuse(line, Clause(why)));
        if (const SamplingPoint *known = norms.FindPoint(set.point)) {
            if (known->Retired())
                return done(refuse(line, QStringLiteral("the point %1 is retired").arg(set.point)));
            if (!name.isEmpty() && name != known->name)
                return done(refuse(line, QStringLiteral("the point %1 is \"%2\" in the journal, "
                                                        "not \"%3\"")
                                             .arg(set.point, known->name, name)));
        } else if (const auto first = newPoints.constFind(set.point); first != newPoints.cend()) {
            if (!name.isEmpty() && name != first->second)
                return done(refuse(line, QStringLiteral("the new point %1 is \"%2\" on line %3, "
                                                        "not \"%4\"")
                                             .arg(set.point, first->second)
                                             .arg(first->first)
                                             .arg(name)));
        } else {
            // Only a new point's first row defines it, so only that row must carry a name and only
            // it adds the point to read.newPoints, which thus lists each new point once, in the
            // order first met.
            if (name.isEmpty())
                return done(refuse(
                    line, QStringLiteral("the new point %1 needs a point_name").arg(set.point)));
            if (const QString why = CheckPointName(name); !why.isEmpty())
                return done(refuse(line, Clause(why)));
            newPoints.insert(set.point, {line, name});
            SamplingPoint point;
            point.code = set.point;
            point.name = name;
            read.newPoints << point;
        }

        // A row with no quantity only names or defines its point, so it enters neither `seen` nor
        // the change check.
        if (set.quantity.isEmpty()) {
            if (!set.Empty())
                return done(refuse(line, QStringLiteral("limits without a quantity")));
            continue;
        }
        if (!FindQuantity(set.quantity))
            return done(refuse(line, QStringLiteral("unknown quantity \"%1\": the quantities are "
                                                    "%2")
                                         .arg(set.quantity, QuantityNames())));
        const auto key = std::pair(set.point, set.quantity);
        if (const auto before = seen.constFind(key); before != seen.cend())
            return done(refuse(line, QStringLiteral("%1 at %2 is on line %3 already")
                                         .arg(set.quantity, set.point)
                                         .arg(*before)));
        // Recorded before the change check, so a second row for the same pair is refused even when
        // the first asked nothing.
        seen.insert(key, line);
        if (const QString why = CheckLimitSet(set); !why.isEmpty())
            return done(refuse(line, Clause(why)));

        const std::optional<LimitSet> inForce =
            norms.SetIn(norms.Latest(), set.point, set.quantity);
        // With a set in force, equal numbers mean no change, e.g. 8.80 against 8.8; with none,
        // only an all-empty row asks nothing. An all-empty row against a set in force differs,
        // ends that set and so needs a reason.
        const bool unchanged = inForce ? SameLimits(set, *inForce) : set.Empty();
        if (unchanged)
            continue;
        if (set.reason.isEmpty())
            return done(refuse(line, QStringLiteral("the limits of %1 at %2 change: the reason "
                                                    "must say why")
                                         .arg(set.quantity, set.point)));
        read.changed << set;
    }
    // The loop also ends when RecordReader fails; a non-empty message tells that apart from the
    // end of input.
    if (!problem.isEmpty())
        return done(std::nullopt);
    return done(read);
}

QByteArray WriteLimitsCsv(const Norms &norms)
{
    QByteArray out = LimitsCsvColumns().join(u',').toUtf8() + "\r\n";
    const auto row = [&out](const QStringList &cells) {
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i > 0)
                out += ',';
            const QByteArray text = cells[i].toUtf8();
            AppendCsvField(out, std::string_view(text.constData(), std::size_t(text.size())));
        }
        out += "\r\n";
    };
    const QList<LimitSet> sets = norms.SetsIn(norms.Latest());
    // Rows follow ActivePoints' order and, within a point, the order of SetsIn; each point scans
    // all sets.
    for (const SamplingPoint &point : norms.ActivePoints()) {
        bool any = false;
        for (const LimitSet &set : sets) {
            if (set.point != point.code)
                continue;
            QStringList cells = {point.code, point.name, set.quantity};
            for (const QString &limit : set.limits)
                cells << limit;
            cells << set.reason;
            row(cells);
            any = true;
        }
        // A point without a set still gets a row, with quantity, limits and reason empty, so that
        // reading the file back asks nothing.
        if (!any) {
            QStringList cells = {point.code, point.name};
            for (int i = QuantityCell; i < CellCount; ++i)
                cells << QString();
            row(cells);
        }
    }
    return out;
}

} // namespace journal
