#pragma once

// Shared by the journal's tests: frozen sample entries, a bit-for-bit comparison, a plain SQLite
// connection of the test's own, and a local queue as earlier programs left it.

#include "journal/entry.h"
#include "journal/export.h"
#include "journal/extended_bytes.h"
#include "journal/journal.h"
#include "journal/reader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>

namespace journal_test {

using core::extended;
using Limits = std::numeric_limits<extended>;

// The ten value bytes, taken independently of the journal's own codec.
inline QByteArray Bits(extended value)
{
    QByteArray bytes(10, '\0');
    std::memcpy(bytes.data(), &value, 10);
    return bytes;
}

inline extended FromBits(std::uint64_t significand, std::uint16_t signAndExponent)
{
    extended value = 0;
    std::memcpy(&value, &significand, 8);
    std::memcpy(reinterpret_cast<char *>(&value) + 8, &signAndExponent, 2);
    return value;
}

inline QDateTime Utc(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// One entry of every calculator and outcome, with the awkward values: -0, subnormals, the largest
// and lowest values, infinities, a NaN with a payload, captions with line breaks, quotes and SQL
// in the texts. Frozen: the committed schema-1 fixture was made from exactly these (with
// programVersion "1.0"), and the fixture test compares the file against them.
inline QList<journal::Entry> Samples()
{
    using journal::Entry;
    QList<Entry> entries;

    Entry a;
    a.instant = Utc(2026, 12, 16, 8, 30, 0, 123);
    a.calculator = QStringLiteral("conductivity-before");
    a.inputs = {
        {QStringLiteral("ph"), QStringLiteral("pH = 9.2"), 9.2L},
        {QStringLiteral("ammonia"), QStringLiteral("Ammonia\rin ppb = 500"), 500.0L},
        {QStringLiteral("sodium"), QStringLiteral("Sodium\rin ppb = -0"), -0.0L},
        {QStringLiteral("chloride"), QStringLiteral("Chloride\rin ppb = 0"), Limits::denorm_min()}};
    a.resultText = QStringLiteral("   7.6543");
    a.resultValue = Limits::max();
    a.unit = QStringLiteral("µS/cm");
    a.outcome = QStringLiteral("result");
    a.note = QStringLiteral("it's \"fine\"'); DROP TABLE entry; --");
    entries.append(a);

    Entry b;
    b.instant = Utc(2026, 12, 16, 8, 31, 5, 0);
    b.calculator = QStringLiteral("conductivity-after");
    b.inputs = {{QStringLiteral("ph"), QStringLiteral("pH = -1E4932"), Limits::lowest()},
                {QStringLiteral("chloride"), QStringLiteral("Chloride\r\nin ppb = INF"),
                 Limits::infinity()}};
    b.unit = QStringLiteral("µS/cm");
    b.outcome = QStringLiteral("fault");
    b.message = QStringLiteral("Overflow in floating-point arithmetic.");
    entries.append(b);

    Entry c;
    c.instant = Utc(2026, 12, 16, 9, 0, 0, 999);
    c.calculator = QStringLiteral("ph-before");
    c.inputs = {
        {QStringLiteral("ammonia"), QStringLiteral("Ammonia\rin ppb = 0.333"), 1.0L / 3.0L}};
    c.resultText = QStringLiteral("9.123");
    c.resultValue = 9.123L;
    c.unit = QStringLiteral("pH");
    c.stop = QStringLiteral("cycled");
    c.steps = 57;
    c.outcome = QStringLiteral("result");
    entries.append(c);

    Entry d;
    d.instant = Utc(2026, 12, 17, 23, 59, 59, 1);
    d.calculator = QStringLiteral("ph-after");
    d.inputs = {
        {QStringLiteral("k"), QStringLiteral("K =\rin mkSm/cm = NAN"),
         FromBits(0xC000'0000'DEAD'BEEFull, 0x7FFF)},
        {QStringLiteral("chloride"), QStringLiteral("Chloride\rin ppb = 2"), -Limits::min()}};
    d.resultText = QStringLiteral("-0.000");
    d.resultValue = -Limits::denorm_min();
    d.unit = QStringLiteral("pH");
    d.chlorideNotices = 3;
    d.chlorideLeftPpb = FromBits(0x7FFF'FFFF'FFFF'FFFFull, 0); // the largest subnormal
    d.stop = QStringLiteral("settled");
    d.steps = 123'456'789'012;
    d.outcome = QStringLiteral("result");
    d.note = QStringLiteral("µ ü 中 — line\nbreak");
    entries.append(d);

    Entry e;
    e.instant = Utc(2026, 12, 18, 0, 0, 0, 0);
    e.calculator = QStringLiteral("ph-after");
    e.inputs = {{QStringLiteral("chloride"), QStringLiteral("Chloride\rin ppb = 0"), 0.0L},
                {QStringLiteral("k"), QStringLiteral("K =\rin mkSm/cm = 0.05"), 0.05L}};
    e.unit = QStringLiteral("pH");
    e.outcome = QStringLiteral("no-fit");
    e.message = QStringLiteral("No pH fits these data: K must exceed about 0.0529 mkSm/cm.");
    entries.append(e);

    Entry f;
    f.instant = Utc(2026, 12, 18, 0, 0, 0, 0); // the same instant as the one before
    f.calculator = QStringLiteral("ph-before");
    f.inputs = {{QStringLiteral("ammonia"), QStringLiteral("Ammonia\rin ppb = 1E300"), 1e300L}};
    f.resultText = QStringLiteral("-INF");
    f.resultValue = -Limits::infinity();
    f.unit = QStringLiteral("pH");
    f.stop = QStringLiteral("budget");
    f.steps = 1'000'000;
    f.outcome = QStringLiteral("result");
    entries.append(f);

    for (Entry &entry : entries)
        entry.programVersion = QStringLiteral("1.0");
    return entries;
}

// Empty when `got` holds what `want` holds, every value bit for bit; otherwise what differs.
inline QString Differences(const journal::Entry &got, const journal::Entry &want)
{
    QStringList out;
    const auto text = [&](const char *name, const QString &g, const QString &w) {
        if (g != w)
            out << QStringLiteral("%1: \"%2\" instead of \"%3\"").arg(QLatin1String(name), g, w);
    };
    const auto value = [&](const QString &name, const std::optional<extended> &g,
                           const std::optional<extended> &w) {
        if (g.has_value() != w.has_value() || (g && Bits(*g) != Bits(*w)))
            out << QStringLiteral("%1: bits %2 instead of %3")
                       .arg(name,
                            g ? QString::fromLatin1(Bits(*g).toHex()) : QStringLiteral("none"),
                            w ? QString::fromLatin1(Bits(*w).toHex()) : QStringLiteral("none"));
    };
    if (got.instant != want.instant || got.instant.timeSpec() != Qt::UTC)
        out << QStringLiteral("instant: %1 instead of %2")
                   .arg(got.instant.toString(Qt::ISODateWithMs),
                        want.instant.toString(Qt::ISODateWithMs));
    text("calculator", got.calculator, want.calculator);
    if (got.inputs.size() != want.inputs.size()) {
        out << QStringLiteral("%1 inputs instead of %2")
                   .arg(got.inputs.size())
                   .arg(want.inputs.size());
    } else {
        for (qsizetype i = 0; i < got.inputs.size(); ++i) {
            text("input field", got.inputs[i].field, want.inputs[i].field);
            text("input caption", got.inputs[i].caption, want.inputs[i].caption);
            value(QStringLiteral("input %1").arg(want.inputs[i].field), got.inputs[i].value,
                  want.inputs[i].value);
        }
    }
    text("resultText", got.resultText, want.resultText);
    value(QStringLiteral("resultValue"), got.resultValue, want.resultValue);
    text("unit", got.unit, want.unit);
    if (got.chlorideNotices != want.chlorideNotices)
        out << QStringLiteral("chlorideNotices: %1 instead of %2")
                   .arg(got.chlorideNotices)
                   .arg(want.chlorideNotices);
    value(QStringLiteral("chlorideLeftPpb"), got.chlorideLeftPpb, want.chlorideLeftPpb);
    text("stop", got.stop, want.stop);
    if (got.steps != want.steps)
        out << QStringLiteral("steps: %1 instead of %2").arg(got.steps).arg(want.steps);
    text("outcome", got.outcome, want.outcome);
    text("message", got.message, want.message);
    text("programVersion", got.programVersion, want.programVersion);
    text("note", got.note, want.note);
    return out.join(QStringLiteral("; "));
}

// A connection of the test's own, as any other program would open the file.
class RawConnection
{
public:
    explicit RawConnection(const QString &path, int busyTimeoutMs = 0)
        : name_(QStringLiteral("raw-%1").arg(++Serial()))
    {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(path);
        db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
        db_.open();
    }
    ~RawConnection()
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    // No error (isValid() false) when the statement ran.
    QSqlError Exec(const QString &statement)
    {
        QSqlQuery query(db_);
        return query.exec(statement) ? QSqlError() : query.lastError();
    }
    // The first column of the first row; an invalid QVariant when there is none.
    QVariant Value(const QString &statement)
    {
        QSqlQuery query(db_);
        return query.exec(statement) && query.next() ? query.value(0) : QVariant();
    }
    // One column of every row.
    QStringList Column(const QString &statement, int column = 0)
    {
        QSqlQuery query(db_);
        QStringList values;
        if (query.exec(statement))
            while (query.next())
                values << query.value(column).toString();
        return values;
    }

private:
    static int &Serial()
    {
        static int serial = 0;
        return serial;
    }
    QString name_;
    QSqlDatabase db_;
};

// What a Journal said, as its owner's thread hears it.
class Heard : public QObject
{
public:
    explicit Heard(journal::Journal &journal)
    {
        using journal::Journal;
        connect(&journal, &Journal::Opened, this, [this] { ++opened; });
        connect(&journal, &Journal::Committed, this, [this](quint64 ticket, qint64 id) {
            tickets << ticket;
            ids << id;
        });
        connect(&journal, &Journal::NoteSaved, this, [this](qint64 id) { notes << id; });
        connect(&journal, &Journal::Problem, this,
                [this](const QString &message) { problems << message; });
    }
    int opened = 0;
    QList<quint64> tickets;
    QList<qint64> ids;
    QList<qint64> notes;
    QStringList problems;
};

// Records `entries` in the journal at `path`, waits until they are committed (generously: the
// disk is shared), and returns their ids in order; empty if that never happened.
inline QList<qint64> RecordAll(const QString &path, const QList<journal::Entry> &entries)
{
    journal::Journal journal(path);
    Heard heard(journal);
    for (const journal::Entry &entry : entries)
        journal.Record(entry);
    if (!journal.Flush(std::chrono::seconds(30)))
        return {};
    QCoreApplication::processEvents();
    return heard.ids;
}

inline QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The samples with the origin Record gives them, fixed so that a failure names the same rows.
inline QList<journal::Entry> Stamped()
{
    QList<journal::Entry> entries = Samples();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        entries[i].uid =
            QStringLiteral("00000000-0000-4000-8000-%1").arg(i + 1, 12, 10, QChar('0'));
        entries[i].host = QStringLiteral("lab-pc");
        entries[i].user = QStringLiteral("anna");
    }
    return entries;
}

inline void PutFormatOneValue(QDataStream &out, const std::optional<core::extended> &value)
{
    out << value.has_value();
    if (value)
        out << journal::ExtendedToBytes(*value);
}

// Format 1 exactly as the programs before format 2 wrote it (their EntryBytes, copied): the rows
// an upgraded program finds waiting.
inline QByteArray FormatOneBytes(const journal::Entry &entry)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << quint8(1) << entry.uid << entry.host << entry.user << entry.instant.toMSecsSinceEpoch()
        << entry.calculator << qint32(entry.inputs.size());
    for (const journal::Input &input : entry.inputs)
        out << input.field << input.caption << journal::ExtendedToBytes(input.value);
    out << entry.resultText;
    PutFormatOneValue(out, entry.resultValue);
    out << entry.unit << qint32(entry.chlorideNotices);
    PutFormatOneValue(out, entry.chlorideLeftPpb);
    out << entry.stop << qint64(entry.steps) << entry.outcome << entry.message
        << entry.programVersion << entry.note;
    return bytes;
}

// Rows put straight into a queue file, as another program (or an older one) left them.
class QueueFile
{
public:
    explicit QueueFile(const QString &path) : name_(QStringLiteral("queue-file-%1").arg(++Serial()))
    {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(path);
        db_.open();
    }
    ~QueueFile()
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    QueueFile(const QueueFile &) = delete;
    QueueFile &operator=(const QueueFile &) = delete;

    // The layout and settings of the first programs' queue file.
    bool MakeFormatOneLayout()
    {
        QSqlQuery query(db_);
        return query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) &&
               query.exec(QStringLiteral("CREATE TABLE waiting ("
                                         "seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                                         "uid TEXT NOT NULL UNIQUE, "
                                         "entry BLOB NOT NULL) STRICT"));
    }
    bool Insert(const QString &uid, const QByteArray &entry)
    {
        QSqlQuery query(db_);
        // Qt binds empty bytes as NULL, which the column refuses.
        query.prepare(
            entry.isEmpty()
                ? QStringLiteral("INSERT INTO waiting (uid, entry) VALUES (:uid, x'')")
                : QStringLiteral("INSERT INTO waiting (uid, entry) VALUES (:uid, :entry)"));
        query.bindValue(QStringLiteral(":uid"), uid);
        if (!entry.isEmpty())
            query.bindValue(QStringLiteral(":entry"), entry);
        return query.exec();
    }
    // Each row set aside: its seq, its bytes, and whether it says why.
    QList<std::tuple<qint64, QByteArray, bool>> SetAside()
    {
        QList<std::tuple<qint64, QByteArray, bool>> rows;
        QSqlQuery query(db_);
        if (query.exec(QStringLiteral("SELECT seq, entry, reason FROM set_aside ORDER BY seq")))
            while (query.next())
                rows.append({query.value(0).toLongLong(), query.value(1).toByteArray(),
                             !query.value(2).toString().isEmpty()});
        return rows;
    }
    QSqlError Exec(const QString &statement)
    {
        QSqlQuery query(db_);
        return query.exec(statement) ? QSqlError() : query.lastError();
    }

private:
    static int &Serial()
    {
        static int serial = 0;
        return serial;
    }
    QString name_;
    QSqlDatabase db_;
};

// The CSV `reader` exports for `filter`, as bytes; what was written so far, with a warning, when
// the export fails.
inline QByteArray ExportBytes(const journal::Reader &reader, const journal::Filter &filter = {})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QString error;
    if (journal::ExportCsv(reader, filter, buffer, {}, &error) != journal::ExportStatus::Written)
        qWarning("export failed: %s", qPrintable(error));
    return bytes;
}

// An export without the chain's head it ends with, which differs between two journals of the
// same entries (a file's and a server's chains are their own); empty when it has none.
inline QByteArray WithoutHead(const QByteArray &bytes)
{
    const qsizetype last = bytes.lastIndexOf("\r\n# chain head ");
    return last < 0 ? QByteArray() : bytes.left(last + 2);
}

} // namespace journal_test
