#include "journal/export.h"

#include "journal/audit.h"
#include "journal/columns.h"
#include "journal/csv_field.h"

#include <QFileDevice>
#include <QHash>
#include <QIODevice>
#include <QSaveFile>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace journal {

namespace {

// Rows are gathered and written in pieces of about this size: one write call per row would cost
// more than the row.
constexpr qsizetype kChunk = 64 * 1024;

// The input fields in the CSV's order, as UTF-8 to compare with the stored texts.
const std::vector<std::string> &InputFieldsUtf8()
{
    static const std::vector<std::string> fields = [] {
        std::vector<std::string> names;
        for (const QString &field : InputFields())
            names.push_back(field.toStdString());
        return names;
    }();
    return fields;
}

// Two digits, three, four: the time's fields, written without printf, which took a third of
// the export's time.
void AppendDigits(QByteArray &row, long value, int digits)
{
    char text[8];
    for (int i = digits - 1; i >= 0; --i, value /= 10)
        text[i] = char('0' + value % 10);
    row.append(text, digits);
}

void AppendIso(QByteArray &row, const std::tm &time, int milliseconds)
{
    AppendDigits(row, time.tm_year + 1900L, 4);
    row += '-';
    AppendDigits(row, time.tm_mon + 1, 2);
    row += '-';
    AppendDigits(row, time.tm_mday, 2);
    row += 'T';
    AppendDigits(row, time.tm_hour, 2);
    row += ':';
    AppendDigits(row, time.tm_min, 2);
    row += ':';
    AppendDigits(row, time.tm_sec, 2);
    row += '.';
    AppendDigits(row, milliseconds, 3);
}

// The C library's own conversion, with the zone read once per export (ExportCsv calls tzset):
// QDateTime::toLocalTime looks at the zone file again for every row. An offset with seconds
// (local mean time) keeps them.
void AppendTimes(QByteArray &row, qint64 msecs)
{
    const std::time_t seconds = std::time_t(msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0));
    const int milliseconds = int(msecs - qint64(seconds) * 1000);
    std::tm local{};
    std::tm utc{};
    localtime_r(&seconds, &local);
    gmtime_r(&seconds, &utc);
    AppendIso(row, local, milliseconds);
    const long offset = local.tm_gmtoff;
    const long magnitude = std::labs(offset);
    row += offset < 0 ? '-' : '+';
    AppendDigits(row, magnitude / 3600, 2);
    row += ':';
    AppendDigits(row, magnitude / 60 % 60, 2);
    if (magnitude % 60 != 0) {
        row += ':';
        AppendDigits(row, magnitude % 60, 2);
    }
    row += ',';
    AppendIso(row, utc, milliseconds);
    row += 'Z';
}

// A caption on one line: each CR, LF or CRLF one blank.
void AppendOneLine(QByteArray &row, std::string_view text)
{
    if (text.find_first_of("\r\n") == std::string_view::npos) {
        AppendCsvField(row, text);
        return;
    }
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        line += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
    }
    AppendCsvField(row, line);
}

// Each input field's value and caption, a comma before each.
void AppendInputs(QByteArray &row, const StoredEntry &entry)
{
    for (const std::string &name : InputFieldsUtf8()) {
        const StoredEntry::Input *input = nullptr;
        for (int i = 0; i < entry.inputCount && !input; ++i)
            if (entry.inputs[i].field == name)
                input = &entry.inputs[i];
        row += ',';
        AppendCsvField(row, input ? input->decimal : std::string_view());
        row += ',';
        if (input)
            AppendOneLine(row, input->caption);
    }
}

// The columns --history adds at the end of every row.
const QStringList &HistoryColumns()
{
    static const QStringList columns = {QStringLiteral("change"), QStringLiteral("old_value"),
                                        QStringLiteral("new_value"), QStringLiteral("reason")};
    return columns;
}

// Where the columns a history row fills stand: in the header, and among a StoredEntry's texts.
struct ChangeLayout
{
    int count = 0; // the header's columns, without the history's
    int id = -1, time = -1, uid = -1, host = -1, user = -1, recordedBy = -1, receivedAt = -1;
    int idText = -1, uidText = -1; // in StoredEntry::texts
};

const ChangeLayout &ChangeColumns()
{
    static const ChangeLayout layout = [] {
        ChangeLayout found;
        const QStringList &header = CsvHeader();
        found.count = int(header.size());
        found.id = int(header.indexOf(QStringLiteral("id")));
        found.time = int(header.indexOf(QStringLiteral("time")));
        found.uid = int(header.indexOf(QStringLiteral("uid")));
        found.host = int(header.indexOf(QStringLiteral("host")));
        found.user = int(header.indexOf(QStringLiteral("user")));
        found.recordedBy = int(header.indexOf(QStringLiteral("recorded_by")));
        found.receivedAt = int(header.indexOf(QStringLiteral("received_at")));
        const CsvRow &csv = CsvRowLayout();
        for (int i = 0; i < int(csv.columns.size()); ++i) {
            const QLatin1StringView name(csv.columns.at(i)->name);
            if (name == QLatin1StringView("id"))
                found.idText = i;
            else if (name == QLatin1StringView("uid"))
                found.uidText = i;
        }
        return found;
    }();
    return layout;
}

void AppendText(QByteArray &row, const QString &text)
{
    AppendCsvField(row, text.toStdString());
}

// One change of an entry's history as a row of the export: the entry's id and uid, the
// change's own time, computer, login and attribution, and what changed at the end.
void AppendChange(QByteArray &row, std::string_view id, std::string_view uid, const Change &change)
{
    const ChangeLayout &layout = ChangeColumns();
    for (int column = 0; column < layout.count; ++column) {
        if (column > 0)
            row += ',';
        if (column == layout.id) {
            AppendCsvField(row, id);
        } else if (column == layout.time) {
            AppendTimes(row, change.instant.toMSecsSinceEpoch());
            ++column; // time_utc: written with it
        } else if (column == layout.uid) {
            AppendCsvField(row, uid);
        } else if (column == layout.host) {
            AppendText(row, change.host);
        } else if (column == layout.user) {
            AppendText(row, change.user);
        } else if (column == layout.recordedBy) {
            AppendText(row, change.recordedBy);
        } else if (column == layout.receivedAt && change.receivedAt.isValid()) {
            AppendText(row, UtcText(change.receivedAt));
        }
    }
    for (const QString &text :
         {ChangeKindName(change.kind), change.oldValue, change.newValue, change.reason}) {
        row += ',';
        AppendText(row, text);
    }
    row += "\r\n";
}

void AppendRow(QByteArray &row, const StoredEntry &entry, bool history)
{
    const CsvRow &csv = CsvRowLayout();
    const int count = int(entry.texts.size());
    for (int column = 0; column < count; ++column) {
        if (column == csv.inputs)
            AppendInputs(row, entry);
        if (column > 0)
            row += ',';
        if (column == csv.instant)
            AppendTimes(row, entry.instant);
        else
            AppendCsvField(row, entry.texts[column]);
    }
    if (csv.inputs == count)
        AppendInputs(row, entry);
    if (history)
        row += ",,,,";
    row += "\r\n";
}

QString WriteError(const QIODevice &out)
{
    const auto *file = qobject_cast<const QFileDevice *>(&out);
    return QStringLiteral("The export %1 cannot be written: %2")
        .arg(file ? file->fileName() : QStringLiteral("output"), out.errorString());
}

ExportStatus Fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return ExportStatus::Failed;
}

} // namespace

const QStringList &CsvColumns()
{
    return CsvHeader();
}

ExportStatus ExportCsv(const Reader &reader, const Filter &filter, QIODevice &out,
                       const ExportProgress &progress, QString *error, const ExportOptions &options)
{
    if (error)
        error->clear();
    tzset(); // the zone as it is now, also when TZ changed since the last export
    QStringList header = CsvColumns();
    if (options.history)
        header += HistoryColumns();
    QByteArray pending = header.join(u',').toUtf8() + "\r\n";
    bool writable = true;
    const auto write = [&] {
        writable = out.write(pending) == pending.size();
        pending.resize(0); // keeps its room: freeing it each time cost more than the rows
        return writable;
    };
    // The histories, by entry: one query for them all, so an entry without one costs a look-up.
    QHash<qint64, QList<Change>> histories;
    const auto readHistories = [&] {
        const std::optional<QList<Change>> changes = reader.Changes(filter);
        if (!changes)
            return false;
        for (const Change &change : *changes)
            histories[change.entryId].append(change);
        return true;
    };
    // A file's are read in the rows' own snapshot, at the first row (the walk's transaction is
    // open then); a server's walk streams, so its histories come just before it and its head
    // just after, each in a snapshot of its own.
    std::optional<ChainHead> head;
    bool alongside = !reader.IsServer();
    bool unread = false;
    if (options.history && !alongside && !readHistories())
        return Fail(error, reader.Error());
    const ChangeLayout &layout = ChangeColumns();
    qint64 done = 0;
    bool cancelled = false;
    pending.reserve(kChunk + 4096);
    const bool read = reader.EachStored(filter, [&](const StoredEntry &entry) {
        if (alongside) {
            alongside = false;
            head = reader.Head();
            if (!head || (options.history && !readHistories())) {
                unread = true;
                return false;
            }
        }
        AppendRow(pending, entry, options.history);
        if (!histories.isEmpty()) {
            const std::string_view id = entry.texts[layout.idText];
            qint64 number = 0;
            std::from_chars(id.data(), id.data() + id.size(), number);
            if (const auto found = histories.constFind(number); found != histories.cend()) {
                for (const Change &change : *found)
                    AppendChange(pending, id, entry.texts[layout.uidText], change);
            }
        }
        if (pending.size() >= kChunk && !write())
            return false;
        ++done;
        cancelled = progress && !progress(done);
        return !cancelled;
    });
    if (!read || unread)
        return Fail(error, reader.Error());
    if (!cancelled && !head) {
        head = reader.Head();
        if (!head)
            return Fail(error, reader.Error());
    }
    if (!cancelled)
        pending += "# " + ChainHeadText(*head).toUtf8() + "\r\n";
    // A full disk often shows only when the file's buffer goes to the system.
    auto *file = qobject_cast<QFileDevice *>(&out);
    if (!writable || (!cancelled && (!write() || (file && !file->flush()))))
        return Fail(error, WriteError(out));
    return cancelled ? ExportStatus::Cancelled : ExportStatus::Written;
}

ExportStatus ExportCsvFile(const QString &journalPath, const Filter &filter, const QString &csvPath,
                           const ExportProgress &progress, QString *error,
                           const ExportOptions &options)
{
    if (error)
        error->clear();
    const Reader reader(journalPath);
    return ExportCsvFile(reader, filter, csvPath, progress, error, options);
}

ExportStatus ExportCsvFile(const Reader &reader, const Filter &filter, const QString &csvPath,
                           const ExportProgress &progress, QString *error,
                           const ExportOptions &options)
{
    if (error)
        error->clear();
    if (!reader.Error().isEmpty())
        return Fail(error, reader.Error());
    QSaveFile file(csvPath);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(error, WriteError(file));
    const ExportStatus status = ExportCsv(reader, filter, file, progress, error, options);
    if (status != ExportStatus::Written) {
        file.cancelWriting();
        return status;
    }
    if (!file.commit())
        return Fail(error, WriteError(file));
    return status;
}

qint64 CountEntries(const QString &journalPath, const Filter &filter, QString *error)
{
    const Reader reader(journalPath);
    const qint64 count = reader.Count(filter);
    if (error)
        *error = reader.Error();
    return count;
}

} // namespace journal
