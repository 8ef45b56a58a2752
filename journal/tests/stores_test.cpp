// The two stores behind one interface: a file and a server answer the writer's calls and a
// Reader's the same way, and their outcomes say the same thing (done, later, refused).

#include "journal/file/store.h"
#include "journal/location.h"
#include "journal/server/store.h"
#include "journal/stores.h"
#include "journal/tests/test_support.h"
#include "test_server.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace journal;
using namespace journal::detail;
using namespace journal_test;
using namespace std::chrono_literals;

namespace {

// Chooses the store by the address alone: a server address gets a ServerStore built from its
// parsed location, and anything else is treated as a file path.
std::unique_ptr<WriteStore> WriteSideOf(const QString &where)
{
    // The parsed location is dereferenced unchecked, so every address IsServerAddress accepts must
    // also parse with a server part.
    if (IsServerAddress(where))
        return std::make_unique<ServerStore>(*ParseLocation(where)->server);
    return std::make_unique<Store>(where, 2s);
}

// The pointers point into `entries` itself, so they stay usable only while that list lives and is
// not changed; callers hold it const for the whole test.
QList<const Entry *> Pointers(const QList<Entry> &entries)
{
    QList<const Entry *> pointers;
    for (const Entry &entry : entries)
        pointers << &entry;
    return pointers;
}

} // namespace

class StoresTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writtenOnceReadBack_data();
    void writtenOnceReadBack();
    void outcomes_data();
    void outcomes();

private:
    // Adds the row `name` for a file and, when there is a server, for a server.
    void AddStores();

    QTemporaryDir home_;
    // Null when the shared server is skipped; AddStores then adds file rows only.
    test_server::Server *server_ = nullptr;
};

void StoresTest::initTestCase()
{
    // Points the user's data directory into the temporary directory, so whatever the code under
    // test keeps there goes away with it.
    qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toLocal8Bit());
    test_server::Server &server = test_server::Shared();
    // A non-empty Skip means there is no server to test against, which only drops the server rows
    // with a warning; a server that is present but reports an Error fails the run.
    if (server.Skip().isEmpty()) {
        QVERIFY2(server.Error().isEmpty(), qPrintable(server.Error()));
        server_ = &server;
    } else {
        qWarning("%s: the server's rows are left out", qPrintable(server.Skip()));
    }
}

void StoresTest::AddStores()
{
    // Counts calls, so each data function gets its own file: the first call names journal-1.sqlite
    // and the next journal-2.sqlite, while a server row gets a freshly created database each time.
    static int serial = 0;
    ++serial;
    QTest::newRow("file") << home_.filePath(QStringLiteral("journal-%1.sqlite").arg(serial));
    if (server_) {
        const QString database = server_->CreateDatabase(QStringLiteral("stores"));
        QVERIFY2(!database.isEmpty(), qPrintable(server_->Error()));
        QTest::newRow("server") << server_->Url(database);
    }
}

void StoresTest::writtenOnceReadBack_data()
{
    QTest::addColumn<QString>("where");
    AddStores();
}

// A batch written again (a retry, a copy run twice) keeps its ids and adds nothing; what was
// written reads back bit for bit, and a note goes to the entry it names.
void StoresTest::writtenOnceReadBack()
{
    QFETCH(QString, where);
    const QList<Entry> entries = Stamped();
    const QList<const Entry *> batch = Pointers(entries);
    {
        const std::unique_ptr<WriteStore> writer = WriteSideOf(where);
        QString problem;
        QCOMPARE(writer->OpenToWrite(problem), Outcome::Done);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QList<qint64> ids, again;
        qint64 added = 0;
        // `added` counts the whole batch both times, while Count below still finds one row per
        // entry: the second write is accepted without duplicating anything and must hand back the
        // same ids.
        QCOMPARE(writer->WriteBatch(batch, ids, problem, &added), Outcome::Done);
        QCOMPARE(added, entries.size());
        QCOMPARE(writer->WriteBatch(batch, again, problem, &added), Outcome::Done);
        QCOMPARE(added, entries.size());
        QCOMPARE(again, ids);
        QCOMPARE(writer->SetNote(ids.last(), QStringLiteral("checked"), {}, problem),
                 NoteResult::Saved);
        // An id 1000 past the last one written is taken to name no entry, which must be reported
        // rather than saved.
        QCOMPARE(writer->SetNote(ids.last() + 1000, QStringLiteral("lost"), {}, problem),
                 NoteResult::NoSuchEntry);
    }
    const std::unique_ptr<ReadStore> reader = OpenToRead(where);
    QVERIFY2(reader->Error().isEmpty(), qPrintable(reader->Error()));
    QCOMPARE(reader->IsServer(), IsServerAddress(where));
    QCOMPARE(reader->Count({}), entries.size());
    const QList<qint64> ids = reader->Ids({});
    QCOMPARE(ids.size(), entries.size());
    // Entries are matched by uid below, so the order in which Each visits them does not matter;
    // only the last one expects the note saved above.
    QList<Entry> want = entries;
    want.last().note = QStringLiteral("checked");
    std::sort(want.begin(), want.end(),
              [](const Entry &a, const Entry &b) { return a.instant < b.instant; });
    qsizetype visited = 0;
    QString wrong;
    // Returning false stops the walk at the first mismatch and leaves it in `wrong`; both the
    // entry Each hands over and the one Read fetches by id must equal the written one bit for bit.
    const bool walked = reader->Each({}, [&](const Entry &entry, qint64 id) {
        const auto same = std::find_if(want.cbegin(), want.cend(), [&](const Entry &candidate) {
            return candidate.uid == entry.uid;
        });
        const std::optional<Entry> read = reader->Read(id);
        if (same == want.cend() || !read)
            wrong = QStringLiteral("entry %1 is not one written, or cannot be read").arg(id);
        else
            wrong = Differences(entry, *same) + Differences(*read, *same);
        ++visited;
        return wrong.isEmpty();
    });
    QVERIFY2(walked, qPrintable(reader->Error()));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // Catches a walk that ended early or skipped entries.
    QCOMPARE(visited, entries.size());
}

void StoresTest::outcomes_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<Outcome>("outcome");

    // The rows cover each outcome: a text file is no journal (Refused), a file not there yet opens
    // (Done), a closed port is an outage (Later), and a missing database on a live server is
    // Refused.
    const QString notAJournal = home_.filePath(QStringLiteral("notes.txt"));
    QFile text(notAJournal);
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not a journal\n") > 0);
    QTest::newRow("a file that is no journal") << notAJournal << Outcome::Refused;
    QTest::newRow("a new file") << home_.filePath(QStringLiteral("new.sqlite")) << Outcome::Done;
    // Nothing listens on port 1: an outage, which passes by itself.
    QTest::newRow("a server that does not answer")
        << QStringLiteral("postgresql://nobody@127.0.0.1:1/journal?connect_timeout=5")
        << Outcome::Later;
    if (server_) {
        QTest::newRow("a server without that database")
            << server_->Url(QStringLiteral("no_such_journal")) << Outcome::Refused;
    }
}

// What Later and Refused promise the writer: a fault that passes, or one that lasts.
void StoresTest::outcomes()
{
    QFETCH(QString, where);
    QFETCH(Outcome, outcome);
    const std::unique_ptr<WriteStore> writer = WriteSideOf(where);
    QString problem;
    QCOMPARE(writer->OpenToWrite(problem), outcome);
    // A problem text is given exactly when the open did not succeed.
    QCOMPARE(problem.isEmpty(), outcome == Outcome::Done);
    // A store that opened has nothing more to show here.
    if (outcome == Outcome::Done)
        return;
    const Entry entry = Stamped().first();
    const Entry *batch[] = {&entry};
    QList<qint64> ids;
    // Writing after a failed open repeats the open's outcome and hands back no ids: for port 1,
    // for example, that is Later rather than Refused.
    QCOMPARE(writer->WriteBatch(batch, ids, problem), outcome);
    QVERIFY(ids.isEmpty());
    const WriteFault fault = writer->LastFault();
    // lasting is true only for Refused, and either fault carries a non-empty brief.
    QCOMPARE(fault.lasting, outcome == Outcome::Refused);
    QVERIFY(!fault.brief.isEmpty());
}

// Runs the slots without a GUI application; the moc include after it is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(StoresTest)
#include "stores_test.moc"
