// The shared journal across programs on a real PostgreSQL server: programs recording at once
// (from computers of their own, or from one computer sharing its local queue), a server that
// stops in the middle of a run and comes back, and a password that never leaves libpq's hands.
// The programs are server_recorder, each with a home of its own unless they share one.

#include "journal/location.h"
#include "journal/server/queue.h"
#include "test_server.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

constexpr int kChildMs = 300'000; // the longest a recorder may take before it counts as hung

// The fifth field of the fixture's .pgpass: its password has nothing to escape.
QByteArray PasswordIn(const QString &passFile)
{
    QFile file(passFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = file.readLine().trimmed().split(':');
    return fields.size() == 5 ? fields[4] : QByteArray();
}

QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A recorder with a home of its own (or the one it is given), so that its local queue is the
// test's.
class Recorder
{
public:
    Recorder(const QString &home, const QString &passFile)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("PGPASSFILE"), passFile);
        env.remove(QStringLiteral("PGPASSWORD"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
    }
    ~Recorder()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    void Start(const QStringList &arguments)
    {
        process_.start(QStringLiteral(SERVER_RECORDER), arguments);
    }
    QProcess &process() { return process_; }

    // Reads stdout until a line that starts with `word`; false when the program ended first
    // or took longer than kChildMs.
    bool AwaitLine(const QString &word)
    {
        QDeadlineTimer deadline(kChildMs);
        for (;;) {
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                out_ << line;
                if (line.startsWith(word))
                    return true;
            }
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(200);
        }
    }
    // Waits for the end; true when it ended well.
    bool Finish()
    {
        if (!process_.waitForFinished(kChildMs)) {
            process_.kill();
            process_.waitForFinished();
            return false;
        }
        while (process_.canReadLine())
            out_ << QString::fromUtf8(process_.readLine()).trimmed();
        return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }
    QString Said() { return out_.join(u'\n') + QString::fromUtf8(process_.readAllStandardError()); }
    QStringList Lines() const { return out_; }

private:
    QProcess process_;
    QStringList out_;
};

// Waits until at least `count` entries wait in the local queue that a recorder with `home` keeps
// for `url`; false when the recorder ended first or kChildMs passed.
bool AwaitWaiting(const QString &home, const QString &url, qint64 count, const QProcess &recorder)
{
    // The queue's place follows the data folder, as the recorder's environment sets it.
    const bool set = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/data")));
    const QString path = journal::QueuePath(journal::ParseLocation(url)->server.value());
    if (set)
        qputenv("XDG_DATA_HOME", data);
    else
        qunsetenv("XDG_DATA_HOME");
    QDeadlineTimer deadline(kChildMs);
    std::unique_ptr<journal::detail::Queue> queue;
    for (;;) {
        // Opened once the recorder has made it, so that this reader never creates it.
        QString problem;
        if (!queue && QFile::exists(path)) {
            queue = std::make_unique<journal::detail::Queue>(path);
            if (!queue->Open(problem))
                return false;
        }
        if (queue && queue->Count() >= count)
            return true;
        if (deadline.hasExpired() || recorder.state() == QProcess::NotRunning)
            return false;
        QTest::qWait(50);
    }
}

// Notes "TAG #i" in the server's id order, one list per TAG; and what did not fit.
struct Arrived
{
    QHash<QString, QList<int>> numbers;
    QStringList strays;
};

Arrived NotesInIdOrder(test_server::Server &server, const QString &database)
{
    static const QRegularExpression note(QStringLiteral("^(\\S+) #(\\d+)$"));
    Arrived arrived;
    for (const QString &text :
         server.Column(QStringLiteral("SELECT note FROM entry ORDER BY id"), database)) {
        const QRegularExpressionMatch match = note.match(text);
        if (match.hasMatch())
            arrived.numbers[match.captured(1)] << match.captured(2).toInt();
        else
            arrived.strays << text;
    }
    return arrived;
}

QList<int> OneTo(int count)
{
    QList<int> numbers;
    for (int i = 1; i <= count; ++i)
        numbers << i;
    return numbers;
}

} // namespace

class ServerProcessTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void programsRecordingAtOnce_data();
    void programsRecordingAtOnce();
    void serverStoppedMidRun();
    void thePasswordStaysWithLibpq();

private:
    QString NewDatabase(const QString &stem);

    QTemporaryDir dir_;
    test_server::Server *server_ = nullptr;
    QString passFile_;
};

void ServerProcessTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    server_ = &test_server::Shared();
    if (!server_->Skip().isEmpty())
        QSKIP(qPrintable(server_->Skip()));
    QVERIFY2(server_->Error().isEmpty(), qPrintable(server_->Error()));
    passFile_ = server_->Value("PGPASSFILE");
    QVERIFY(!PasswordIn(passFile_).isEmpty());
}

QString ServerProcessTest::NewDatabase(const QString &stem)
{
    return server_->CreateDatabase(stem);
}

void ServerProcessTest::programsRecordingAtOnce_data()
{
    QTest::addColumn<bool>("oneComputer");
    // Each its own local queue: the server takes three writers at once.
    QTest::newRow("three computers") << false;
    // One queue, which one program at a time sends (every program's entries).
    QTest::newRow("one computer") << true;
}

// Three programs record 1,000 entries each at once: the server holds each entry once, and each
// program's in the order it recorded them.
void ServerProcessTest::programsRecordingAtOnce()
{
    QFETCH(bool, oneComputer);
    constexpr int kPrograms = 3, kEach = 1000;
    const QString database = NewDatabase(QStringLiteral("at_once"));
    QVERIFY2(!database.isEmpty(), qPrintable(server_->Error()));
    const QString url = server_->Url(database);

    std::vector<std::unique_ptr<Recorder>> recorders;
    for (int k = 1; k <= kPrograms; ++k) {
        const QString home = dir_.filePath(
            QStringLiteral("%1-home-%2").arg(QLatin1String(QTest::currentDataTag())).arg(oneComputer ? 1 : k));
        QVERIFY(QDir().mkpath(home));
        recorders.push_back(std::make_unique<Recorder>(home, passFile_));
    }
    for (int k = 0; k < kPrograms; ++k)
        recorders[std::size_t(k)]->Start(
            {url, QString::number(kEach), QStringLiteral("p%1").arg(k + 1)});
    for (auto &recorder : recorders)
        QVERIFY2(recorder->Finish(), qPrintable(recorder->Said()));

    const QString total = QString::number(kPrograms * kEach);
    QCOMPARE(server_->Column(
                 QStringLiteral("SELECT count(*) || ' ' || count(DISTINCT uid) FROM entry"),
                 database),
             QStringList{total + u' ' + total});
    const Arrived arrived = NotesInIdOrder(*server_, database);
    QCOMPARE(arrived.strays, QStringList());
    for (int k = 1; k <= kPrograms; ++k)
        QCOMPARE(arrived.numbers.value(QStringLiteral("p%1").arg(k)), OneTo(kEach));
}

// The server stops while a program records (entries on their way, in the local queue, half
// sent), and starts again: every entry arrives once, in the order recorded.
void ServerProcessTest::serverStoppedMidRun()
{
    constexpr int kCount = 1000;
    test_server::OwnServer own;
    test_server::Server &server = own.server();
    QVERIFY2(server.Error().isEmpty(), qPrintable(server.Error()));
    const QString database = server.CreateDatabase(QStringLiteral("mid_run"));
    QVERIFY2(!database.isEmpty(), qPrintable(server.Error()));
    // The superuser's connection would not survive the stop.
    QSqlDatabase::removeDatabase(QStringLiteral("test-superuser-postgres"));

    const QString home = dir_.filePath(QStringLiteral("mid-run-home"));
    QVERIFY(QDir().mkpath(home));
    Recorder recorder(home, server.Value("PGPASSFILE"));
    // Held after the first 300 have arrived; the server stops while the next go out; entries
    // from 700 on are recorded only once the journal has found the server gone.
    recorder.Start({server.Url(database), QString::number(kCount), QStringLiteral("m"),
                    QStringLiteral("--hold-after"), QStringLiteral("300"),
                    QStringLiteral("--offline-before"), QStringLiteral("700")});
    QVERIFY2(recorder.AwaitLine(QStringLiteral("held")), qPrintable(recorder.Said()));
    recorder.process().write("go\n");
    QVERIFY(own.Pause());
    QVERIFY2(recorder.AwaitLine(QStringLiteral("offline")), qPrintable(recorder.Said()));
    // Entries from 700 on are recorded while the server is away: it comes back once they all
    // wait in the local queue, which the sender cannot empty meanwhile.
    QVERIFY2(AwaitWaiting(home, server.Url(database), kCount - 699, recorder.process()),
             qPrintable(recorder.Said()));
    QVERIFY(own.Resume());
    QVERIFY2(recorder.Finish(), qPrintable(recorder.Said()));

    QCOMPARE(server.Column(QStringLiteral("SELECT count(*) || ' ' || count(DISTINCT uid) FROM "
                                          "entry"),
                           database),
             QStringList{QStringLiteral("%1 %1").arg(kCount)});
    const Arrived arrived = NotesInIdOrder(server, database);
    QCOMPARE(arrived.strays, QStringList());
    QCOMPARE(arrived.numbers.value(QStringLiteral("m")), OneTo(kCount));
}

// While a program records, and after: the password is in no command line or environment of the
// program, nor in the server's log, the journal's tables or the local queue.
void ServerProcessTest::thePasswordStaysWithLibpq()
{
    const QByteArray password = PasswordIn(passFile_);
    const QString database = NewDatabase(QStringLiteral("password"));
    QVERIFY2(!database.isEmpty(), qPrintable(server_->Error()));
    const QString home = dir_.filePath(QStringLiteral("password-home"));
    QVERIFY(QDir().mkpath(home));
    Recorder recorder(home, passFile_);
    recorder.Start({server_->Url(database), QStringLiteral("50"), QStringLiteral("pw"),
                    QStringLiteral("--hold-after"), QStringLiteral("20")});
    QVERIFY2(recorder.AwaitLine(QStringLiteral("held")), qPrintable(recorder.Said()));
    const QString proc = QStringLiteral("/proc/%1/").arg(recorder.process().processId());
    for (const char *file : {"cmdline", "environ"}) {
        const QByteArray bytes = FileBytes(proc + QLatin1String(file));
        QVERIFY2(!bytes.isEmpty(), file);
        QVERIFY2(!bytes.contains(password), file);
    }
    recorder.process().write("go\n");
    QVERIFY2(recorder.Finish(), qPrintable(recorder.Said()));
    QVERIFY(!recorder.Said().toUtf8().contains(password));

    QVERIFY(!server_->Log().isEmpty());
    QVERIFY(!server_->Log().contains(password));
    const QStringList rows = server_->Column(
        QStringLiteral("SELECT e::text || ' ' || coalesce((SELECT string_agg(i::text, ' ') FROM "
                       "entry_input i WHERE i.entry_id = e.id), '') FROM entry e"),
        database);
    QCOMPARE(rows.size(), 50);
    QVERIFY(!rows.join(u'\n').toUtf8().contains(password));
    // The local queue, its log beside it, and anything else the program left in its home.
    int files = 0;
    for (QDirIterator it(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        ++files;
        QVERIFY2(!FileBytes(path).contains(password), qPrintable(path));
    }
    QVERIFY2(files > 0, "the local queue is not in the program's home");
}

QTEST_GUILESS_MAIN(ServerProcessTest)

#include "server_process_test.moc"
