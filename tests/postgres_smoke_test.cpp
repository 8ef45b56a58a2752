// The tests' PostgreSQL server as the shared journal will use it: Qt's QPSQL driver, a login role
// whose password only libpq reads (from PGPASSFILE), and a trigger that refuses to change a row.
#include "postgres/test_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QtTest>

namespace {

// The login role's connection over TCP, opened by initTestCase; queryAsLoginRole,
// triggerRefusesUpdate and cleanupTestCase fetch it by this name, and cleanupTestCase removes it
// last.
const QString kConnection = QStringLiteral("postgres_smoke");

// The fifth field of .pgpass; the fixture's password has no ':' or '\' to escape.
QByteArray passwordIn(const QString &passFile)
{
    QFile file(passFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = file.readLine().trimmed().split(':');
    return fields.size() == 5 ? fields[4] : QByteArray();
}

QByteArray fileBytes(const QString &path)
{
    // Empty both for a file that cannot be opened and for an empty one, so callers treat an empty
    // result as failure.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class PostgresSmokeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void queryAsLoginRole();
    void wrongPasswordRefused();
    void superuserOverSocket();
    void triggerRefusesUpdate();
    void passwordNeverShown();
    void cleanupTestCase();

private:
    // Adds a new connection under `name` and tries to open it. The caller reads isOpen() and
    // lastError(), and must call removeDatabase once every copy of the handle is gone.
    QSqlDatabase connect(const QString &name, const QString &host, const QString &user,
                         const QString &database, const QString &extraOptions = {});

    QHash<QString, QString> env_;
    QString schema_;
};

QSqlDatabase PostgresSmokeTest::connect(const QString &name, const QString &host,
                                        const QString &user, const QString &database,
                                        const QString &extraOptions)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(host);
    db.setPort(env_.value(QStringLiteral("PGPORT")).toInt());
    db.setUserName(user);
    db.setDatabaseName(database);
    // A server that accepts the connection and then says nothing must not hold the run.
    QString options = QStringLiteral("connect_timeout=10");
    // QPSQL separates options with ';'. With a pass file this gives
    // "connect_timeout=10;passfile=/tmp/…".
    if (!extraOptions.isEmpty())
        options += u';' + extraOptions;
    db.setConnectOptions(options);
    // The result is left for the caller to read from isOpen(), so a refused connection can still
    // be examined.
    db.open();
    return db;
}

void PostgresSmokeTest::initTestCase()
{
    const QString dir = QStringLiteral(POSTGRES_FIXTURE_DIR);
    // These are the same checks as test_server::Unavailable, made here so that QSKIP in
    // initTestCase skips every test of the class.
    if (QFile::exists(dir + QStringLiteral("/unavailable")))
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ")
                         + QString::fromUtf8(fileBytes(dir + QStringLiteral("/unavailable"))).trimmed()));
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        QSKIP("Qt's QPSQL driver is not installed (Debian package libqt6sql6-psql)");

    env_ = test_server::ReadEnv(dir + QStringLiteral("/server.env"));
    QVERIFY2(!env_.isEmpty(),
             qPrintable(dir + QStringLiteral("/server.env is missing: run through ctest, whose "
                                             "postgres_start test starts the server")));
    // This must come before any connect: no password is passed to Qt, and libpq finds the login
    // role's password through this variable.
    qputenv("PGPASSFILE", env_.value(QStringLiteral("PGPASSFILE")).toLocal8Bit());

    QSqlDatabase db = connect(kConnection, env_.value(QStringLiteral("PGHOST")),
                              env_.value(QStringLiteral("PGUSER")),
                              env_.value(QStringLiteral("PGDATABASE")));
    QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));

    // Tests that share the server run at once: each keeps to a schema of its own.
    schema_ = QStringLiteral("smoke_%1").arg(QCoreApplication::applicationPid());
    QSqlQuery query(db);
    // The schema is named after the process, for example smoke_4321. A schema left behind by an
    // earlier process with the same pid makes this fail.
    QVERIFY2(query.exec(QStringLiteral("CREATE SCHEMA %1").arg(schema_)),
             qPrintable(query.lastError().text()));
}

void PostgresSmokeTest::queryAsLoginRole()
{
    QSqlQuery query(QSqlDatabase::database(kConnection));
    QVERIFY2(query.exec(QStringLiteral(
                 "SELECT current_user, rolsuper, host(inet_server_addr()) FROM pg_roles "
                 "WHERE rolname = current_user")),
             qPrintable(query.lastError().text()));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), env_.value(QStringLiteral("PGUSER")));
    QCOMPARE(query.value(1).toBool(), false);
    // inet_server_addr() is the address the TCP connection reached. Over a unix socket it would be
    // null, so this also proves the connection used TCP.
    QCOMPARE(query.value(2).toString(), QStringLiteral("127.0.0.1"));
}

// The TCP connection above succeeded with the pass file's password; this one proves that it had
// to, and that the server does not simply trust local TCP.
void PostgresSmokeTest::wrongPasswordRefused()
{
    // The file is deleted when `wrong` goes out of scope at the end of the function, after the
    // connection that used it is removed.
    QTemporaryFile wrong; // 0600, as libpq requires of a pass file
    QVERIFY(wrong.open());
    // The wildcards match every host, port, database and user, so libpq sends this password
    // instead of the fixture's.
    wrong.write(QStringLiteral("*:*:*:*:not-the-password\n").toUtf8());
    wrong.close();
    {
        QSqlDatabase db = connect(QStringLiteral("postgres_smoke_wrong"),
                                  env_.value(QStringLiteral("PGHOST")),
                                  env_.value(QStringLiteral("PGUSER")),
                                  env_.value(QStringLiteral("PGDATABASE")),
                                  QStringLiteral("passfile=") + wrong.fileName());
        QVERIFY(!db.isOpen());
        QVERIFY2(db.lastError().text().contains(QStringLiteral("password authentication failed")),
                 qPrintable(db.lastError().text()));
    }
    // The inner block has already destroyed `db`; removing a connection that still has a live
    // handle would leave it in use.
    QSqlDatabase::removeDatabase(QStringLiteral("postgres_smoke_wrong"));
}

void PostgresSmokeTest::superuserOverSocket()
{
    {
        // A host that is a directory makes libpq connect over the unix socket in it. The superuser
        // gets in there with no pass file entry.
        QSqlDatabase db = connect(QStringLiteral("postgres_smoke_admin"),
                                  env_.value(QStringLiteral("PG_SOCKET_DIR")),
                                  env_.value(QStringLiteral("PG_SUPERUSER")),
                                  QStringLiteral("postgres"));
        QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
        QSqlQuery query(db);
        QVERIFY2(query.exec(QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = current_user")),
                 qPrintable(query.lastError().text()));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toBool(), true);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("postgres_smoke_admin"));
}

void PostgresSmokeTest::triggerRefusesUpdate()
{
    QSqlQuery query(QSqlDatabase::database(kConnection));
    const QString table = schema_ + QStringLiteral(".entry");
    // The order matters: the trigger names both the table and the function, so they must exist
    // first.
    for (const QString &statement : {
             QStringLiteral("CREATE TABLE %1 (id integer PRIMARY KEY, result text NOT NULL)").arg(table),
             QStringLiteral("CREATE FUNCTION %1.refuse_change() RETURNS trigger LANGUAGE plpgsql AS "
                            "$$ BEGIN RAISE EXCEPTION 'an entry is never changed'; END $$")
                 .arg(schema_),
             QStringLiteral("CREATE TRIGGER entry_unchanged BEFORE UPDATE ON %1 FOR EACH ROW "
                            "EXECUTE FUNCTION %2.refuse_change()")
                 .arg(table, schema_),
         })
        QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));

    QVERIFY(query.prepare(QStringLiteral("INSERT INTO %1 (id, result) VALUES (?, ?)").arg(table)));
    query.addBindValue(1);
    query.addBindValue(QStringLiteral("4.16"));
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));

    QVERIFY(query.prepare(QStringLiteral("UPDATE %1 SET result = ? WHERE id = ?").arg(table)));
    query.addBindValue(QStringLiteral("9.99"));
    query.addBindValue(1);
    // The BEFORE UPDATE trigger raises for each row, so the statement fails and the server's
    // message carries the trigger's text.
    QVERIFY(!query.exec());
    QVERIFY2(query.lastError().text().contains(QStringLiteral("an entry is never changed")),
             qPrintable(query.lastError().text()));

    // Reading the row again shows it kept "4.16": the failed UPDATE changed nothing.
    QVERIFY2(query.exec(QStringLiteral("SELECT result FROM %1 WHERE id = 1").arg(table)),
             qPrintable(query.lastError().text()));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("4.16"));
}

void PostgresSmokeTest::passwordNeverShown()
{
    const QByteArray password = passwordIn(env_.value(QStringLiteral("PGPASSFILE")));
    // At least 16 bytes keeps the searches below meaningful. A very short password could turn up
    // in the command line or the log by chance.
    QVERIFY2(password.size() >= 16, "the fixture's .pgpass holds no usable password");

    // On Linux this holds the process's arguments separated by NUL bytes.
    const QByteArray cmdline = fileBytes(QStringLiteral("/proc/self/cmdline"));
    QVERIFY(!cmdline.isEmpty());
    QVERIFY2(!cmdline.contains(password), "the password is on this process's command line");

    const QByteArray log = fileBytes(env_.value(QStringLiteral("PG_LOG")));
    // An unreadable or empty log would let the search below pass without looking, so it fails the
    // test instead.
    QVERIFY2(!log.isEmpty(), qPrintable(QStringLiteral("cannot read the server log ")
                                        + env_.value(QStringLiteral("PG_LOG"))));
    QVERIFY2(!log.contains(password), "the password is in the server log");
}

void PostgresSmokeTest::cleanupTestCase()
{
    // schema_ is empty when initTestCase stopped before naming it. CASCADE also drops the table,
    // function and trigger, and a failed drop is ignored.
    if (!schema_.isEmpty()) {
        QSqlQuery query(QSqlDatabase::database(kConnection));
        query.exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema_));
    }
    // This runs after the block's query is destroyed, so no handle to the connection remains.
    QSqlDatabase::removeDatabase(kConnection);
}

// No QApplication is created: the test needs only Qt Core, Sql and Test.
QTEST_GUILESS_MAIN(PostgresSmokeTest)
#include "postgres_smoke_test.moc"
