// The journal across processes: a writer killed with SIGKILL, two programs writing one file, and
// the faults that need a process of their own (a read-only folder, a disk that fills up).
// The children are this binary again, run with "--child MODE PATH ...".

#include "journal/journal.h"
#include "journal/reader.h"
#include "journal/tests/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace journal;
using namespace journal_test;
using namespace std::chrono_literals;

namespace {

constexpr auto kWait = 60s;
constexpr int kChildMs = 180'000; // the longest any child may take before it counts as hung

void Say(const QString &line)
{
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

// The entry a child records as its n-th (from 1): the samples in turn, each with its own note.
Entry Numbered(quint64 n, const QString &tag)
{
    Entry entry = Samples()[qsizetype((n - 1) % quint64(Samples().size()))];
    entry.note = QStringLiteral("%1 %2").arg(tag).arg(n);
    return entry;
}

// Delivers what the journal posted, for up to `ms` or until `done` holds.
template <typename Done> void Await(int ms, Done done)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Records without end, a few entries ahead of the writer, and prints "TICKET ID" for each entry
// as it is reported committed. Ends only when killed (or after the longest a test may take).
int ChildLoop(const QString &path)
{
    Journal journal(path);
    quint64 issued = 0;
    QObject::connect(&journal, &Journal::Committed, &journal, [](quint64 ticket, qint64 id) {
        Say(QStringLiteral("%1 %2").arg(ticket).arg(id));
    });
    QObject::connect(&journal, &Journal::Problem, &journal, [](const QString &message) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
        QCoreApplication::exit(3);
    });
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, &journal, [&] {
        while (issued - quint64(journal.CommittedCount()) < 8)
            journal.Record(Numbered(++issued, QStringLiteral("loop")));
    });
    feed.start(0);
    QTimer::singleShot(kChildMs, &journal, [] { QCoreApplication::exit(4); });
    return QCoreApplication::exec();
}

// Records `count` entries tagged `tag` as fast as they come, then flushes and reports.
int ChildCount(const QString &path, int count, const QString &tag)
{
    Journal journal(path);
    Heard heard(journal);
    int queued = 0;
    for (int n = 1; n <= count; ++n)
        queued += journal.Record(Numbered(quint64(n), tag)) != 0 ? 1 : 0;
    const bool flushed = journal.Flush(kWait);
    QCoreApplication::processEvents();
    for (const QString &problem : heard.problems)
        std::fprintf(stderr, "%s\n", qUtf8Printable(problem));
    Say(QStringLiteral("queued %1 committed %2 flushed %3")
            .arg(queued)
            .arg(journal.CommittedCount())
            .arg(flushed));
    return 0;
}

// Records until the journal tells a problem, or `limit` entries, one at a time, then says what it
// heard: "problem MESSAGE" for each Problem, "after TICKET" for a Record after it, "recorded N"
// (every ticket it was given), "committed N", "waiting N" (in the spool) and "dropped N".
int ChildUntilProblem(const QString &path, int limit)
{
    Journal journal(path);
    Heard heard(journal);
    int recorded = 0;
    for (int n = 1; n <= limit && heard.problems.isEmpty(); ++n) {
        recorded += journal.Record(Numbered(quint64(n), QStringLiteral("until"))) != 0 ? 1 : 0;
        journal.Flush(kWait);
        QCoreApplication::processEvents();
    }
    Await(int(kWait.count() * 1000), [&] { return !heard.problems.isEmpty(); });
    const quint64 after = journal.Record(Samples()[0]);
    recorded += after != 0 ? 1 : 0;
    journal.Flush(kWait);
    QCoreApplication::processEvents();
    for (const QString &problem : heard.problems)
        Say(QStringLiteral("problem ") + problem);
    Say(QStringLiteral("after %1").arg(after));
    Say(QStringLiteral("recorded %1").arg(recorded));
    Say(QStringLiteral("committed %1").arg(journal.CommittedCount()));
    Say(QStringLiteral("waiting %1").arg(journal.WaitingCount()));
    Say(QStringLiteral("dropped %1").arg(journal.DroppedCount()));
    return 0;
}

int RunChild(int argc, char **argv)
{
    const QString mode = QString::fromLocal8Bit(argv[2]);
    const QString path = QString::fromLocal8Bit(argv[3]);
    if (mode == u"read-only" && geteuid() == 0) {
        // Root writes anywhere: be nobody, for whom a read-only folder is one.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return 5;
    }
    if (mode == u"disk-full") {
        // Every file this process writes stops growing at the limit, as on a full disk.
        const rlim_t limit = std::strtoull(argv[4], nullptr, 10);
        const rlimit size{limit, limit};
        std::signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &size) != 0)
            return 5;
    }
    QCoreApplication app(argc, argv);
    if (mode == u"loop")
        return ChildLoop(path);
    if (mode == u"count")
        return ChildCount(path, std::atoi(argv[4]), QString::fromLocal8Bit(argv[5]));
    if (mode == u"read-only" || mode == u"disk-full")
        return ChildUntilProblem(path, 2000);
    return 6;
}

// A child of this binary, started at once.
class Child
{
public:
    explicit Child(const QStringList &arguments)
    {
        process_.start(QCoreApplication::applicationFilePath(),
                       QStringList{QStringLiteral("--child")} + arguments);
    }
    ~Child()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10'000);
        }
    }
    QProcess &Process() { return process_; }

    // Waits for the end (killing a child that takes too long) and gives its output's lines.
    QStringList Finish()
    {
        if (!process_.waitForFinished(kChildMs)) {
            process_.kill();
            process_.waitForFinished(10'000);
        }
        return QString::fromUtf8(process_.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
    QString Errors() { return QString::fromUtf8(process_.readAllStandardError()); }
    bool EndedWell() const
    {
        return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }

private:
    QProcess process_;
};

QStringList With(const QStringList &lines, const QString &prefix)
{
    QStringList found;
    for (const QString &line : lines) {
        if (line.startsWith(prefix))
            found << line.mid(prefix.size());
    }
    return found;
}

} // namespace

class ProcessTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedWriterLosesNothingReported();
    void twoProgramsOneFile();
    void readOnlyFolder_data();
    void readOnlyFolder();
    void diskFull();
};

// Every entry the writer reported committed is in the file, whole, after SIGKILL at a random
// moment of writing; and the file is sound.
void ProcessTest::killedWriterLosesNothingReported()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    Child child({QStringLiteral("loop"), path});
    QProcess &process = child.Process();

    QMap<qint64, quint64> reported; // id → ticket
    const auto take = [&] {
        while (process.canReadLine()) {
            const QStringList words = QString::fromUtf8(process.readLine()).trimmed().split(u' ');
            if (words.size() == 2)
                reported.insert(words[1].toLongLong(), words[0].toULongLong());
        }
    };
    const QDeadlineTimer deadline(kChildMs);
    while (reported.size() < 300 && process.state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
        process.waitForReadyRead(1000);
        take();
    }
    process.kill(); // SIGKILL, just after a report: the writer is in the middle of the next one
    QVERIFY(process.waitForFinished(10'000));
    take();
    QVERIFY2(reported.size() >= 300, qPrintable(child.Errors()));

    {
        // The next start finds the log the killed writer left, and goes on without a word.
        Journal journal(path);
        Heard heard(journal);
        QVERIFY(journal.Record(Samples()[0]) != 0);
        QVERIFY(journal.Flush(kWait));
        QCoreApplication::processEvents();
        QCOMPARE(heard.problems, QStringList());
        QCOMPARE(journal.CommittedCount(), 1);
    }
    RawConnection raw(path);
    QCOMPARE(raw.Value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    Reader reader(path);
    const QList<qint64> ids = reader.Ids();
    QVERIFY(ids.size() > reported.size());
    for (auto it = reported.cbegin(); it != reported.cend(); ++it) {
        const std::optional<Entry> entry = reader.Read(it.key());
        QVERIFY2(entry.has_value(), qPrintable(QStringLiteral("entry %1 is lost").arg(it.key())));
        QCOMPARE(Differences(*entry, Numbered(it.value(), QStringLiteral("loop"))), QString());
    }
    // Those committed but not yet reported are whole too: inputs come with their entry.
    for (const qint64 id : ids) {
        const std::optional<Entry> entry = reader.Read(id);
        QVERIFY(entry.has_value());
        QCOMPARE(entry->inputs.size(), FieldsOf(entry->calculator).size());
    }
}

// Two programs writing at once, the file new to both (both create and migrate it): nothing lost.
void ProcessTest::twoProgramsOneFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    const QString count = QStringLiteral("1000");
    Child a({QStringLiteral("count"), path, count, QStringLiteral("A")});
    Child b({QStringLiteral("count"), path, count, QStringLiteral("B")});
    const QStringList fromA = a.Finish();
    const QStringList fromB = b.Finish();
    QVERIFY2(a.EndedWell(), qPrintable(a.Errors()));
    QVERIFY2(b.EndedWell(), qPrintable(b.Errors()));
    QCOMPARE(fromA, QStringList{QStringLiteral("queued 1000 committed 1000 flushed 1")});
    QCOMPARE(fromB, QStringList{QStringLiteral("queued 1000 committed 1000 flushed 1")});

    RawConnection raw(path);
    QCOMPARE(raw.Value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(raw.Value(QStringLiteral("SELECT count(*) FROM entry")).toInt(), 2000);
    QCOMPARE(
        raw.Value(QStringLiteral("SELECT count(DISTINCT note) FROM entry WHERE note LIKE 'A %'"))
            .toInt(),
        1000);
    QCOMPARE(
        raw.Value(QStringLiteral("SELECT count(DISTINCT note) FROM entry WHERE note LIKE 'B %'"))
            .toInt(),
        1000);
    QCOMPARE(raw.Value(QStringLiteral("SELECT count(*) FROM entry_input")).toInt(),
             raw.Value(QStringLiteral("SELECT count(*) FROM entry e JOIN entry_input i ON "
                                      "i.entry_id = e.id"))
                 .toInt());
}

void ProcessTest::readOnlyFolder_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("no journal yet") << false;
    QTest::newRow("a journal already there") << true;
}

// One message naming the file and the spool; every Run waits in the spool, nothing is moved
// aside, the file is untouched.
void ProcessTest::readOnlyFolder()
{
    QFETCH(bool, existing);
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther));
    const QString folder = dir.filePath(QStringLiteral("ro"));
    const QString path = folder + QStringLiteral("/journal.sqlite");
    QVERIFY(QDir().mkpath(folder));
    if (existing) {
        Journal journal(path);
        journal.Record(Samples()[0]);
        QVERIFY(journal.Flush(kWait));
    }
    const QStringList before = QDir(folder).entryList(QDir::Files);
    const QByteArray bytes = FileBytes(path);
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                              QFile::ExeOther));

    Child child({QStringLiteral("read-only"), path});
    const QStringList lines = child.Finish();
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY2(child.EndedWell(), qPrintable(child.Errors()));

    const QStringList problems = With(lines, QStringLiteral("problem "));
    QVERIFY2(problems.size() == 1, qPrintable(problems.join(u'\n')));
    QVERIFY2(problems[0].contains(path), qPrintable(problems[0]));
    QVERIFY2(problems[0].contains(u"journal-spool-"), qPrintable(problems[0]));
    QVERIFY2(!problems[0].contains(u"damaged"), qPrintable(problems[0]));
    if (!existing)
        QVERIFY2(problems[0].contains(u"read-only"), qPrintable(problems[0]));
    QVERIFY(With(lines, QStringLiteral("after ")) != QStringList{QStringLiteral("0")});
    QCOMPARE(With(lines, QStringLiteral("committed ")), QStringList{QStringLiteral("0")});
    QCOMPARE(With(lines, QStringLiteral("waiting ")), With(lines, QStringLiteral("recorded ")));
    QCOMPARE(With(lines, QStringLiteral("dropped ")), QStringList{QStringLiteral("0")});
    QCOMPARE(QDir(folder).entryList(QDir::Files), before);
    QCOMPARE(FileBytes(path), bytes);
}

// The disk fills up while Runs go on: one message; every entry reported committed is in the file,
// the file is sound, and every other one waits in the spool.
void ProcessTest::diskFull()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    Child child({QStringLiteral("disk-full"), path, QStringLiteral("262144")});
    const QStringList lines = child.Finish();
    QVERIFY2(child.EndedWell(), qPrintable(child.Errors()));

    const QStringList problems = With(lines, QStringLiteral("problem "));
    QVERIFY2(problems.size() == 1, qPrintable(problems.join(u'\n')));
    QVERIFY2(problems[0].contains(path), qPrintable(problems[0]));
    QVERIFY2(problems[0].contains(u"cannot be written"), qPrintable(problems[0]));
    QVERIFY(With(lines, QStringLiteral("after ")) != QStringList{QStringLiteral("0")});
    const QStringList committed = With(lines, QStringLiteral("committed "));
    QCOMPARE(committed.size(), 1);
    QVERIFY2(committed[0].toInt() > 0, "the limit left no room for a single entry");
    const QStringList recorded = With(lines, QStringLiteral("recorded "));
    const QStringList waiting = With(lines, QStringLiteral("waiting "));
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(waiting.size(), 1);
    QCOMPARE(committed[0].toInt() + waiting[0].toInt(), recorded[0].toInt());
    QCOMPARE(With(lines, QStringLiteral("dropped ")), QStringList{QStringLiteral("0")});

    RawConnection raw(path);
    QCOMPARE(raw.Value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(Reader(path).Ids().size(), committed[0].toInt());
}

void ProcessTest::initTestCase()
{
    // The spools of every child beside a default journal of the test's own, in a folder that the
    // child that is nobody may write too.
    static QTemporaryDir data;
    QVERIFY(QFile::setPermissions(data.path(), QFileDevice::Permissions(0x7777)));
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
}

int main(int argc, char **argv)
{
    if (argc >= 4 && qstrcmp(argv[1], "--child") == 0)
        return RunChild(argc, argv);
    QCoreApplication app(argc, argv);
    ProcessTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "process_test.moc"
