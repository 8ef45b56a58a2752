#include "journal/server/refusal.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <libpq-fe.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace journal::detail {

namespace {

using std::chrono::milliseconds;

// The server's codes for "not now" rather than "no": the connection broke, the server is
// shutting down or starting up.
bool GoneAway(const QByteArray &code)
{
    return code.startsWith("08") || code == "57P01" || code == "57P02" || code == "57P03";
}

// At connecting, also "no room now" (class 53: too many connections, out of memory), which
// passes as an outage does.
bool NotNow(const QByteArray &code)
{
    return GoneAway(code) || code.startsWith("53");
}

QList<std::pair<QByteArray, QByteArray>> Parameters(const Server &server)
{
    QList<std::pair<QByteArray, QByteArray>> parameters;
    const auto add = [&parameters](const char *key, const QString &value) {
        if (!value.isEmpty())
            parameters.append({QByteArray(key), value.toLocal8Bit()});
    };
    add("host", server.host);
    add("port", QString::number(server.port));
    add("user", server.user);
    add("dbname", server.database);
    // ParseLocation made them "key=value" with values that hold neither ';' nor '='.
    for (const QString &option : server.options.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = option.indexOf(u'=');
        if (eq > 0)
            parameters.append({option.left(eq).toLatin1(), option.mid(eq + 1).toLocal8Bit()});
    }
    return parameters;
}

// libpq's own reading of connect_timeout: at least 2 s; none (or 0) waits for ever there, and
// a minute here.
milliseconds ConnectTimeout(const Server &server)
{
    for (const auto &[key, value] : Parameters(server)) {
        bool number = false;
        const int seconds = value.toInt(&number);
        if (key == "connect_timeout" && number && seconds > 0)
            return std::chrono::seconds(std::max(seconds, 2));
    }
    return std::chrono::minutes(1);
}

// With PQERRORS_SQLSTATE libpq writes a server's error as its severity and its code alone
// ("FATAL:  28P01"): the last such line is the refusal that ended the attempt.
QByteArray LastSqlState(const QByteArray &message)
{
    QByteArray code;
    for (const QByteArray &line : message.split('\n')) {
        const QByteArray tail = line.right(8);
        if (tail.size() == 8 && tail.startsWith(":  ") &&
            std::all_of(tail.begin() + 3, tail.end(),
                        [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }))
            code = tail.mid(3);
    }
    return code;
}

// Whether the other end has closed or reset the connection: a refusal the client made itself
// leaves the server waiting on an open connection.
bool HungUp(const PGconn *conn)
{
    const int fd = PQsocket(conn);
    if (fd < 0)
        return true;
    char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

bool Connecting(ConnStatusType status)
{
    return status == CONNECTION_STARTED || status == CONNECTION_NEEDED;
}

PGconn *Connection(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // Qt names the type as the compiler does (PGconn is libpq's name for struct pg_conn).
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
}

} // namespace

bool IsUnreachable(const QSqlDatabase &db, const QSqlError &error)
{
    if (GoneAway(error.nativeErrorCode().toLatin1()))
        return true;
    // Whatever ended the session (libpq's own failure without a code, a FATAL one such as an
    // idle session's timeout), the next connection tells whether the server refuses.
    const PGconn *conn = db.isOpen() ? Connection(db) : nullptr;
    return conn == nullptr || PQstatus(conn) != CONNECTION_OK;
}

ConnectAttempt AttemptConnection(const Server &server)
{
    ConnectAttempt attempt;
    const QList<std::pair<QByteArray, QByteArray>> parameters = Parameters(server);
    std::vector<const char *> keys, values;
    for (const auto &[key, value] : parameters) {
        keys.push_back(key.constData());
        values.push_back(value.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    const std::unique_ptr<PGconn, decltype(&PQfinish)> conn(
        PQconnectStartParams(keys.data(), values.data(), 0), &PQfinish);
    if (!conn)
        return attempt; // no memory for it: nothing known, nothing answered
    PQsetErrorVerbosity(conn.get(), PQERRORS_SQLSTATE);

    const auto deadline = std::chrono::steady_clock::now() + ConnectTimeout(server);
    PostgresPollingStatusType polling =
        PQstatus(conn.get()) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    ConnStatusType status = PQstatus(conn.get());
    attempt.made = !Connecting(status) && status != CONNECTION_BAD;
    int tlsPolls = 0;
    while (polling != PGRES_POLLING_OK && polling != PGRES_POLLING_FAILED) {
        const int fd = PQsocket(conn.get());
        if (fd < 0)
            break;
        const auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait{fd, short(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int ready =
            left.count() > 0 ? ::poll(&wait, 1, int(std::min<qint64>(left.count(), INT_MAX))) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            attempt.timedOut = true;
            break;
        }
        const ConnStatusType before = status;
        // The first poll in this state reads the server's yes or no to TLS; a second means yes.
        if (before == CONNECTION_SSL_STARTUP && ++tlsPolls >= 2)
            attempt.tlsHandshake = true;
        polling = PQconnectPoll(conn.get());
        status = PQstatus(conn.get());
        if (!Connecting(before) || (!Connecting(status) && status != CONNECTION_BAD))
            attempt.made = true;
        if (Connecting(status) && !Connecting(before)) {
            // libpq starts again (the next address, or without TLS): that one's account counts.
            attempt.made = false;
            attempt.tlsHandshake = false;
            tlsPolls = 0;
        }
    }
    attempt.connected = polling == PGRES_POLLING_OK && status == CONNECTION_OK;
    attempt.hungUp = !attempt.connected && HungUp(conn.get());
    attempt.needsPassword = PQconnectionNeedsPassword(conn.get()) == 1;
    attempt.sqlstate = LastSqlState(QByteArray(PQerrorMessage(conn.get())));
    return attempt;
}

ServerState Classify(const ConnectAttempt &attempt)
{
    if (attempt.connected)
        return ServerState::Unreachable;
    if (!attempt.sqlstate.isEmpty())
        return NotNow(attempt.sqlstate) ? ServerState::Unreachable : ServerState::Refused;
    if (attempt.needsPassword)
        return ServerState::Refused;
    if (attempt.timedOut)
        return ServerState::Unreachable;
    // The server agreed to TLS and the client would not go on (a certificate not trusted), or
    // the server waits on an open connection for a client that gave up on its answer (TLS
    // required but not offered, an authentication method libpq cannot do).
    if (attempt.tlsHandshake || (attempt.made && !attempt.hungUp))
        return ServerState::Refused;
    return ServerState::Unreachable;
}

ServerState WhyNotOpened(const Server &server, milliseconds failedAfter)
{
    if (failedAfter >= ConnectTimeout(server))
        return ServerState::Unreachable;
    return Classify(AttemptConnection(server));
}

QString RightRefusal(const QString &role, Right right)
{
    const auto sentence = [&role](const char *what, const char *group) {
        return QStringLiteral("The role %1 has no right to %2 (granted to %3).")
            .arg(role, QLatin1StringView(what), QLatin1StringView(group));
    };
    switch (right) {
    case Right::Record:
        return sentence("record entries", "drumwater_operator");
    case Right::Note:
        return sentence("change notes", "drumwater_operator");
    case Right::Sign:
        return sentence("sign entries", "drumwater_reviewer");
    case Right::EditNorms:
        break;
    }
    return sentence("change the norms", "drumwater_chemist");
}

std::optional<QString> RuleOrRight(QSqlDatabase &db, const QSqlError &error, Right right)
{
    const QString code = error.nativeErrorCode();
    if (code == u"42501") {
        QString role;
        QSqlQuery who(db);
        if (who.exec(QStringLiteral("SELECT session_user")) && who.next())
            role = who.value(0).toString();
        return RightRefusal(role.isEmpty() ? db.userName() : role, right);
    }
    if (code.startsWith(u"23")) {
        // libpq's "SEVERITY:  message", then its context on lines of their own: the message.
        QString text = error.databaseText().section(u'\n', 0, 0);
        if (const qsizetype colon = text.indexOf(QStringLiteral(":  ")); colon >= 0)
            text = text.mid(colon + 3);
        text = text.simplified();
        return text.isEmpty() ? error.text().simplified() : text;
    }
    return std::nullopt;
}

} // namespace journal::detail
