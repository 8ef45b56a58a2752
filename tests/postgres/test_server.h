#pragma once

// For tests that need a PostgreSQL server: the ctest fixture's (server.sh, shared by every test
// that runs at once, so each test takes a database of its own), or a server of the test's own
// that it may stop and start again. Header-only; Qt Core, Sql and Test.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>

namespace test_server {

inline QHash<QString, QString> ReadEnv(const QString &path)
{
    QHash<QString, QString> env;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return env;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            env.insert(line.left(eq), line.mid(eq + 1));
    }
    return env;
}

// Why there is no server to test against; empty when there is one at `dir`.
inline QString Unavailable(const QString &dir)
{
    QFile reason(dir + QStringLiteral("/unavailable"));
    if (reason.open(QIODevice::ReadOnly))
        return QStringLiteral("no PostgreSQL server: ") + QString::fromUtf8(reason.readAll()).trimmed();
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        return QStringLiteral("Qt's QPSQL driver is not installed (Debian package libqt6sql6-psql)");
    return {};
}

// A server started by server.sh into `dir`: its address, its superuser's socket, and a database
// of the caller's own for each test.
class Server
{
public:
    // Reads dir/server.env; Error() says what is wrong (or Skip() why there is no server).
    explicit Server(const QString &dir) : dir_(dir)
    {
        skip_ = Unavailable(dir);
        if (!skip_.isEmpty())
            return;
        env_ = ReadEnv(dir + QStringLiteral("/server.env"));
        if (env_.isEmpty()) {
            error_ = dir + QStringLiteral("/server.env is missing: run through ctest, whose "
                                          "postgres_start test starts the server");
            return;
        }
        // libpq reads the password from here; it never passes through the test's code.
        qputenv("PGPASSFILE", env_.value(QStringLiteral("PGPASSFILE")).toLocal8Bit());
    }

    QString Skip() const { return skip_; }
    QString Error() const { return error_; }
    QString Dir() const { return dir_; }
    QString Value(const char *key) const { return env_.value(QString::fromLatin1(key)); }
    int Port() const { return Value("PGPORT").toInt(); }

    // A new, empty database owned by the login role, named after `stem` and this process.
    // Empty with Error() set on failure.
    QString CreateDatabase(const QString &stem)
    {
        static std::atomic<int> serial = 0;
        const QString name = QStringLiteral("%1_%2_%3")
                                 .arg(stem)
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(++serial);
        if (!AsSuperuser(QStringLiteral("CREATE DATABASE %1 OWNER %2")
                             .arg(name, Value("PGUSER"))))
            return {};
        return name;
    }

    // The journal URL of `database` for the login role: no password in it, only where libpq
    // finds it (so that a test with two servers keeps them apart).
    QString Url(const QString &database) const { return Url(database, Value("PGUSER")); }

    // The same for another login role of the fixture's (PG_OPERATOR, PG_REVIEWER, PG_CHEMIST).
    QString Url(const QString &database, const QString &role) const
    {
        return QStringLiteral("postgresql://%1@%2:%3/%4?passfile=%5")
            .arg(role, Value("PGHOST"))
            .arg(Port())
            .arg(database, Value("PGPASSFILE"));
    }

    // A login role's password as the pass file keeps it: for a test that gives one itself and
    // then looks for it where it must never appear.
    QString Password(const QString &role) const
    {
        QFile file(Value("PGPASSFILE"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        while (!file.atEnd()) {
            const QStringList fields = QString::fromUtf8(file.readLine()).trimmed().split(u':');
            if (fields.size() == 5 && fields.at(3) == role)
                return fields.at(4);
        }
        return {};
    }

    // A statement as the superuser over the unix socket (what the laboratory's database
    // administrator could do), in `database`. False with Error() set when it fails.
    bool AsSuperuser(const QString &statement, const QString &database = QStringLiteral("postgres"))
    {
        QSqlQuery query = SuperuserQuery(statement, database);
        return query.isActive();
    }

    // The first column of every row a superuser's query gives.
    QStringList Column(const QString &statement, const QString &database)
    {
        QStringList values;
        QSqlQuery query = SuperuserQuery(statement, database);
        while (query.isActive() && query.next())
            values << query.value(0).toString();
        return values;
    }

    // The server's own messages in `locale` (lc_messages) for every connection made from now
    // on, authentication's refusals among them: for a server of the test's own only. False with
    // Error() set when the server does not take it (no such locale on this computer).
    bool SpeakIn(const QString &locale)
    {
        if (!AsSuperuser(QStringLiteral("ALTER SYSTEM SET lc_messages = '%1'").arg(locale)) ||
            !AsSuperuser(QStringLiteral("SELECT pg_reload_conf()")))
            return false;
        // The postmaster reads its configuration again on its own time: asked of new sessions.
        static std::atomic<int> serial = 0;
        QDeadlineTimer deadline(30000);
        for (;;) {
            const QString connection =
                QStringLiteral("test-superuser-locale-%1").arg(++serial);
            QString now;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
                db.setHostName(Value("PG_SOCKET_DIR"));
                db.setPort(Port());
                db.setUserName(Value("PG_SUPERUSER"));
                db.setDatabaseName(QStringLiteral("postgres"));
                QSqlQuery query(db);
                if (db.open() && query.exec(QStringLiteral("SHOW lc_messages")) && query.next())
                    now = query.value(0).toString();
            }
            QSqlDatabase::removeDatabase(connection);
            if (now == locale)
                return true;
            if (deadline.hasExpired()) {
                error_ = QStringLiteral("lc_messages is still \"%1\"").arg(now);
                return false;
            }
            QTest::qWait(20);
        }
    }

    // The server's log so far.
    QByteArray Log() const
    {
        QFile log(Value("PG_LOG"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

private:
    QSqlQuery SuperuserQuery(const QString &statement, const QString &database)
    {
        const QString connection =
            QStringLiteral("test-superuser-%1-%2").arg(Port()).arg(database);
        QSqlDatabase db = QSqlDatabase::contains(connection)
                              ? QSqlDatabase::database(connection)
                              : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        if (!db.isOpen()) {
            db.setHostName(Value("PG_SOCKET_DIR"));
            db.setPort(Port());
            db.setUserName(Value("PG_SUPERUSER"));
            db.setDatabaseName(database);
            db.setConnectOptions(QStringLiteral("connect_timeout=10"));
            if (!db.open()) {
                error_ = db.lastError().text();
                return QSqlQuery();
            }
        }
        QSqlQuery query(db);
        if (!query.exec(statement))
            error_ = query.lastError().text() + QStringLiteral(" in: ") + statement;
        return query;
    }

    QString dir_, skip_, error_;
    QHash<QString, QString> env_;
};

// The ctest fixture's server (FIXTURES_REQUIRED postgres; POSTGRES_FIXTURE_DIR defined).
#ifdef POSTGRES_FIXTURE_DIR
inline Server &Shared()
{
    static Server server(QStringLiteral(POSTGRES_FIXTURE_DIR));
    return server;
}
#endif

// A server of the test's own (POSTGRES_SERVER_SCRIPT defined: server.sh's path), for a test that
// stops it and starts it again. Started in the constructor, stopped in the destructor.
#ifdef POSTGRES_SERVER_SCRIPT
class OwnServer
{
public:
    OwnServer() : server_(Start()) {}
    ~OwnServer()
    {
        // Connections to a server that is going away must not outlive it.
        for (const QString &name : QSqlDatabase::connectionNames()) {
            if (name.startsWith(u"test-superuser-"))
                QSqlDatabase::removeDatabase(name);
        }
        Script(QStringLiteral("stop"));
    }
    Server &server() { return server_; }
    bool Pause() { return Script(QStringLiteral("pause")); }
    bool Resume() { return Script(QStringLiteral("resume")); }
    // Its processes stopped (SIGSTOP): it takes connections and answers nothing, as a host that
    // hangs; Thaw lets them go on.
    bool Freeze() { return Script(QStringLiteral("freeze")); }
    bool Thaw() { return Script(QStringLiteral("thaw")); }

private:
    QString Start()
    {
        Script(QStringLiteral("start"));
        return dir_.path() + QStringLiteral("/server");
    }
    bool Script(const QString &action)
    {
        QProcess script;
        script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        script.start(QStringLiteral(POSTGRES_SERVER_SCRIPT),
                     {action, dir_.path() + QStringLiteral("/server")});
        return script.waitForFinished(120000) && script.exitStatus() == QProcess::NormalExit &&
               script.exitCode() == 0;
    }

    // Named plainly: the pass file's path goes into the journal URL.
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/drumwater-own-server-XXXXXX")};
    Server server_;
};
#endif

} // namespace test_server
