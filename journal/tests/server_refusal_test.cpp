// A server that answers no is told from one that does not answer by codes and libpq's state,
// whatever the language: here libpq and the server both speak German (ctest sets LC_MESSAGES and
// LANGUAGE). A refusal is one Problem, the operator's box; an outage none; the entry waits either
// way.
#include "journal/journal.h"
#include "journal/location.h"
#include "journal/server/refusal.h"
#include "journal/server/store.h"
#include "test_server.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <memory>

using namespace journal;
using namespace journal_test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(journal::detail::ServerState)

class ServerRefusalTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void toldApart_data();
    void toldApart();
    void statementFailures_data();
    void statementFailures();

private:
    // The journal URL on the test's server for `database`, libpq's password from `passFile`.
    QString Url(const QString &database, const QString &passFile, const QString &more = {}) const;

    QTemporaryDir data_;
    std::unique_ptr<test_server::OwnServer> own_;
    test_server::Server *server_ = nullptr;
    QString database_, wrongPass_;
};

void ServerRefusalTest::initTestCase()
{
    QVERIFY(data_.isValid());
    qputenv("XDG_DATA_HOME", data_.path().toLocal8Bit());
    QCoreApplication::setApplicationName(QStringLiteral("drumwater-test"));
    // Without the locale libpq speaks English, and the test would prove nothing.
    const char *messages = std::setlocale(LC_MESSAGES, nullptr);
    if (!messages || !QByteArray(messages).startsWith("de_DE"))
        QSKIP("the locale de_DE.UTF-8 is not installed (scripts/install-deps.sh generates it) or "
              "LC_MESSAGES does not name it");
    own_ = std::make_unique<test_server::OwnServer>();
    server_ = &own_->server();
    if (!server_->Skip().isEmpty())
        QSKIP(qPrintable(server_->Skip()));
    QVERIFY2(server_->Error().isEmpty(), qPrintable(server_->Error()));
    QVERIFY2(server_->SpeakIn(QStringLiteral("de_DE.UTF-8")), qPrintable(server_->Error()));
    database_ = server_->CreateDatabase(QStringLiteral("refusal"));
    QVERIFY2(!database_.isEmpty(), qPrintable(server_->Error()));
    QVERIFY2(
        server_->AsSuperuser(QStringLiteral("CREATE DATABASE closed")) &&
            server_->AsSuperuser(QStringLiteral("REVOKE CONNECT ON DATABASE closed FROM PUBLIC")),
        qPrintable(server_->Error()));

    wrongPass_ = data_.filePath(QStringLiteral("wrong.pgpass"));
    QFile wrong(wrongPass_);
    QVERIFY(wrong.open(QIODevice::WriteOnly));
    wrong.write(QStringLiteral("127.0.0.1:%1:*:%2:not-the-password\n")
                    .arg(server_->Port())
                    .arg(server_->Value("PGUSER"))
                    .toUtf8());
    wrong.close();
    // libpq ignores a password file that others may read.
    QVERIFY(wrong.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
}

void ServerRefusalTest::cleanupTestCase()
{
    own_.reset();
}

QString ServerRefusalTest::Url(const QString &database, const QString &passFile,
                               const QString &more) const
{
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3?passfile=%4%5")
        .arg(server_->Value("PGUSER"))
        .arg(server_->Port())
        .arg(database, passFile, more);
}

void ServerRefusalTest::toldApart_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("passFile");
    QTest::addColumn<QString>("more"); // further URL parameters
    QTest::addColumn<bool>("nowhere"); // a port where nothing listens
    QTest::addColumn<detail::ServerState>("state");
    QTest::addColumn<QString>("german"); // in the message: it was not in English

    const QString refusal = QStringLiteral("refusal");
    const QString right = QStringLiteral("right");
    const QString wrong = QStringLiteral("wrong");
    QTest::newRow("a wrong password")
        << refusal << wrong << QString() << false << detail::ServerState::Refused
        << "Passwort-Authentifizierung";
    QTest::newRow("no password to give") << refusal << QStringLiteral("none") << QString() << false
                                         << detail::ServerState::Refused << "fehlgeschlagen";
    QTest::newRow("no such database") << QStringLiteral("nosuch") << right << QString() << false
                                      << detail::ServerState::Refused << "existiert nicht";
    QTest::newRow("no right to connect") << QStringLiteral("closed") << right << QString() << false
                                         << detail::ServerState::Refused << "keine Berechtigung";
    QTest::newRow("TLS required, not offered")
        << refusal << right << QStringLiteral("&sslmode=require") << false
        << detail::ServerState::Refused << "unterstützt kein SSL";
    QTest::newRow("nothing listens")
        << refusal << right << QString() << true << detail::ServerState::Unreachable
        << "Verbindungsaufbau abgelehnt";
}

// The store's answer, and what the operator hears of it: one box for a refusal, none for an
// outage, the entry kept in the local queue either way.
void ServerRefusalTest::toldApart()
{
    QFETCH(QString, database);
    QFETCH(QString, passFile);
    QFETCH(QString, more);
    QFETCH(bool, nowhere);
    QFETCH(detail::ServerState, state);
    QFETCH(QString, german);

    const QString pass = passFile == u"wrong"   ? wrongPass_
                         : passFile == u"right" ? server_->Value("PGPASSFILE")
                                                : data_.filePath(QStringLiteral("no-such-pgpass"));
    QString url = Url(database, pass, more);
    if (nowhere)
        url.replace(QStringLiteral(":%1/").arg(server_->Port()), QStringLiteral(":1/"));
    const std::optional<Location> location = ParseLocation(url);
    QVERIFY(location && location->server);

    detail::ServerStore store(*location->server);
    QString problem;
    QCOMPARE(store.Open(problem), state);
    QVERIFY2(problem.contains(german), qPrintable(problem));

    QFile::remove(QueuePath(*location->server));
    Journal journal(url);
    QSignalSpy problems(&journal, &Journal::Problem);
    QVERIFY(journal.Record(Samples().front()) != 0);
    QVERIFY(journal.Flush(30s));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(problems.size(), state == detail::ServerState::Refused ? 1 : 0);
    if (!problems.isEmpty()) {
        const QString told = problems.constFirst().constFirst().toString();
        QVERIFY2(told.contains(QStringLiteral("refused")) && told.contains(german),
                 qPrintable(told));
    }
    QVERIFY(journal.Offline());
    QCOMPARE(journal.WaitingCount(), 1);
    QCOMPARE(journal.DroppedCount(), 0);
}

void ServerRefusalTest::statementFailures_data()
{
    // The superuser's statements, %1 the database: before the store connects, and after.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<detail::ServerState>("state");

    QTest::newRow("the session ended by the server")
        << QString()
        << "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1' AND "
           "pid <> pg_backend_pid()"
        << detail::ServerState::Unreachable;
    // A FATAL code of its own (57P05), the words German.
    QTest::newRow("an idle session ended by its timeout")
        << "ALTER DATABASE %1 SET idle_session_timeout = 100" << QString()
        << detail::ServerState::Unreachable;
    QTest::newRow("the right to write taken away")
        << QString() << "ALTER TABLE entry_input OWNER TO CURRENT_USER"
        << detail::ServerState::Refused;
}

// A statement that fails on an open connection: a session that has ended waits for the server,
// a refusal is told.
void ServerRefusalTest::statementFailures()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(detail::ServerState, state);
    const QString database = server_->CreateDatabase(QStringLiteral("statement"));
    QVERIFY2(!database.isEmpty(), qPrintable(server_->Error()));
    if (!before.isEmpty())
        QVERIFY2(server_->AsSuperuser(before.arg(database)), qPrintable(server_->Error()));
    const std::optional<Location> location =
        ParseLocation(Url(database, server_->Value("PGPASSFILE")));
    detail::ServerStore store(*location->server);
    QString problem;
    QCOMPARE(store.Open(problem), detail::ServerState::Ready);
    if (!after.isEmpty())
        QVERIFY2(server_->AsSuperuser(after.arg(database), database), qPrintable(server_->Error()));
    if (state == detail::ServerState::Unreachable) {
        const QString sessions =
            QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = '%1' AND "
                           "usename = '%2'")
                .arg(database, server_->Value("PGUSER"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return server_->Column(sessions, QStringLiteral("postgres")) == QStringList{"0"};
            },
            30000));
    }

    Entry entry = Samples().front();
    StampOrigin(entry);
    const Entry *batch[] = {&entry};
    QList<qint64> ids;
    QCOMPARE(store.Write(batch, ids, problem), state);
    QVERIFY(ids.isEmpty());
    QVERIFY2(problem.contains(state == detail::ServerState::Refused
                                  ? QStringLiteral("refused")
                                  : QStringLiteral("cannot be reached")),
             qPrintable(problem));
}

QTEST_GUILESS_MAIN(ServerRefusalTest)
#include "server_refusal_test.moc"
