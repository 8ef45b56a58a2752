#include "journal/location.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>
#include <array>

namespace journal {

namespace {

// The libpq parameters a journal URL may carry: TLS, timeouts and how the session names itself.
// Secrets (password, sslpassword) are not among them; nor is anything that picks another
// server (host, hostaddr, port, dbname, user, service), which the URL says itself.
constexpr std::array kParameters = {
    "application_name", "channel_binding", "connect_timeout", "gssencmode",
    "keepalives",       "keepalives_count", "keepalives_idle", "keepalives_interval",
    "krbsrvname",       "passfile",         "sslcert",         "sslcompression",
    "sslcrl",           "sslcrldir",        "sslkey",          "sslmode",
    "sslrootcert",      "sslsni",           "target_session_attrs", "tcp_user_timeout",
};

// A server that takes the connection and then says nothing must not hold the journal long.
constexpr std::array<std::pair<const char *, const char *>, 2> kDefaults = {{
    {"connect_timeout", "5"},
    {"tcp_user_timeout", "15000"},
}};

// A case-sensitive match against kParameters, so "SSLMODE" is unknown.
bool Known(const QString &key)
{
    for (const char *name : kParameters) {
        if (key == QLatin1StringView(name))
            return true;
    }
    return false;
}

// QPSQL joins its options with blanks into libpq's connection string, so a value may hold
// nothing that would end it or start another keyword.
bool Plain(const QString &value)
{
    // The + needs at least one character, so an empty value such as sslmode= is refused too.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._/:~+,@-]+$"));
    return plain.match(value).hasMatch();
}

// What stands before the '@' of the URL's authority ("user:secret" in postgresql://user:secret@h).
QString UserInfo(const QString &text)
{
    const qsizetype start = text.indexOf(QStringLiteral("://")) + 3;
    qsizetype end = start;
    while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#')
        ++end;
    const qsizetype at = text.lastIndexOf(u'@', end - 1);
    return at >= start ? text.mid(start, at - start) : QString();
}

bool Fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

bool ParseServer(const QString &text, Server &server, QString *error)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString shown = QStringLiteral("the journal address");
    if (!url.isValid() || url.host().isEmpty())
        return Fail(error, QStringLiteral("%1 is not a PostgreSQL URL: "
                                          "postgresql://user@host:port/database")
                               .arg(shown));
    if (!url.password().isEmpty() || UserInfo(text).contains(u':'))
        return Fail(error, QStringLiteral("%1 holds a password: give it in ~/.pgpass or "
                                          "PGPASSWORD, never on the command line")
                               .arg(shown));
    // A comma in the host would list several servers; a '#', even with nothing after it, gives a
    // fragment that is not null.
    if (url.host().contains(u',') || !url.fragment().isNull())
        return Fail(error, QStringLiteral("%1 must name one server: "
                                          "postgresql://user@host:port/database")
                               .arg(shown));
    server.host = url.host();
    server.port = url.port(5432);
    server.user = url.userName();
    // The path "/lab" gives the database lab; "/a/b" is refused below.
    QString database = url.path();
    if (database.startsWith(u'/'))
        database.remove(0, 1);
    if (database.contains(u'/'))
        return Fail(error, QStringLiteral("%1 names the database \"%2\", which holds a /")
                               .arg(shown, database));
    server.database = database;

    QStringList options;
    QStringList given;
    const QUrlQuery query(url);
    // Values are fully decoded first, so Plain judges what libpq would receive; a percent-encoded
    // blank is refused as a blank.
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == u"password" || key == u"sslpassword")
            return Fail(error, QStringLiteral("%1 holds a password: give it in ~/.pgpass or "
                                              "PGPASSWORD, never on the command line")
                                   .arg(shown));
        if (!Known(key))
            return Fail(error, QStringLiteral("%1 has the parameter \"%2\", which a journal does "
                                              "not take (TLS and timeouts only, sslmode among "
                                              "them)")
                                   .arg(shown, key));
        if (given.contains(key))
            return Fail(error, QStringLiteral("%1 gives \"%2\" twice").arg(shown, key));
        if (!Plain(value))
            return Fail(error, QStringLiteral("%1 gives \"%2\" a value with blanks, quotes or "
                                              "other characters libpq's options cannot carry")
                                   .arg(shown, key));
        given << key;
        options << key + u'=' + value;
    }
    // A default is added only when the URL left it out: ?connect_timeout=10 keeps 10 and gives
    // connect_timeout=10;tcp_user_timeout=15000.
    for (const auto &[key, value] : kDefaults) {
        if (!given.contains(QLatin1StringView(key)))
            options << QStringLiteral("%1=%2").arg(QLatin1StringView(key), QLatin1StringView(value));
    }
    server.options = options.join(u';');
    return true;
}

} // namespace

// A URL of user, host, port and database only, without parameters, so the same server under other
// TLS or timeout settings keeps the same QueuePath.
QString Server::Name() const
{
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setUserName(user);
    url.setHost(host);
    url.setPort(port);
    url.setPath(u'/' + database);
    return url.toString(QUrl::FullyEncoded);
}

QString Server::Printable() const
{
    // An IPv6 address is bracketed, as in a URL, so that its colons stay apart from the port.
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    QString text = user.isEmpty() ? QString() : user + u'@';
    text += shownHost + u':' + QString::number(port);
    if (!database.isEmpty())
        text += u'/' + database;
    return text;
}

QString Location::Printable() const
{
    return server ? server->Printable() : path;
}

QString Location::Name() const
{
    return server ? server->Name() : path;
}

bool IsServerAddress(const QString &text)
{
    return text.startsWith(u"postgresql://", Qt::CaseInsensitive) ||
           text.startsWith(u"postgres://", Qt::CaseInsensitive);
}

std::optional<Location> ParseLocation(const QString &text, QString *error)
{
    Location location;
    if (!IsServerAddress(text)) {
        // A mistyped or foreign URL would otherwise quietly become a local file of that name.
        static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):/"));
        if (const QRegularExpressionMatch url = scheme.match(text); url.hasMatch()) {
            Fail(error, QStringLiteral("the journal address begins with \"%1:\", which names "
                                       "no journal: give a file's path, or "
                                       "postgresql://user@host:port/database (postgres:// too)")
                            .arg(url.captured(1)));
            return std::nullopt;
        }
        location.path = text;
        return location;
    }
    Server server;
    if (!ParseServer(text, server, error))
        return std::nullopt;
    location.server = server;
    return location;
}

QString DataFolder()
{
    // Empty when Qt knows no writable data location; QueuePath and SpoolPath then give empty paths
    // as well.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/drumwater");
}

QString QueuePath(const Server &server)
{
    const QString folder = DataFolder();
    if (folder.isEmpty())
        return {};
    // The first 16 hex digits of the SHA-256 of Name, so each server gets its own queue file and
    // every program naming the same server shares it.
    const QByteArray key =
        QCryptographicHash::hash(server.Name().toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return folder + QStringLiteral("/journal-queue-%1.sqlite").arg(QString::fromLatin1(key));
}

QString SpoolPath(const QString &journalPath)
{
    const QString folder = DataFolder();
    if (folder.isEmpty() || journalPath.isEmpty())
        return {};
    // Hashing the absolute path makes j.sqlite opened from /data and /data/j.sqlite share one
    // spool.
    const QByteArray key =
        QCryptographicHash::hash(QFileInfo(journalPath).absoluteFilePath().toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return folder + QStringLiteral("/journal-spool-%1.sqlite").arg(QString::fromLatin1(key));
}

} // namespace journal
