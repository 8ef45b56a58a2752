#include "journal/server/queue.h"

#include "journal/columns.h"
#include "journal/extended_bytes.h"
#include "journal/journal.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QLoggingCategory>
#include <QSet>
#include <QSqlError>
#include <QStringDecoder>
#include <QVariant>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <variant>

namespace journal::detail {

namespace {

Q_LOGGING_CATEGORY(lcQueue, "drumwater.journal.queue")

constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;

// The first byte of every row's entry: the format it was written in. Format 1 (fixed fields in
// QDataStream order) broke with any new field; format 2 is a list of tagged fields, so a later
// program adds fields within format 2 and only bumps the byte for a change an older reader must
// not read at all.
constexpr quint8 kFormat1 = 1;
constexpr quint8 kFormat2 = 2;

// Format 2, after the format byte: one record per field, each its tag (2 bytes), its payload's
// length (4 bytes), both little-endian, and the payload. Texts are UTF-8, whole numbers 8 bytes
// little-endian, full values their ten bytes; an input is a record whose payload is records of
// its own. A value that is absent (no result value, no chloride left) has no record. A reader
// skips a record whose tag it does not know, unless the tag carries kMustRead: a later program
// marks so a field that must not be lost by an older one, which then sets the row aside.
constexpr quint16 kMustRead = 0x8000;

// The fields' tags are the column table's (columns.h); this one is the queue's own: an input,
// whose payload is records of the input's columns.
constexpr quint16 kInput = 6;

// The column of `table` whose field `tag` is; nullptr for none.
const Column *ColumnOfTag(Table table, quint16 tag)
{
    for (const Column &column : Columns()) {
        if (column.table == table && column.queueTag != 0 && column.queueTag == tag)
            return &column;
    }
    return nullptr;
}

QString ConnectionName()
{
    static std::atomic<int> serial = 0;
    return QStringLiteral("journal-queue-%1").arg(++serial);
}

class Records
{
public:
    void Add(quint16 tag, QByteArrayView payload)
    {
        char head[6];
        qToLittleEndian(tag, head);
        qToLittleEndian(quint32(payload.size()), head + 2);
        bytes_.append(head, sizeof head).append(payload);
    }
    void Text(quint16 tag, const QString &text) { Add(tag, text.toUtf8()); }
    void Whole(quint16 tag, qint64 value)
    {
        char payload[8];
        qToLittleEndian(value, payload);
        Add(tag, QByteArrayView(payload, sizeof payload));
    }
    void Value(quint16 tag, const std::optional<core::extended> &value)
    {
        if (value)
            Add(tag, ExtendedToBytes(*value));
    }
    const QByteArray &Bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

// Adds the record of each of `table`'s columns that the queue keeps: an entry's or an input's.
void AddColumns(Records &r, Table table, const Entry *entry, const Input *input)
{
    for (const Column &column : Columns()) {
        if (column.table != table || column.queueTag == 0)
            continue;
        const quint16 tag = column.queueTag;
        std::visit(Overloaded{
                       [](std::monostate) {},
                       [&](QString Entry::*m) { r.Text(tag, entry->*m); },
                       [&](QDateTime Entry::*m) { r.Whole(tag, (entry->*m).toMSecsSinceEpoch()); },
                       [&](int Entry::*m) { r.Whole(tag, entry->*m); },
                       [&](qint64 Entry::*m) { r.Whole(tag, entry->*m); },
                       [&](std::optional<core::extended> Entry::*m) { r.Value(tag, entry->*m); },
                       [&](QString Input::*m) { r.Text(tag, input->*m); },
                       [&](core::extended Input::*m) { r.Value(tag, input->*m); },
                       [](int Input::*) {}, // a judgement: the store makes it, never queued
                   },
                   column.member);
    }
}

struct Record
{
    quint16 tag = 0;
    QByteArrayView payload;
};

// The records of `bytes`; nothing unless they fill it exactly.
std::optional<QList<Record>> SplitRecords(QByteArrayView bytes)
{
    QList<Record> records;
    while (!bytes.isEmpty()) {
        if (bytes.size() < 6)
            return std::nullopt;
        const quint16 tag = qFromLittleEndian<quint16>(bytes.data());
        const quint32 length = qFromLittleEndian<quint32>(bytes.data() + 2);
        if (quint64(length) > quint64(bytes.size() - 6))
            return std::nullopt;
        records.append({tag, bytes.sliced(6, length)});
        bytes = bytes.sliced(6 + qsizetype(length));
    }
    return records;
}

// Reads format 2's payloads, remembering the first thing that does not fit.
class Fields
{
public:
    bool Text(QByteArrayView payload, QString &text)
    {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decoder(payload);
        return !decoder.hasError() || Fail(QStringLiteral("a text that is not UTF-8"));
    }
    bool Whole(QByteArrayView payload, qint64 &value)
    {
        if (payload.size() != 8)
            return Fail(QStringLiteral("a whole number of %1 bytes").arg(payload.size()));
        value = qFromLittleEndian<qint64>(payload.data());
        return true;
    }
    bool Value(QByteArrayView payload, core::extended &value)
    {
        const std::optional<core::extended> read = ExtendedFromBytes(payload);
        if (!read)
            return Fail(QStringLiteral("a full value of %1 bytes").arg(payload.size()));
        value = *read;
        return true;
    }
    // False when `tag` came before in the same list (a field is written once), or is unknown
    // and must be read.
    bool Once(quint16 tag, bool known)
    {
        if (!known)
            return !(tag & kMustRead) ||
                   Fail(QStringLiteral("field %1, which this program does not know").arg(tag));
        if (seen_.contains(tag))
            return Fail(QStringLiteral("field %1 twice").arg(tag));
        seen_.insert(tag);
        return true;
    }
    bool Fail(const QString &why)
    {
        if (why_.isEmpty())
            why_ = why;
        return false;
    }
    // The payload of `column`'s record into its member of `entry` or `input`.
    bool Read(const Column &column, QByteArrayView payload, Entry *entry, Input *input)
    {
        qint64 whole = 0;
        core::extended value = 0;
        return std::visit(Overloaded{
                              [](std::monostate) { return true; },
                              [&](QString Entry::*m) { return Text(payload, entry->*m); },
                              [&](QDateTime Entry::*m) {
                                  const bool fine = Whole(payload, whole);
                                  entry->*m = QDateTime::fromMSecsSinceEpoch(whole, Qt::UTC);
                                  return fine;
                              },
                              [&](int Entry::*m) {
                                  bool fine = Whole(payload, whole);
                                  // Counts: what an int cannot hold is no count this program made.
                                  if (fine &&
                                      (whole < 0 || whole > std::numeric_limits<int>::max()))
                                      fine = Fail(QStringLiteral("%1 %2").arg(whole).arg(
                                          QString::fromLatin1(column.name).replace(u'_', u' ')));
                                  entry->*m = int(whole);
                                  return fine;
                              },
                              [&](qint64 Entry::*m) {
                                  const bool fine = Whole(payload, whole);
                                  entry->*m = whole;
                                  return fine;
                              },
                              [&](std::optional<core::extended> Entry::*m) {
                                  const bool fine = Value(payload, value);
                                  entry->*m = value;
                                  return fine;
                              },
                              [&](QString Input::*m) { return Text(payload, input->*m); },
                              [&](core::extended Input::*m) { return Value(payload, input->*m); },
                              [](int Input::*) { return true; }, // never queued
                          },
                          column.member);
    }
    const QString &Why() const { return why_; }

private:
    QSet<quint16> seen_;
    QString why_;
};

std::optional<Input> InputFromRecords(QByteArrayView bytes, Fields &fields)
{
    const std::optional<QList<Record>> records = SplitRecords(bytes);
    if (!records) {
        fields.Fail(QStringLiteral("an input that does not split into fields"));
        return std::nullopt;
    }
    Fields own;
    Input input;
    bool valued = false;
    for (const Record &r : *records) {
        const Column *column = ColumnOfTag(Table::Input, r.tag);
        bool fine = own.Once(r.tag, column != nullptr);
        if (fine && column) {
            fine = own.Read(*column, r.payload, nullptr, &input);
            valued = valued || column->kind == Kind::Value;
        }
        if (!fine) {
            fields.Fail(QStringLiteral("an input with %1").arg(own.Why()));
            return std::nullopt;
        }
    }
    // A full value has no empty form to stand for it: without its record the input is lost.
    if (!valued) {
        fields.Fail(QStringLiteral("an input without its value"));
        return std::nullopt;
    }
    return input;
}

std::optional<Entry> EntryFromFormat2(QByteArrayView bytes, QString &why)
{
    const std::optional<QList<Record>> records = SplitRecords(bytes);
    if (!records) {
        why = QStringLiteral("its fields do not fill its bytes");
        return std::nullopt;
    }
    Fields fields;
    Entry entry;
    entry.programVersion.clear(); // what the row says, not this program's
    for (const Record &r : *records) {
        bool fine = true;
        if (r.tag == kInput) {
            if (std::optional<Input> input = InputFromRecords(r.payload, fields))
                entry.inputs.append(std::move(*input));
            else
                fine = false;
        } else if (const Column *column = ColumnOfTag(Table::Entry, r.tag)) {
            fine = fields.Once(r.tag, true) && fields.Read(*column, r.payload, &entry, nullptr);
        } else {
            fine = fields.Once(r.tag, false);
        }
        if (!fine) {
            why = fields.Why();
            return std::nullopt;
        }
    }
    return entry;
}

bool GetValue(QDataStream &in, std::optional<core::extended> &value)
{
    bool present = false;
    in >> present;
    value.reset();
    if (!present)
        return true;
    QByteArray bytes;
    in >> bytes;
    value = ExtendedFromBytes(bytes);
    return value.has_value();
}

// Format 1 as programs of that format wrote it. History: never changed, only read.
std::optional<Entry> EntryFromFormat1(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    quint8 format = 0;
    in >> format;
    if (format != kFormat1)
        return std::nullopt;
    Entry entry;
    qint64 instant = 0;
    qint32 inputs = 0;
    in >> entry.uid >> entry.host >> entry.user >> instant >> entry.calculator >> inputs;
    entry.instant = QDateTime::fromMSecsSinceEpoch(instant, Qt::UTC);
    if (inputs < 0 || inputs > 5)
        return std::nullopt;
    for (qint32 i = 0; i < inputs; ++i) {
        Input input;
        QByteArray value;
        in >> input.field >> input.caption >> value;
        const std::optional<core::extended> read = ExtendedFromBytes(value);
        if (!read)
            return std::nullopt;
        input.value = *read;
        entry.inputs << input;
    }
    in >> entry.resultText;
    if (!GetValue(in, entry.resultValue))
        return std::nullopt;
    qint32 notices = 0;
    in >> entry.unit >> notices;
    entry.chlorideNotices = notices;
    if (!GetValue(in, entry.chlorideLeftPpb))
        return std::nullopt;
    qint64 steps = 0;
    in >> entry.stop >> steps >> entry.outcome >> entry.message >> entry.programVersion >>
        entry.note;
    entry.steps = steps;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return entry;
}

// The entry of a row, if the program can both read it and write it as an entry; otherwise why
// not, for the row's place aside.
std::optional<Entry> Readable(const QByteArray &bytes, QString &why)
{
    std::optional<Entry> entry = EntryFromBytes(bytes, &why);
    if (!entry)
        return std::nullopt;
    if (entry->uid.isEmpty())
        why = QStringLiteral("an entry without a uid");
    else
        why = CheckEntry(*entry);
    if (!why.isEmpty())
        return std::nullopt;
    return entry;
}

} // namespace

QByteArray EntryBytes(const Entry &entry)
{
    Records r;
    AddColumns(r, Table::Entry, &entry, nullptr);
    for (const Input &input : entry.inputs) {
        Records own;
        AddColumns(own, Table::Input, nullptr, &input);
        r.Add(kInput, own.Bytes());
    }
    return char(kFormat2) + r.Bytes();
}

std::optional<Entry> EntryFromBytes(const QByteArray &bytes, QString *why)
{
    QString reason;
    std::optional<Entry> entry;
    const int format = bytes.isEmpty() ? -1 : quint8(bytes[0]);
    if (format == kFormat1) {
        entry = EntryFromFormat1(bytes);
        if (!entry)
            reason = QStringLiteral("format 1 that does not read as an entry");
    } else if (format == kFormat2) {
        entry = EntryFromFormat2(QByteArrayView(bytes).sliced(1), reason);
        if (!entry)
            reason = QStringLiteral("format 2 with %1").arg(reason);
    } else if (format < 0) {
        reason = QStringLiteral("no bytes at all");
    } else {
        reason = QStringLiteral("format %1, which this program (%2) does not know")
                     .arg(format)
                     .arg(ProgramVersion());
    }
    if (why)
        *why = reason;
    return entry;
}

Queue::Queue(const QString &path) : path_(path), name_(ConnectionName()) {}

Queue::~Queue()
{
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
}

QString Queue::Path() const
{
    return path_;
}

QString Queue::Problem(const QSqlError &error) const
{
    return QStringLiteral("The local queue %1 cannot be used: %2.").arg(path_, error.text());
}

bool Queue::Exec(const QString &statement, QSqlError &error)
{
    QSqlQuery query(db_);
    if (query.exec(statement))
        return true;
    error = query.lastError();
    return false;
}

bool Queue::Open(QString &problem)
{
    if (path_.isEmpty()) {
        problem = QStringLiteral("Entries have no local queue to wait in: no folder for "
                                 "application data is known.");
        return false;
    }
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) {
        problem = QStringLiteral("The local queue %1 cannot be kept: its folder cannot be created.")
                      .arg(path_);
        return false;
    }
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db_.setDatabaseName(path_);
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeout.count()));
    QSqlError error;
    if (!db_.open()) {
        problem = Problem(db_.lastError());
        return false;
    }
    // Programs (and a program's two threads) that open a new queue at once meet SQLite's lock
    // while one of them turns on the log, where the busy timeout does not wait: try again.
    const auto until = std::chrono::steady_clock::now() + kBusyTimeout;
    for (;;) {
        // WAL and FULL: an entry in the queue survives a crash or a power cut like one in a file.
        // The table of rows set aside came after the first programs: a file of theirs gets it
        // here, and they go on using the file as they did.
        if (Exec(QStringLiteral("PRAGMA journal_mode = WAL"), error) &&
            Exec(QStringLiteral("PRAGMA synchronous = FULL"), error) &&
            Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS waiting ("
                                "seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                                "uid TEXT NOT NULL UNIQUE, "
                                "entry BLOB NOT NULL) STRICT"),
                 error) &&
            Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS set_aside ("
                                "seq INTEGER PRIMARY KEY, "
                                "uid TEXT NOT NULL, "
                                "entry BLOB NOT NULL, "
                                "reason TEXT NOT NULL, "
                                "set_aside_at INTEGER NOT NULL, "
                                "set_aside_by TEXT NOT NULL) STRICT"),
                 error) &&
            // Kept for whoever can read them later, whatever program or console opens the file.
            Exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS set_aside_kept "
                                "BEFORE DELETE ON set_aside BEGIN "
                                "SELECT RAISE(ABORT, 'rows set aside are kept'); END"),
                 error) &&
            // REPLACE deletes without the delete trigger: refused before it gets that far.
            Exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS set_aside_once "
                                "BEFORE INSERT ON set_aside "
                                "WHEN EXISTS (SELECT 1 FROM set_aside WHERE seq = NEW.seq) BEGIN "
                                "SELECT RAISE(ABORT, 'rows set aside are kept as they are'); END"),
                 error) &&
            Exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS set_aside_unchanged "
                                "BEFORE UPDATE ON set_aside BEGIN "
                                "SELECT RAISE(ABORT, 'rows set aside are kept as they are'); END"),
                 error))
            return true;
        const int code = error.nativeErrorCode().toInt() & 0xff;
        if ((code != kSqliteBusy && code != kSqliteLocked) ||
            std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    problem = Problem(error);
    return false;
}

bool Queue::Push(std::span<const Entry *const> entries, QString &problem)
{
    QSqlError error;
    if (!Exec(QStringLiteral("BEGIN IMMEDIATE"), error)) {
        problem = Problem(error);
        return false;
    }
    QSqlQuery insert(db_);
    bool done = insert.prepare(
        QStringLiteral("INSERT OR IGNORE INTO waiting (uid, entry) VALUES (:uid, :entry)"));
    for (const Entry *entry : entries) {
        if (!done)
            break;
        insert.bindValue(QStringLiteral(":uid"), entry->uid);
        insert.bindValue(QStringLiteral(":entry"), EntryBytes(*entry));
        done = insert.exec();
    }
    if (!done)
        error = insert.lastError();
    insert = QSqlQuery();
    if (done && Exec(QStringLiteral("COMMIT"), error))
        return true;
    QSqlError ignored;
    Exec(QStringLiteral("ROLLBACK"), ignored);
    problem = Problem(error);
    return false;
}

// In one transaction, so that each row is always in exactly one of the two tables.
bool Queue::MoveAside(const QList<std::pair<qint64, QString>> &rows, QSqlError &error)
{
    if (!Exec(QStringLiteral("BEGIN IMMEDIATE"), error))
        return false;
    QSqlQuery copy(db_);
    copy.prepare(QStringLiteral(
        "INSERT INTO set_aside (seq, uid, entry, reason, set_aside_at, set_aside_by) "
        "SELECT seq, uid, entry, :reason, :at, :by FROM waiting WHERE seq = :seq"));
    QSqlQuery remove(db_);
    remove.prepare(QStringLiteral("DELETE FROM waiting WHERE seq = :seq"));
    bool done = true;
    for (const auto &[seq, reason] : rows) {
        copy.bindValue(QStringLiteral(":reason"), reason);
        copy.bindValue(QStringLiteral(":at"), QDateTime::currentMSecsSinceEpoch());
        copy.bindValue(QStringLiteral(":by"), ProgramVersion());
        copy.bindValue(QStringLiteral(":seq"), seq);
        remove.bindValue(QStringLiteral(":seq"), seq);
        if (!copy.exec()) {
            error = copy.lastError();
            done = false;
        } else if (!remove.exec()) {
            error = remove.lastError();
            done = false;
        }
        if (!done)
            break;
    }
    copy = QSqlQuery();
    remove = QSqlQuery();
    if (done && Exec(QStringLiteral("COMMIT"), error))
        return true;
    QSqlError ignored;
    Exec(QStringLiteral("ROLLBACK"), ignored);
    return false;
}

bool Queue::Oldest(int limit, QList<Waiting> &waiting, SetAside &setAside, QString &problem)
{
    waiting.clear();
    setAside = {};
    qint64 after = 0; // AUTOINCREMENT counts from 1
    bool done = true;
    while (done && waiting.size() < limit) {
        const qsizetype asked = limit - waiting.size();
        QSqlQuery query(db_);
        query.setForwardOnly(true);
        query.prepare(QStringLiteral(
            "SELECT seq, entry, uid FROM waiting WHERE seq > :after ORDER BY seq LIMIT :limit"));
        query.bindValue(QStringLiteral(":after"), after);
        query.bindValue(QStringLiteral(":limit"), qint64(asked));
        if (!query.exec()) {
            problem = Problem(query.lastError());
            done = false;
            break;
        }
        QList<std::pair<qint64, QString>> unreadable;
        QStringList uids;
        qsizetype rows = 0;
        while (query.next()) {
            ++rows;
            after = query.value(0).toLongLong();
            QString why;
            if (std::optional<Entry> entry = Readable(query.value(1).toByteArray(), why)) {
                waiting.append({after, std::move(*entry)});
            } else {
                unreadable.append({after, why});
                uids.append(query.value(2).toString());
            }
        }
        query = QSqlQuery();
        if (!unreadable.isEmpty()) {
            QSqlError error;
            if (!MoveAside(unreadable, error)) {
                problem = Problem(error);
                done = false;
                break;
            }
            for (const auto &[seq, why] : unreadable)
                qCWarning(lcQueue, "row %lld of %s set aside: %s", seq, qUtf8Printable(path_),
                          qUtf8Printable(why));
            setAside.count += unreadable.size();
            setAside.uids += uids;
        }
        if (rows < asked)
            break;
    }
    if (!done)
        waiting.clear();
    if (setAside.count > 0) {
        const qint64 total = SetAsideCount();
        const QString all = total > 0 ? QStringLiteral(" (%1 there in all)").arg(total) : QString();
        setAside.message =
            setAside.count == 1
                ? QStringLiteral("An entry waiting in %1 cannot be read by this program; it was "
                                 "set aside and is kept in that file's table \"set_aside\"%2.")
                      .arg(path_, all)
                : QStringLiteral("%1 entries waiting in %2 cannot be read by this program; they "
                                 "were set aside and are kept in that file's table "
                                 "\"set_aside\"%3.")
                      .arg(setAside.count)
                      .arg(path_, all);
    }
    return done;
}

bool Queue::Oldest(int limit, QList<Waiting> &waiting, QString &problem)
{
    SetAside setAside;
    const bool done = Oldest(limit, waiting, setAside, problem);
    if (setAside.count > 0)
        qCWarning(lcQueue, "%s", qUtf8Printable(setAside.message));
    return done;
}

bool Queue::RemoveThrough(qint64 seq, QString &problem)
{
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("DELETE FROM waiting WHERE seq <= :seq"));
    query.bindValue(QStringLiteral(":seq"), seq);
    if (query.exec())
        return true;
    problem = Problem(query.lastError());
    return false;
}

qint64 Queue::Count()
{
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM waiting")) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

qint64 Queue::SetAsideCount()
{
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM set_aside")) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

} // namespace journal::detail
