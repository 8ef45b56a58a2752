#include "journal/export.h"

#include "journal/extended_bytes.h"

#include <QDateTime>
#include <QFileDevice>
#include <QIODevice>
#include <QSaveFile>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace journal {

namespace {

// Rows are gathered and written in pieces of about this size: one write call per row would cost
// more than the row.
constexpr qsizetype kChunk = 64 * 1024;

const QStringList &InputFields()
{
    static const QStringList fields = {QStringLiteral("ph"), QStringLiteral("ammonia"),
                                       QStringLiteral("sodium"), QStringLiteral("chloride"),
                                       QStringLiteral("k")};
    return fields;
}

QString Full(core::extended value)
{
    return ExtendedDecimal(value);
}

QString Full(const std::optional<core::extended> &value)
{
    return value ? Full(*value) : QString();
}

// Digits only, whatever the locale; an offset with seconds (local mean time) keeps them.
QString Iso(const std::tm &time, int milliseconds, long offsetSeconds, bool utc)
{
    char text[64];
    int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d",
                               time.tm_year + 1900, time.tm_mon + 1, time.tm_mday, time.tm_hour,
                               time.tm_min, time.tm_sec, milliseconds);
    if (utc) {
        text[length++] = 'Z';
    } else {
        const long magnitude = std::labs(offsetSeconds);
        length +=
            std::snprintf(text + length, sizeof text - length, "%c%02ld:%02ld",
                          offsetSeconds < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
        if (magnitude % 60 != 0)
            length += std::snprintf(text + length, sizeof text - length, ":%02ld", magnitude % 60);
    }
    return QString::fromLatin1(text, length);
}

// The C library's own conversion, with the zone read once per export (ExportCsv calls tzset):
// QDateTime::toLocalTime looks at the zone file again for every row, which took most of the time.
void AppendTimes(QString &row, const QDateTime &instant)
{
    const qint64 msecs = instant.toMSecsSinceEpoch();
    const std::time_t seconds = std::time_t(msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0));
    const int milliseconds = int(msecs - qint64(seconds) * 1000);
    std::tm local{};
    std::tm utc{};
    localtime_r(&seconds, &local);
    gmtime_r(&seconds, &utc);
    row += Iso(local, milliseconds, local.tm_gmtoff, false);
    row += u',';
    row += Iso(utc, milliseconds, 0, true);
    row += u',';
}

QString OneLine(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
        .replace(u'\r', u' ')
        .replace(u'\n', u' ');
}

void AppendField(QString &row, const QString &text)
{
    bool quoted = !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
    for (qsizetype i = 0; !quoted && i < text.size(); ++i) {
        const QChar c = text[i];
        quoted = c == u',' || c == u'"' || c == u'\r' || c == u'\n';
    }
    if (!quoted) {
        row += text;
        return;
    }
    row += u'"';
    for (const QChar c : text) {
        if (c == u'"')
            row += u'"';
        row += c;
    }
    row += u'"';
}

void AppendRow(QString &row, const Entry &entry, qint64 id)
{
    const auto field = [&row](const QString &text) {
        AppendField(row, text);
        row += u',';
    };
    field(QString::number(id));
    AppendTimes(row, entry.instant);
    field(entry.calculator);
    for (const QString &name : InputFields()) {
        const auto input = std::find_if(entry.inputs.cbegin(), entry.inputs.cend(),
                                        [&name](const Input &i) { return i.field == name; });
        field(input == entry.inputs.cend() ? QString() : Full(input->value));
        field(input == entry.inputs.cend() ? QString() : OneLine(input->caption));
    }
    field(entry.resultText);
    field(Full(entry.resultValue));
    field(entry.unit);
    field(QString::number(entry.chlorideNotices));
    field(Full(entry.chlorideLeftPpb));
    field(entry.stop);
    field(QString::number(entry.steps));
    field(entry.outcome);
    field(entry.message);
    field(entry.note);
    AppendField(row, entry.programVersion);
    row += QStringLiteral("\r\n");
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
    static const QStringList columns = [] {
        QStringList names = {QStringLiteral("id"), QStringLiteral("time"),
                             QStringLiteral("time_utc"), QStringLiteral("calculator")};
        for (const QString &field : InputFields())
            names << field << field + QStringLiteral("_caption");
        names << QStringLiteral("result") << QStringLiteral("result_exact")
              << QStringLiteral("unit") << QStringLiteral("notices")
              << QStringLiteral("chloride_left") << QStringLiteral("stop")
              << QStringLiteral("steps") << QStringLiteral("outcome") << QStringLiteral("message")
              << QStringLiteral("note") << QStringLiteral("program_version");
        return names;
    }();
    return columns;
}

ExportStatus ExportCsv(const Reader &reader, const Filter &filter, QIODevice &out,
                       const ExportProgress &progress, QString *error)
{
    if (error)
        error->clear();
    tzset(); // the zone as it is now, also when TZ changed since the last export
    QByteArray pending = CsvColumns().join(u',').toUtf8() + "\r\n";
    bool writable = true;
    const auto write = [&] {
        writable = out.write(pending) == pending.size();
        pending.clear();
        return writable;
    };
    qint64 done = 0;
    bool cancelled = false;
    QString row;
    const bool read = reader.Each(filter, [&](const Entry &entry, qint64 id) {
        row.clear();
        AppendRow(row, entry, id);
        pending += row.toUtf8();
        if (pending.size() >= kChunk && !write())
            return false;
        ++done;
        cancelled = progress && !progress(done);
        return !cancelled;
    });
    if (!read)
        return Fail(error, reader.Error());
    // A full disk often shows only when the file's buffer goes to the system.
    auto *file = qobject_cast<QFileDevice *>(&out);
    if (!writable || (!cancelled && (!write() || (file && !file->flush()))))
        return Fail(error, WriteError(out));
    return cancelled ? ExportStatus::Cancelled : ExportStatus::Written;
}

ExportStatus ExportCsvFile(const QString &journalPath, const Filter &filter, const QString &csvPath,
                           const ExportProgress &progress, QString *error)
{
    if (error)
        error->clear();
    const Reader reader(journalPath);
    if (!reader.Error().isEmpty())
        return Fail(error, reader.Error());
    QSaveFile file(csvPath);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(error, WriteError(file));
    const ExportStatus status = ExportCsv(reader, filter, file, progress, error);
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
