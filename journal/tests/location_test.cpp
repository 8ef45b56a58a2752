// What a journal address names: a file or a server, and what libpq is given for it. A password in
// it is refused without being repeated; nothing in it can add an option of its own.
#include "journal/journal.h"
#include "journal/location.h"

#include <QTemporaryDir>
#include <QtTest>

using journal::ParseLocation;

class LocationTest : public QObject
{
    Q_OBJECT

private slots:
    void servers_data();
    void servers();
    void refused_data();
    void refused();
    void filesStayFiles();
    void journalWhere_data();
    void journalWhere();
};

void LocationTest::servers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("printable");

    const QString defaults = QStringLiteral("connect_timeout=5;tcp_user_timeout=15000");
    QTest::newRow("full") << "postgresql://lab@db.plant.local:6543/journal" << "db.plant.local"
                          << 6543 << "lab" << "journal" << defaults
                          << "postgresql://lab@db.plant.local:6543/journal"
                          << "lab@db.plant.local:6543/journal";
    QTest::newRow("short scheme, default port") << "postgres://lab@db/journal" << "db" << 5432
                                                << "lab" << "journal" << defaults
                                                << "postgresql://lab@db:5432/journal"
                                                << "lab@db:5432/journal";
    QTest::newRow("no user") << "postgresql://db:6543/journal" << "db" << 6543 << "" << "journal"
                             << defaults << "postgresql://db:6543/journal"
                             << "db:6543/journal";
    QTest::newRow("no user, no database") << "postgresql://db" << "db" << 5432 << "" << ""
                                          << defaults << "postgresql://db:5432/" << "db:5432";
    QTest::newRow("ipv6") << "postgresql://lab@[::1]:5433/j" << "::1" << 5433 << "lab" << "j"
                          << defaults << "postgresql://lab@[::1]:5433/j" << "lab@[::1]:5433/j";
    QTest::newRow("TLS passed on")
        << "postgresql://lab@db/j?sslmode=verify-full&sslrootcert=/etc/ssl/plant-ca.pem"
        << "db" << 5432 << "lab" << "j"
        << "sslmode=verify-full;sslrootcert=/etc/ssl/plant-ca.pem;" + defaults
        << "postgresql://lab@db:5432/j" << "lab@db:5432/j";
    QTest::newRow("own timeout kept") << "postgresql://lab@db/j?connect_timeout=20" << "db"
                                      << 5432 << "lab" << "j"
                                      << "connect_timeout=20;tcp_user_timeout=15000"
                                      << "postgresql://lab@db:5432/j" << "lab@db:5432/j";
    QTest::newRow("escaped user") << "postgresql://lab%20one@db/j" << "db" << 5432 << "lab one"
                                  << "j" << defaults << "postgresql://lab%20one@db:5432/j"
                                  << "lab one@db:5432/j";
}

void LocationTest::servers()
{
    QFETCH(QString, text);
    QString error;
    const std::optional<journal::Location> location = ParseLocation(text, &error);
    QVERIFY2(location && location->IsServer(), qPrintable(error));
    QTEST(location->server->host, "host");
    QTEST(location->server->port, "port");
    QTEST(location->server->user, "user");
    QTEST(location->server->database, "database");
    QTEST(location->server->options, "options");
    QTEST(location->Name(), "name");
    QTEST(location->Printable(), "printable");
    QVERIFY(location->path.isEmpty());
}

void LocationTest::refused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");

    QTest::newRow("password") << "postgresql://lab:s3cret@db/j" << "holds a password";
    QTest::newRow("empty password") << "postgresql://lab:@db/j" << "holds a password";
    QTest::newRow("password parameter") << "postgresql://lab@db/j?password=s3cret"
                                        << "holds a password";
    QTest::newRow("key password") << "postgresql://lab@db/j?sslpassword=s3cret"
                                  << "holds a password";
    QTest::newRow("another server by parameter") << "postgresql://lab@db/j?host=elsewhere"
                                                 << "does not take";
    QTest::newRow("option smuggled in a value")
        << "postgresql://lab@db/j?sslmode=disable%20host=elsewhere" << "cannot carry";
    QTest::newRow("option smuggled by a semicolon")
        << "postgresql://lab@db/j?application_name=x%3Bhost=elsewhere" << "cannot carry";
    QTest::newRow("quote") << "postgresql://lab@db/j?application_name=it's" << "cannot carry";
    QTest::newRow("twice") << "postgresql://lab@db/j?sslmode=disable&sslmode=require"
                           << "twice";
    QTest::newRow("two servers") << "postgresql://lab@db1,db2/j" << "not a PostgreSQL URL";
    QTest::newRow("no host") << "postgresql:///j" << "not a PostgreSQL URL";
    QTest::newRow("database with a slash") << "postgresql://lab@db/j/k" << "holds a /";
    // Anything that looks like a URL and is not a server's is a mistake, never a file's name.
    const QString accepted = QStringLiteral("postgresql://user@host:port/database");
    QTest::newRow("mistyped scheme") << "postgresq://lab@host:5432/j" << accepted;
    QTest::newRow("another database's") << "mysql://x@y/z" << accepted;
    QTest::newRow("one slash") << "postgresql:/x" << accepted;
    QTest::newRow("short scheme, one slash") << "postgres:/x" << accepted;
    QTest::newRow("a file URL") << "file:///var/lib/lab/journal.sqlite" << accepted;
    QTest::newRow("another scheme with a password") << "mysql://lab:s3cret@db/j" << "\"mysql:\"";
    QTest::newRow("scheme with digits and signs") << "svn+ssh.2-x://db/j" << "svn+ssh.2-x";
}

void LocationTest::refused()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);
    QString error;
    QVERIFY(!ParseLocation(text, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY2(!error.contains(u"s3cret"), qPrintable(error));
}

void LocationTest::filesStayFiles()
{
    for (const QString &path :
         {QStringLiteral("/var/lib/lab/journal.sqlite"), QStringLiteral("postgresql.sqlite"),
          QStringLiteral("./x:y@z"), QString(), QStringLiteral("journal.sqlite"),
          QStringLiteral("lab/journal.sqlite"), QStringLiteral("../lab/journal.sqlite"),
          QStringLiteral("/srv/mysql://x"), QStringLiteral("./mysql://x"),
          QStringLiteral("postgresql:x"), QStringLiteral("lab:2026.sqlite"),
          QStringLiteral("/tmp/a:/b.sqlite"), QStringLiteral("1x://y")}) {
        const std::optional<journal::Location> location = ParseLocation(path);
        QVERIFY(location && !location->IsServer());
        QCOMPARE(location->path, path);
        QCOMPARE(location->Name(), path);
        QCOMPARE(location->Printable(), path);
    }
}

void LocationTest::journalWhere_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("printable");

    // Port 1 on this computer refuses at once: the sender gives up without waiting.
    QTest::newRow("server") << "postgresql://lab@127.0.0.1:1/journal?sslmode=disable"
                            << "lab@127.0.0.1:1/journal";
    QTest::newRow("server without user") << "postgres://127.0.0.1:1/journal"
                                         << "127.0.0.1:1/journal";
    // A refused address may carry a password: the journal names no place at all.
    QTest::newRow("password refused") << "postgresql://lab:s3cret@127.0.0.1:1/journal" << "";
    QTest::newRow("password parameter refused")
        << "postgresql://lab@127.0.0.1:1/journal?password=s3cret" << "";
}

void LocationTest::journalWhere()
{
    QFETCH(QString, where);
    QTemporaryDir data;
    QVERIFY(data.isValid());
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    {
        const journal::Journal journal(where);
        QTEST(journal.Where(), "printable");
        QVERIFY(!journal.Where().contains(u"s3cret"));
    }
    const QString file = data.filePath(QStringLiteral("lab/journal.sqlite"));
    const journal::Journal journal(file);
    QCOMPARE(journal.Where(), file);
}

QTEST_GUILESS_MAIN(LocationTest)
#include "location_test.moc"
