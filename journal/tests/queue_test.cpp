// The local queue in one process, on real SQLite files: rows written by earlier programs come out
// bit for bit, rows this program cannot read are set aside (kept, never in the way of the rows
// behind them), and later programs' fields are skipped or respected as they ask.

#include "journal/extended_bytes.h"
#include "journal/server/queue.h"
#include "journal/tests/test_support.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace journal;
using namespace journal::detail;
using namespace journal_test;

namespace {

// One format-2 record: its tag, its payload's length, the payload.
QByteArray Record(quint16 tag, const QByteArray &payload)
{
    // The head is six bytes, a little-endian 16-bit tag and then a 32-bit payload length, so tag 6
    // with a 5-byte payload starts 06 00 05 00 00 00.
    char head[6];
    qToLittleEndian(tag, head);
    qToLittleEndian(quint32(payload.size()), head + 2);
    // The explicit length matters because the head often holds zero bytes, and a constructor
    // reading up to the first NUL would cut it short.
    return QByteArray(head, 6) + payload;
}

// Format-2 bytes with `extra` added at the end of the first input's records.
QByteArray WithinFirstInput(const QByteArray &bytes, const QByteArray &extra)
{
    // Byte 0 is the format byte (roundTrip finds 02 there) and is copied as it is; the records
    // begin at offset 1.
    QByteArray out = bytes.left(1);
    qsizetype at = 1;
    bool done = false;
    // Each step reads one six-byte head and moves past it and its payload, so the input is taken
    // to be well-formed format-2 bytes.
    while (at < bytes.size()) {
        const quint16 tag = qFromLittleEndian<quint16>(bytes.constData() + at);
        const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + at + 2);
        QByteArray payload = bytes.mid(at + 6, length);
        // Only the first input record grows; any later ones are copied unchanged.
        if (tag == 6 && !done) { // an input
            payload += extra;
            done = true;
        }
        // Re-encoding through Record writes the grown length into the head: a 20-byte input plus
        // an 11-byte extra record, Record(tag, "later"), becomes a 31-byte payload.
        out += Record(tag, payload);
        // This advances by the old length, because `at` walks the source bytes and not the output.
        at += 6 + length;
    }
    return out;
}

// Push takes pointers, which point into the caller's list and so stay valid for the whole call.
bool PushAll(Queue &queue, const QList<Entry> &entries, QString &problem)
{
    std::vector<const Entry *> pointers;
    for (const Entry &entry : entries)
        pointers.push_back(&entry);
    return queue.Push(pointers, problem);
}

} // namespace

// The queue is driven through Queue, while QueueFile writes raw rows and layouts that Queue itself
// would never produce.
class QueueTest : public QObject
{
    Q_OBJECT

private slots:
    void formatOneRowsRead();
    void roundTrip();
    // QTest pairs each _data slot with the slot of the same name and runs that slot once per row.
    void laterFields_data();
    void laterFields();
    void unreadableRowsSetAside_data();
    void unreadableRowsSetAside();
    void setAsideRowsKept();
};

// A queue left by a program of format 1 (its layout, its bytes): every entry comes out bit for bit
// and in order, before those this program adds.
void QueueTest::formatOneRowsRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("queue.sqlite"));
    const QList<Entry> entries = Stamped();
    // All but the last two entries go in through the format-1 layout, and the last two go through
    // Queue, to show that the old rows come out first.
    const qsizetype old = entries.size() - 2;
    {
        // The scope closes QueueFile before Queue opens the same file.
        QueueFile file(path);
        QVERIFY(file.MakeFormatOneLayout());
        for (qsizetype i = 0; i < old; ++i)
            QVERIFY(file.Insert(entries[i].uid, FormatOneBytes(entries[i])));
    }
    Queue queue(path);
    QString problem;
    QVERIFY2(queue.Open(problem), qPrintable(problem));
    QVERIFY2(PushAll(queue, entries.mid(old), problem), qPrintable(problem));
    QList<Waiting> waiting;
    SetAside setAside;
    // A limit of 100 is above the number of samples, so one read returns every row.
    QVERIFY2(queue.Oldest(100, waiting, setAside, problem), qPrintable(problem));
    QCOMPARE(setAside.count, 0);
    QCOMPARE(setAside.message, QString());
    QCOMPARE(waiting.size(), entries.size());
    for (qsizetype i = 0; i < waiting.size(); ++i) {
        // Sequence numbers start at 1 and have no gaps, because nothing has been removed yet.
        QCOMPARE(waiting[i].seq, i + 1);
        QCOMPARE(waiting[i].entry.uid, entries[i].uid);
        QCOMPARE(waiting[i].entry.host, entries[i].host);
        QCOMPARE(waiting[i].entry.user, entries[i].user);
        QCOMPARE(Differences(waiting[i].entry, entries[i]), QString());
    }
    QCOMPARE(queue.Count(), entries.size());
    QCOMPARE(queue.SetAsideCount(), 0);
}

// What this program writes, it reads back bit for bit, in format 2.
void QueueTest::roundTrip()
{
    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so Open must create it.
    const QString path = dir.filePath(QStringLiteral("sub/queue.sqlite"));
    const QList<Entry> entries = Stamped();
    Queue queue(path);
    QString problem;
    QVERIFY2(queue.Open(problem), qPrintable(problem));
    QVERIFY2(PushAll(queue, entries, problem), qPrintable(problem));
    // The entry has the same uid as one already waiting, and the size check below shows that no
    // second row appears.
    QVERIFY2(PushAll(queue, entries.mid(0, 1), problem), qPrintable(problem)); // not twice
    QList<Waiting> waiting;
    SetAside setAside;
    QVERIFY2(queue.Oldest(100, waiting, setAside, problem), qPrintable(problem));
    QCOMPARE(setAside.count, 0);
    QCOMPARE(waiting.size(), entries.size());
    for (qsizetype i = 0; i < waiting.size(); ++i) {
        QCOMPARE(waiting[i].entry.uid, entries[i].uid);
        QCOMPARE(waiting[i].entry.host, entries[i].host);
        QCOMPARE(waiting[i].entry.user, entries[i].user);
        QCOMPARE(Differences(waiting[i].entry, entries[i]), QString());
    }
    RawConnection raw(path);
    // The first byte of every stored blob must be the format byte 02.
    QCOMPARE(raw.Column(QStringLiteral("SELECT hex(substr(entry, 1, 1)) FROM waiting")),
             QStringList(entries.size(), QStringLiteral("02")));

    // RemoveThrough takes the third row's seq and removes every row up to and including it, so
    // three fewer remain and entries[3] leads.
    QVERIFY2(queue.RemoveThrough(waiting[2].seq, problem), qPrintable(problem));
    QVERIFY2(queue.Oldest(100, waiting, setAside, problem), qPrintable(problem));
    QCOMPARE(waiting.size(), entries.size() - 3);
    QCOMPARE(waiting[0].entry.uid, entries[3].uid);
    QCOMPARE(queue.Count(), entries.size() - 3);
}

void QueueTest::laterFields_data()
{
    QTest::addColumn<bool>("inInput");
    QTest::addColumn<quint16>("tag");
    QTest::addColumn<bool>("read");
    QTest::newRow("entry field that may be skipped") << false << quint16(99) << true;
    // Setting the high bit, 0x8000, on the tag marks a field that must be read, and these rows
    // expect such a row to be set aside instead.
    QTest::newRow("entry field that must be read") << false << quint16(0x8000 | 99) << false;
    QTest::newRow("input field that may be skipped") << true << quint16(9) << true;
    QTest::newRow("input field that must be read") << true << quint16(0x8000 | 9) << false;
}

// A later program's new field: skipped when it allows, and otherwise the row is set aside rather
// than sent without it.
void QueueTest::laterFields()
{
    QFETCH(bool, inInput);
    QFETCH(quint16, tag);
    QFETCH(bool, read);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("queue.sqlite"));
    const Entry entry = Stamped()[3];
    // The extra record is 11 bytes: a 6-byte head and then "later".
    const QByteArray extra = Record(tag, QByteArrayLiteral("later"));
    // The extra record goes either inside the first input's records or after the entry's last
    // record.
    const QByteArray bytes =
        inInput ? WithinFirstInput(EntryBytes(entry), extra) : EntryBytes(entry) + extra;
    QVERIFY(bytes.contains("later"));
    Queue queue(path);
    QString problem;
    // Open runs before the raw insert so that the file already has the queue's layout.
    QVERIFY2(queue.Open(problem), qPrintable(problem));
    {
        QueueFile file(path);
        QVERIFY(file.Insert(entry.uid, bytes));
    }
    QList<Waiting> waiting;
    SetAside setAside;
    QVERIFY2(queue.Oldest(100, waiting, setAside, problem), qPrintable(problem));
    // A readable row comes back alone, and an unreadable one comes back only as a count.
    QCOMPARE(waiting.size(), read ? 1 : 0);
    QCOMPARE(setAside.count, read ? 0 : 1);
    if (read)
        QCOMPARE(Differences(waiting[0].entry, entry), QString());
}

void QueueTest::unreadableRowsSetAside_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const Entry entry = Stamped()[3];
    const QByteArray one = FormatOneBytes(entry);
    const QByteArray two = EntryBytes(entry);
    Entry unknown = entry;
    unknown.calculator = QStringLiteral("ph-later");
    Entry noUid = entry;
    noUid.uid.clear();
    QTest::newRow("no bytes") << QByteArray();
    QTest::newRow("garbage") << QByteArrayLiteral("\xff\x00 not an entry");
    // Only the format byte changes, to 3, and the rest are valid format-2 records.
    QTest::newRow("a later format") << QByteArray(char(3) + two.mid(1));
    QTest::newRow("format 1 cut short") << one.chopped(3);
    QTest::newRow("format 1 with bytes after") << one + '\0';
    QTest::newRow("format 2 cut short") << two.chopped(3);
    // The uid record, tag 1, appears a second time.
    QTest::newRow("format 2 field twice") << two + Record(1, entry.uid.toUtf8());
    const QByteArray value = ExtendedToBytes(1.0L);
    // The value is one byte shorter than ExtendedToBytes gives for 1.0L, wrapped in an input
    // record with the same inner tags as the valid one.
    QTest::newRow("format 2 full value of 9 bytes")
        << QByteArray(two + Record(6, Record(1, "ph") + Record(3, value.chopped(1))));
    QTest::newRow("format 2 text not UTF-8")
        << QByteArray(two + Record(6, Record(1, "\xc3\x28") + Record(3, value)));
    QTest::newRow("format 2 input without value")
        << QByteArray(two + Record(6, Record(1, QByteArrayLiteral("ph"))));
    // The bytes are well formed, but the calculator name is not one the journal takes.
    QTest::newRow("an entry no journal takes") << EntryBytes(unknown);
    QTest::newRow("an entry without uid") << FormatOneBytes(noUid);
}

// Two unreadable rows between readable ones: moved aside as they were, counted and named once,
// and the rows behind them come in their place.
void QueueTest::unreadableRowsSetAside()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("queue.sqlite"));
    const QList<Entry> entries = Stamped();
    Queue queue(path);
    QString problem;
    QVERIFY2(queue.Open(problem), qPrintable(problem));
    // One readable row, then the two bad rows, then the rest, so the bad rows take seqs 2 and 3
    // and entries[1] takes seq 4.
    QVERIFY2(PushAll(queue, entries.mid(0, 1), problem), qPrintable(problem));
    {
        QueueFile file(path);
        QVERIFY(file.Insert(QStringLiteral("bad-1"), bytes));
        QVERIFY(file.Insert(QStringLiteral("bad-2"), bytes));
    }
    QVERIFY2(PushAll(queue, entries.mid(1), problem), qPrintable(problem));

    QList<Waiting> waiting;
    SetAside setAside;
    // With a limit of 2, the bad rows do not use up the limit, and the second entry is fetched
    // from behind them.
    QVERIFY2(queue.Oldest(2, waiting, setAside, problem), qPrintable(problem));
    QCOMPARE(waiting.size(), 2);
    QCOMPARE(waiting[0].entry.uid, entries[0].uid);
    QCOMPARE(waiting[1].entry.uid, entries[1].uid);
    QCOMPARE(waiting[1].seq, 4);
    QCOMPARE(setAside.count, 2);
    // The uids of the rows set aside are listed in seq order.
    QCOMPARE(setAside.uids, (QStringList{QStringLiteral("bad-1"), QStringLiteral("bad-2")}));
    QVERIFY2(setAside.message.contains(path), qPrintable(setAside.message));
    QVERIFY2(setAside.message.contains(u"2 entries"), qPrintable(setAside.message));
    QVERIFY2(setAside.message.contains(u"set_aside"), qPrintable(setAside.message));
    QVERIFY2(!setAside.message.contains(u"recorded"), qPrintable(setAside.message));
    // The set-aside rows no longer count as waiting.
    QCOMPARE(queue.Count(), entries.size());
    QCOMPARE(queue.SetAsideCount(), 2);

    // Told once: the next reading finds only readable rows.
    QVERIFY2(queue.Oldest(100, waiting, setAside, problem), qPrintable(problem));
    QCOMPARE(setAside.count, 0);
    QCOMPARE(setAside.message, QString());
    QCOMPARE(waiting.size(), entries.size());
    for (qsizetype i = 0; i < waiting.size(); ++i)
        QCOMPARE(Differences(waiting[i].entry, entries[i]), QString());
    // Removing through the last seq empties the waiting rows, while the set-aside rows stay.
    QVERIFY2(queue.RemoveThrough(waiting.back().seq, problem), qPrintable(problem));
    QCOMPARE(queue.Count(), 0);

    QueueFile file(path);
    const auto aside = file.SetAside();
    QCOMPARE(aside.size(), 2);
    for (qsizetype i = 0; i < aside.size(); ++i) {
        // Set-aside rows keep their original seqs, 2 and 3, and their bytes exactly.
        QCOMPARE(std::get<0>(aside[i]), i + 2);
        QCOMPARE(std::get<1>(aside[i]).toHex(), bytes.toHex());
        QVERIFY(std::get<2>(aside[i]));
    }
}

// Rows set aside stay, whatever opens the file: no program or console deletes or changes them.
void QueueTest::setAsideRowsKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("queue.sqlite"));
    Queue queue(path);
    QString problem;
    QVERIFY2(queue.Open(problem), qPrintable(problem));
    {
        QueueFile file(path);
        QVERIFY(file.Insert(QStringLiteral("bad"), QByteArrayLiteral("bad")));
    }
    QList<Waiting> waiting;
    SetAside setAside;
    QVERIFY2(queue.Oldest(100, waiting, setAside, problem), qPrintable(problem));
    QCOMPARE(setAside.count, 1);
    // The message says "An entry" for a single row, where unreadableRowsSetAside expects "2
    // entries".
    QVERIFY2(setAside.message.contains(u"An entry"), qPrintable(setAside.message));

    RawConnection raw(path);
    // Each statement must give a valid result from Exec, and the checks after it show that none of
    // the four took effect.
    for (const char *statement :
         {"DELETE FROM set_aside", "UPDATE set_aside SET entry = x'00'",
          "UPDATE set_aside SET seq = 7",
          "INSERT OR REPLACE INTO set_aside VALUES (1, 'x', x'00', 'none', 0, 'console')"})
        QVERIFY2(raw.Exec(QString::fromLatin1(statement)).isValid(), statement);
    QCOMPARE(raw.Value(QStringLiteral("SELECT count(*) FROM set_aside")).toInt(), 1);
    QCOMPARE(raw.Value(QStringLiteral("SELECT entry FROM set_aside")).toByteArray(),
             QByteArrayLiteral("bad"));
}

// This macro creates a QCoreApplication with no GUI and runs every slot of QueueTest.
QTEST_GUILESS_MAIN(QueueTest)
#include "queue_test.moc"
