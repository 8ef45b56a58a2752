// The command line with a journal on a real PostgreSQL server, as a script runs it: recording, an
// entry that waits while the server is away, the export, and copying journals between files and
// servers. The program runs in child processes whose home (and so local queue) is the test's.

#include "journal/entry.h"
#include "journal/reader.h"
#include "journal/tests/test_support.h"
#include "test_server.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <algorithm>
#include <clocale>
#include <functional>
#include <memory>

using namespace journal_test;

namespace {

struct Ran
{
    int status = -1;
    QString out, err;
};

QStringList Lines(const QString &text)
{
    QStringList lines = text.split(u'\n');
    if (lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// Every entry of a journal with its origin, in the journal's order; `error` says why not.
QList<journal::Entry> Entries(const QString &where, QString &error)
{
    QList<journal::Entry> entries;
    const journal::Reader reader(where);
    if (!reader.Each({}, [&](const journal::Entry &entry, qint64) {
            entries << entry;
            return true;
        }))
        error = reader.Error();
    return entries;
}

// Differences() and the origin, which a copy must keep too.
QString Unlike(const journal::Entry &got, const journal::Entry &want)
{
    QString differences = Differences(got, want);
    if (got.uid != want.uid || got.host != want.host || got.user != want.user)
        differences += QStringLiteral(" origin %1 %2 %3 instead of %4 %5 %6")
                           .arg(got.uid, got.host, got.user, want.uid, want.host, want.user);
    return differences;
}

} // namespace

class ServerCommandTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void recordsOnTheServer();
    void anEntryWaitsWhileTheServerIsAway();
    void aRefusalInGermanIsNoOutage_data();
    void aRefusalInGermanIsNoOutage();
    void copyBetweenFilesAndAServer();
    void copyFromAnOlderFile();
    void copyThatCannotBeDone_data();
    void copyThatCannotBeDone();
    void limitsAndRunsAtPointsOnTheServer();
    void signsWithTheRolesPassword();

private:
    // The program with `arguments`, a home of `home`'s (its local queue there), the password
    // file `passFile` (the shared server's unless given).
    Ran Run(const QStringList &arguments, const QString &home = QStringLiteral("home"),
            const QStringList &environment = {}, QString passFile = {},
            const std::function<void()> &meanwhile = {}, const QByteArray &input = {});
    QString NewUrl(const QString &stem);

    QTemporaryDir dir_;
    test_server::Server *server_ = nullptr;
    std::unique_ptr<test_server::OwnServer> german_; // a server of the test's own, in German
};

void ServerCommandTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    server_ = &test_server::Shared();
    if (!server_->Skip().isEmpty())
        QSKIP(qPrintable(server_->Skip()));
    QVERIFY2(server_->Error().isEmpty(), qPrintable(server_->Error()));
}

void ServerCommandTest::cleanupTestCase()
{
    german_.reset();
}

Ran ServerCommandTest::Run(const QStringList &arguments, const QString &home,
                           const QStringList &environment, QString passFile,
                           const std::function<void()> &meanwhile, const QByteArray &input)
{
    if (passFile.isEmpty())
        passFile = server_->Value("PGPASSFILE");
    const QString homePath = dir_.filePath(home);
    QDir().mkpath(homePath);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DRUMWATER_JOURNAL", "PGPASSWORD"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), homePath);
    env.insert(QStringLiteral("XDG_DATA_HOME"), homePath + QStringLiteral("/data"));
    env.insert(QStringLiteral("PGPASSFILE"), passFile);
    for (const QString &setting : environment)
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(DRUMWATER), arguments);
    if (!child.waitForStarted(30000))
        return {-1, {}, QStringLiteral("did not start")};
    if (!input.isEmpty())
        child.write(input);
    child.closeWriteChannel();
    if (meanwhile)
        meanwhile();
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        return {-1, {}, QStringLiteral("no answer")};
    }
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
            QString::fromUtf8(child.readAllStandardOutput()),
            QString::fromUtf8(child.readAllStandardError())};
}

QString ServerCommandTest::NewUrl(const QString &stem)
{
    const QString database = server_->CreateDatabase(stem);
    return database.isEmpty() ? QString() : server_->Url(database);
}

// calc --record puts the entry on the server, by --journal or DRUMWATER_JOURNAL, postgresql://
// or postgres://; the export reads it back.
void ServerCommandTest::recordsOnTheServer()
{
    const QString database = server_->CreateDatabase(QStringLiteral("cli_record"));
    QVERIFY2(!database.isEmpty(), qPrintable(server_->Error()));
    const QString url = server_->Url(database);

    Ran ran = Run({"calc", "ph-before", "--ammonia", "100", "--record", "--journal", url});
    QCOMPARE(ran.err, QString());
    QCOMPARE(ran.out, "8.66375\n");
    QCOMPARE(ran.status, 0);
    ran = Run({"calc", "ph-after", "--k", "0.05", "--record"}, QStringLiteral("home"),
              {"DRUMWATER_JOURNAL=" + QString(url).replace("postgresql://", "postgres://")});
    QCOMPARE(ran.err, QStringLiteral("drumwater: No pH fits these data: K must exceed about 0.0529 mkSm/cm "
                                     "(pure water gives 0.055). Please, check K and repeat "
                                     "again\n"));
    QCOMPARE(ran.status, 1);
    QCOMPARE(server_->Column(QStringLiteral("SELECT calculator || ' ' || outcome || ' ' || "
                                            "coalesce(result_text, '-') FROM entry ORDER BY id"),
                             database),
             (QStringList{"ph-before result 8.66375", "ph-after no-fit -"}));

    const Ran exported = Run({"journal", "export", "--journal", url});
    QCOMPARE(exported.err, QString());
    QCOMPARE(exported.status, 0);
    const QStringList rows = exported.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 4); // the header, two entries, the chain's head
    QVERIFY2(rows.at(3).startsWith(QStringLiteral("# chain head ")), qPrintable(rows.at(3)));
    QVERIFY2(rows.at(1).contains(QStringLiteral(",ph-before,")) &&
                 rows.at(1).contains(QStringLiteral(",8.66375,")),
             qPrintable(rows.at(1)));
    const QString file = dir_.filePath(QStringLiteral("server-export.csv"));
    QCOMPARE(Run({"journal", "export", "--journal", url, "-o", file}).status, 0);
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(csv.readAll()), exported.out);

    // Another program of this computer holds the queue's sending lock (a window sending): the
    // command waits for the entry to go, and the lock's holder lets go only after a while.
    QStringList queues;
    for (QDirIterator it(dir_.filePath(QStringLiteral("home")), {"journal-queue-*.sqlite"},
                         QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        queues << it.next();
    QCOMPARE(queues.size(), 1);
    QLockFile sending(queues.constFirst() + QStringLiteral(".lock"));
    QVERIFY(sending.tryLock(0));
    ran = Run({"calc", "ph-before", "--ammonia", "1", "--record", "--journal", url},
              QStringLiteral("home"), {}, {}, [&sending] {
                  QTest::qWait(1500);
                  sending.unlock();
              });
    QCOMPARE(ran.err, QString());
    QCOMPARE(ran.status, 0);
    QCOMPARE(server_->Column(QStringLiteral("SELECT count(*) FROM entry"), database),
             QStringList{"3"});

    // A server that answers but refuses (here: no password for libpq to find) is told in its own
    // words, and the entry waits as it would for a server away.
    ran = Run({"calc", "ph-before", "--record", "--journal", url.section(u'?', 0, 0)},
              QStringLiteral("refused"), {}, dir_.filePath(QStringLiteral("no-such-pgpass")));
    QCOMPARE(ran.out, "6.99827\n");
    QCOMPARE(ran.status, 6);
    const QStringList said = Lines(ran.err);
    QVERIFY2(said.size() == 2 && said.at(0).startsWith(QStringLiteral("drumwater: ")) &&
                 said.at(1) == QStringLiteral("drumwater: the entry waits in the local queue (1 "
                                              "waiting) and is sent at the next start"),
             qPrintable(ran.err));
    QCOMPARE(server_->Column(QStringLiteral("SELECT count(*) FROM entry"), database),
             QStringList{"3"});
}

// While the server is away the entry waits in the local queue, the command says so and keeps
// the calculation's status; the next --record to that server, once it is back, sends the waiting
// entry and its own, in the order recorded.
void ServerCommandTest::anEntryWaitsWhileTheServerIsAway()
{
    const QRegularExpression offline(QStringLiteral(
        "^drumwater: journal offline: the entry waits in the local queue \\((\\d+) waiting\\) "
        "and is sent at the next start\\n$"));

    // A port where nothing listens.
    Ran ran = Run({"calc", "ph-before", "--record", "--journal",
                   "postgresql://nobody@127.0.0.1:1/journal?connect_timeout=2"},
                  QStringLiteral("nowhere"));
    QCOMPARE(ran.out, "6.99827\n");
    QCOMPARE(ran.status, 6); // the result stands; the entry is kept, not yet in the journal
    QVERIFY2(offline.match(ran.err).captured(1) == u"1", qPrintable(ran.err));

    test_server::OwnServer own;
    test_server::Server &server = own.server();
    QVERIFY2(server.Error().isEmpty(), qPrintable(server.Error()));
    const QString database = server.CreateDatabase(QStringLiteral("cli_away"));
    QVERIFY2(!database.isEmpty(), qPrintable(server.Error()));
    const QString url = server.Url(database);
    const QString passFile = server.Value("PGPASSFILE");
    const auto record = [&](const char *ammonia) {
        return Run({"calc", "ph-before", "--ammonia", ammonia, "--record", "--journal", url},
                   QStringLiteral("away"), {}, passFile);
    };
    ran = record("1");
    QCOMPARE(ran.err, QString());
    QCOMPARE(ran.status, 0);

    QSqlDatabase::removeDatabase(QStringLiteral("test-superuser-postgres"));
    QVERIFY(own.Pause());
    // No pH fits: the status is the calculation's, whatever became of the entry.
    ran = Run({"calc", "ph-after", "--k", "0.05", "--record", "--journal", url},
              QStringLiteral("away"), {}, passFile);
    QCOMPARE(ran.status, 1);
    QCOMPARE(Lines(ran.err).size(), 2);
    QVERIFY2(offline.match(Lines(ran.err).value(1) + u'\n').captured(1) == u"1",
             qPrintable(ran.err));
    ran = record("10");
    QCOMPARE(ran.out, "7.76406\n");
    QVERIFY2(offline.match(ran.err).captured(1) == u"2", qPrintable(ran.err));
    QCOMPARE(ran.status, 6);
    QStringList queues;
    for (QDirIterator it(dir_.filePath(QStringLiteral("away")), {"journal-queue-*.sqlite"},
                         QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        queues << it.next();
    QCOMPARE(queues.size(), 1);

    QVERIFY(own.Resume());
    ran = record("100");
    QCOMPARE(ran.err, QString());
    QCOMPARE(ran.status, 0);
    QCOMPARE(server.Column(QStringLiteral("SELECT calculator || ' ' || coalesce(result_text, "
                                          "outcome) FROM entry ORDER BY id"),
                           database),
             (QStringList{"ph-before 7.12261", "ph-after no-fit", "ph-before 7.76406",
                          "ph-before 8.66375"}));
}

void ServerCommandTest::aRefusalInGermanIsNoOutage_data()
{
    QTest::addColumn<bool>("nowhere"); // a port where nothing listens; else a wrong password
    QTest::newRow("a wrong password") << false;
    QTest::newRow("nothing listens") << true;
}

// libpq and the server speak German: a refusal is still printed as one (in their words), and not
// taken for a server away; a server away is still "journal offline". The entry waits either way.
void ServerCommandTest::aRefusalInGermanIsNoOutage()
{
    QFETCH(bool, nowhere);
    const locale_t german = newlocale(LC_MESSAGES_MASK, "de_DE.UTF-8", locale_t(nullptr));
    if (german == locale_t(nullptr))
        QSKIP("the locale de_DE.UTF-8 is not installed (scripts/install-deps.sh generates it): "
              "libpq would speak English, and the test would prove nothing");
    freelocale(german);
    if (!german_) {
        german_ = std::make_unique<test_server::OwnServer>();
        test_server::Server &server = german_->server();
        QVERIFY2(server.Error().isEmpty(), qPrintable(server.Error()));
        QVERIFY2(server.SpeakIn(QStringLiteral("de_DE.UTF-8")), qPrintable(server.Error()));
    }
    test_server::Server &server = german_->server();
    const QString passFile = dir_.filePath(QStringLiteral("wrong.pgpass"));
    QFile wrong(passFile);
    QVERIFY(wrong.open(QIODevice::WriteOnly));
    wrong.write(QStringLiteral("127.0.0.1:%1:*:%2:not-the-password\n")
                    .arg(server.Port())
                    .arg(server.Value("PGUSER"))
                    .toUtf8());
    wrong.close();
    QVERIFY(wrong.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    const QString url = QStringLiteral("postgresql://%1@127.0.0.1:%2/%3")
                            .arg(server.Value("PGUSER"))
                            .arg(nowhere ? 1 : server.Port())
                            .arg(server.Value("PGDATABASE"));

    const Ran ran = Run({"calc", "ph-before", "--record", "--journal", url},
                        nowhere ? QStringLiteral("german-nowhere") : QStringLiteral("german"),
                        {"LC_ALL=", "LC_MESSAGES=de_DE.UTF-8", "LANGUAGE=de"}, passFile);
    QCOMPARE(ran.out, "6.99827\n");
    QCOMPARE(ran.status, 6); // the entry waits in the local queue
    const QString waits = QStringLiteral("the entry waits in the local queue (1 waiting) and is "
                                         "sent at the next start");
    if (nowhere) {
        QCOMPARE(ran.err, "drumwater: journal offline: " + waits + u'\n');
    } else {
        const QStringList said = Lines(ran.err);
        QVERIFY2(said.size() == 2 &&
                     said.at(0).startsWith("drumwater: The journal server " + url + " refused: ") &&
                     said.at(0).contains(QStringLiteral("Passwort-Authentifizierung")) &&
                     said.at(1) == "drumwater: " + waits,
                 qPrintable(ran.err));
    }
}

// A file's entries onto a server twice (the second time nothing), back into a new file, and that
// file onto the first: every entry as it was, and the exports alike byte for byte.
void ServerCommandTest::copyBetweenFilesAndAServer()
{
    const QString url = NewUrl(QStringLiteral("cli_copy"));
    QVERIFY2(!url.isEmpty(), qPrintable(server_->Error()));
    const QString first = dir_.filePath(QStringLiteral("copy/first.sqlite"));
    const QString second = dir_.filePath(QStringLiteral("copy/second.sqlite"));
    // More than one transaction's worth, the awkward values among them.
    QList<journal::Entry> recorded;
    for (int i = 0; i < 60; ++i)
        for (journal::Entry entry : Samples()) {
            entry.instant = entry.instant.addSecs(i);
            recorded << entry;
        }
    // In the order of time, so that each copy numbers its entries as the file does and the
    // exports' id columns agree.
    std::stable_sort(recorded.begin(), recorded.end(),
                     [](const journal::Entry &a, const journal::Entry &b) {
                         return a.instant < b.instant;
                     });
    QCOMPARE(RecordAll(first, recorded).size(), recorded.size());
    const QString n = QString::number(recorded.size());

    const struct
    {
        QString from, to, says;
    } steps[] = {
        {first, url, "copied " + n + " entries (0 already there)\n"},
        {first, url, "copied 0 entries (" + n + " already there)\n"},
        {url, second, "copied " + n + " entries (0 already there)\n"},
        {second, first, "copied 0 entries (" + n + " already there)\n"},
    };
    for (const auto &step : steps) {
        const Ran ran = Run({"journal", "copy", "--from", step.from, "--to", step.to});
        QCOMPARE(ran.err, QString());
        QCOMPARE(ran.out, step.says);
        QCOMPARE(ran.status, 0);
    }

    QString error;
    const QList<journal::Entry> original = Entries(first, error);
    QCOMPARE(original.size(), recorded.size());
    for (const QString &copy : {url, second}) {
        const QList<journal::Entry> copied = Entries(copy, error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(copied.size(), original.size());
        for (qsizetype i = 0; i < copied.size(); ++i) {
            const QString unlike = Unlike(copied[i], original[i]);
            QVERIFY2(unlike.isEmpty(), qPrintable(QStringLiteral("%1 entry %2: %3").arg(copy).arg(i).arg(unlike)));
        }
    }
    const Ran exported = Run({"journal", "export", "--journal", first});
    QCOMPARE(exported.status, 0);
    // Each journal's chain is its own, and each attributes what it receives (recorded_by,
    // received_at, the last columns but the signatures, which hold no comma): the head line and
    // those differ, the rest of every row is the same.
    const auto withoutHead = [](const QString &out) {
        QStringList rows = out.split(QStringLiteral("\r\n"));
        if (rows.size() > 1 && rows.at(rows.size() - 2).startsWith(QStringLiteral("# chain head ")))
            rows.remove(rows.size() - 2);
        for (QString &row : rows) {
            if (!row.isEmpty())
                row = row.section(u',', 0, -4) + u',' + row.section(u',', -1);
        }
        return rows;
    };
    const QStringList rows = withoutHead(exported.out);
    for (const QString &copy : {url, second}) {
        const Ran again = Run({"journal", "export", "--journal", copy});
        QCOMPARE(again.err, QString());
        // Row by row first, to tell which; then byte for byte.
        const QStringList copiedRows = withoutHead(again.out);
        QCOMPARE(copiedRows.size(), rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i)
            QCOMPARE(copiedRows[i], rows[i]);
        QCOMPARE(copiedRows.join(QStringLiteral("\r\n")), rows.join(QStringLiteral("\r\n")));
    }
}

// A file an earlier program wrote is brought up to date, and then copied whole.
void ServerCommandTest::copyFromAnOlderFile()
{
    const QString url = NewUrl(QStringLiteral("cli_copy_old"));
    QVERIFY2(!url.isEmpty(), qPrintable(server_->Error()));
    const QString old = dir_.filePath(QStringLiteral("old.sqlite"));
    QVERIFY(QFile::copy(QStringLiteral(JOURNAL_FIXTURES "/journal-v1.sqlite"), old));
    QVERIFY(QFile::setPermissions(old, QFile::ReadOwner | QFile::WriteOwner));
    const Ran ran = Run({"journal", "copy", "--from", old, "--to", url});
    QCOMPARE(ran.err, QString());
    QCOMPARE(ran.out, QStringLiteral("copied %1 entries (0 already there)\n").arg(Samples().size()));
    QCOMPARE(ran.status, 0);
    QString error;
    const QList<journal::Entry> source = Entries(old, error);
    const QList<journal::Entry> copied = Entries(url, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(copied.size(), source.size());
    for (qsizetype i = 0; i < copied.size(); ++i)
        QVERIFY2(Unlike(copied[i], source[i]).isEmpty(), qPrintable(Unlike(copied[i], source[i])));
}

void ServerCommandTest::copyThatCannotBeDone_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("mentions");
    const QString nowhere = "postgresql://nobody@127.0.0.1:1/journal?connect_timeout=2";
    QTest::newRow("from a server that cannot be reached")
        << nowhere << "copy/never.sqlite" << 5 << "127.0.0.1:1";
    QTest::newRow("to a server that cannot be reached")
        << "copy/first.sqlite" << nowhere << 5 << "127.0.0.1:1";
    QTest::newRow("from a file that is no journal") << "copy/garbage" << "copy/never.sqlite" << 5
                                                    << "copy/garbage";
    QTest::newRow("from a file that is not there")
        << "copy/none.sqlite" << "copy/never.sqlite" << 2 << "copy/none.sqlite";
    QTest::newRow("onto itself") << "copy/first.sqlite" << "copy/../copy/first.sqlite" << 2
                                 << "same";
}

// Told in one line, with a status a script can tell from success; nothing is made that was not
// asked for.
void ServerCommandTest::copyThatCannotBeDone()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, status);
    QFETCH(QString, mentions);
    const auto local = [this](const QString &where) {
        return where.startsWith(u"postgresql:") ? where : dir_.filePath(where);
    };
    QDir().mkpath(dir_.filePath(QStringLiteral("copy")));
    QFile garbage(dir_.filePath(QStringLiteral("copy/garbage")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    const Ran ran = Run({"journal", "copy", "--from", local(from), "--to", local(to)});
    QCOMPARE(ran.out, QString());
    QVERIFY2(ran.err.startsWith(QStringLiteral("drumwater: ")) && Lines(ran.err).size() == 1 &&
                 ran.err.contains(mentions),
             qPrintable(ran.err));
    QCOMPARE(ran.status, status);
    QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("copy/never.sqlite"))));
}

// The limits kept on the server: imported, exported and imported again without a new version,
// a bad file refused whole; a Run recorded at a point is judged there and exported with its
// level.
void ServerCommandTest::limitsAndRunsAtPointsOnTheServer()
{
    const QString url = NewUrl(QStringLiteral("cli_limits"));
    QVERIFY2(!url.isEmpty(), qPrintable(server_->Error()));
    const QByteArray header = "point,point_name,quantity,level1_low,level1_high,level2_low,"
                              "level2_high,level3_low,level3_high,reason\r\n";
    const auto write = [this](const QString &name, const QByteArray &bytes) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path
                                                                                    : QString();
    };
    const QString limits = write(QStringLiteral("server-limits.csv"),
                                 header + "B2D,Boiler 2 drum,ph-before,9,9.6,8.8,,8.5,,start\r\n"
                                          "SH,Superheated steam,,,,,,,,\r\n");
    QVERIFY(!limits.isEmpty());

    Ran ran = Run({"limits", "import", limits, "--journal", url});
    QCOMPARE(ran.err, QString());
    QCOMPARE(ran.out, "2 points added; limits version 1 made (1 set changed)\n");
    QCOMPARE(ran.status, 0);
    const QString exported = dir_.filePath(QStringLiteral("server-limits-exported.csv"));
    ran = Run({"limits", "export", "-o", exported, "--journal", url});
    QCOMPARE(ran.err, QString());
    QCOMPARE(ran.status, 0);
    QFile file(exported);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(Run({"limits", "export", "--journal", url}).out, QString::fromUtf8(bytes));
    ran = Run({"limits", "import", exported, "--journal", url});
    QCOMPARE(ran.out, "nothing changed: the journal holds these limits already (version 1)\n");
    QCOMPARE(ran.status, 0);

    const QString bad = write(QStringLiteral("server-limits-bad.csv"),
                              header + "B3D,Boiler 3 drum,ph,,,,,,,new\r\n"
                                       "B2D,,ph-before,9,9.6,8.8,,8.5,,start\r\n"
                                       "B3D,,k,,2,,1,,,why\r\n");
    ran = Run({"limits", "import", bad, "--journal", url});
    QCOMPARE(ran.status, 2);
    QVERIFY2(ran.err.startsWith("drumwater: " + bad + " line 4: "), qPrintable(ran.err));
    QCOMPARE(Run({"limits", "export", "--journal", url}).out, QString::fromUtf8(bytes));

    const QStringList calc = {"calc", "ph-before", "--ammonia", "100", "--record", "--journal",
                              url};
    ran = Run(calc + QStringList{"--point", "B9"});
    QCOMPARE(ran.status, 2);
    QCOMPARE(ran.err, "drumwater: the journal has no sampling point \"B9\"\n");
    ran = Run(calc + QStringList{"--point", "B2D"});
    QCOMPARE(ran.err, "drumwater: pH-before 8.66375 at B2D is at level 2 (below 8.8)\n");
    QCOMPARE(ran.status, 0);
    ran = Run({"journal", "export", "--journal", url});
    QCOMPARE(ran.status, 0);
    const QStringList rows = ran.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 3); // the header, the entry, the chain's head
    QVERIFY2(rows.at(0).endsWith(",point,point_name,level,limits_version,recorded_by,received_at,"
                                 "signatures"),
             qPrintable(rows.at(0)));
    QVERIFY2(rows.at(1).contains(",B2D,Boiler 2 drum,level 2,1,"), qPrintable(rows.at(1)));
}

// A reviewer signs with the password given again on stdin, never shown; an operator has no
// right to sign; whoever recorded an entry cannot approve it; the export shows the signatures
// and ends with the head verify gives.
void ServerCommandTest::signsWithTheRolesPassword()
{
    const QString database = server_->CreateDatabase(QStringLiteral("cli_sign"));
    QVERIFY2(!database.isEmpty(), qPrintable(server_->Error()));
    const QString owner = server_->Url(database);
    Ran ran = Run({"journal", "setup", "--roles", "--journal", owner});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    const QString operatorRole = server_->Value("PG_OPERATOR");
    const QString reviewerRole = server_->Value("PG_REVIEWER");
    // The administrator's part: each login one group role.
    QVERIFY2(server_->AsSuperuser(QStringLiteral("GRANT drumwater_operator TO %1; GRANT "
                                                 "drumwater_reviewer TO %2")
                                      .arg(operatorRole, reviewerRole)),
             qPrintable(server_->Error()));
    const QString asOperator = server_->Url(database, operatorRole);
    const QString asReviewer = server_->Url(database, reviewerRole);
    for (const char *ammonia : {"100", "200"}) {
        ran = Run({"calc", "ph-before", "--ammonia", ammonia, "--record", "--journal", asOperator});
        QVERIFY2(ran.status == 0, qPrintable(ran.err));
    }
    const QString from = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    const QString to = QDate::currentDate().addDays(1).toString(Qt::ISODate);
    const QStringList sign = {"journal", "sign", "--from", from, "--to", to, "--meaning"};
    const QString operatorPassword = server_->Password(operatorRole);
    const QString reviewerPassword = server_->Password(reviewerRole);
    QVERIFY(!operatorPassword.isEmpty() && !reviewerPassword.isEmpty());
    const auto shows = [](const Ran &ran, const QString &password) {
        return ran.out.contains(password) || ran.err.contains(password);
    };

    ran = Run(sign + QStringList{"reviewed", "--journal", asOperator}, QStringLiteral("home"), {},
              {}, {}, operatorPassword.toUtf8() + '\n');
    QCOMPARE(ran.status, 5);
    QCOMPARE(ran.err, QStringLiteral("drumwater: The role %1 has no right to sign entries "
                                     "(granted to drumwater_reviewer).\n")
                          .arg(operatorRole));
    QVERIFY(!shows(ran, operatorPassword));

    // The password file would let it in: the signature's connection takes only the one given.
    ran = Run(sign + QStringList{"approved", "--journal", asReviewer}, QStringLiteral("home"), {},
              {}, {}, QByteArrayLiteral("not-the-password\n"));
    QCOMPARE(ran.status, 5);
    QVERIFY(!shows(ran, QStringLiteral("not-the-password")));

    ran = Run(sign + QStringList{"approved", "--comment", "shift B", "--journal", asReviewer},
              QStringLiteral("home"), {}, {}, {}, reviewerPassword.toUtf8() + '\n');
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    QCOMPARE(ran.out, QStringLiteral("signed 2 entries (approved)\n"));
    QVERIFY(!shows(ran, reviewerPassword));

    // The reviewer's own entry: reviewed, yes; approved, never by the reviewer.
    ran = Run({"calc", "ph-before", "--ammonia", "300", "--record", "--journal", asReviewer});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    ran = Run(sign + QStringList{"approved", "--journal", asReviewer}, QStringLiteral("home"), {},
              {}, {}, reviewerPassword.toUtf8() + '\n');
    QCOMPARE(ran.status, 5);
    QVERIFY2(ran.err.contains(QStringLiteral("second person")), qPrintable(ran.err));
    QCOMPARE(ran.out, QString());

    // An operator's note: a first needs no reason, one that replaces it does, told in one line.
    ran = Run({"journal", "export", "--journal", asOperator});
    const QString uid = ran.out.split(QStringLiteral("\r\n")).value(3).section(u',', 25, 25);
    QVERIFY2(!QUuid::fromString(uid).isNull(), qPrintable(uid));
    ran = Run({"journal", "note", uid, "foam", "--journal", asOperator});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    ran = Run({"journal", "note", uid, "no foam", "--journal", asOperator});
    QCOMPARE(ran.status, 5);
    QVERIFY2(ran.err.contains(QStringLiteral("needs a reason")) && ran.err.count(u'\n') == 1,
             qPrintable(ran.err));

    ran = Run({"journal", "export", "--history", "--journal", asReviewer});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    QStringList rows = ran.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The header, two entries with a signature each, one with its note, the head.
    QCOMPARE(rows.size(), 8);
    QVERIFY2(rows[1].contains(QStringLiteral(",approved by %1 at ").arg(reviewerRole)),
             qPrintable(rows[1]));
    QVERIFY2(rows[2].endsWith(QStringLiteral(",signature,,approved,shift B")), qPrintable(rows[2]));
    QVERIFY2(rows[5].endsWith(QStringLiteral(",,,,")), qPrintable(rows[5]));
    QVERIFY2(rows[6].endsWith(QStringLiteral(",note,,foam,")), qPrintable(rows[6]));
    QVERIFY2(rows[6].contains(QStringLiteral(",%1,").arg(operatorRole)), qPrintable(rows[6]));
    const Ran verified = Run({"journal", "verify", "--journal", asReviewer});
    QCOMPARE(verified.status, 0);
    QCOMPARE(QStringLiteral("# ") + verified.out.trimmed(), rows[7]);
}

QTEST_GUILESS_MAIN(ServerCommandTest)

#include "server_command_test.moc"
