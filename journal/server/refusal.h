#pragma once

#include "journal/location.h"
#include "journal/server/store.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <chrono>
#include <optional>

// A PostgreSQL server that answered no, told from one that did not answer, by SQLSTATE and by
// libpq's own state, never by a message's words: libpq and the server both translate them.
// Internal to the journal library.
namespace journal::detail {

// Whether a failed statement on `db` means that the server went away or cannot be reached now:
// SQLSTATE class 08 (connection exception) or 57P01-57P03 (shutting down, starting), or a
// session that libpq no longer holds (PQstatus: broken, or ended by the server), or no open
// connection. False means that the server answered no (rights, a rule of the journal, ...).
bool IsUnreachable(const QSqlDatabase &db, const QSqlError &error);

// Why a connection to `server` could not be opened, `failedAfter` after it was begun: tries once
// more with libpq itself and looks at where that attempt stopped. Refused when the server
// answered no: authentication (a wrong password, none to give, no pg_hba.conf entry),
// authorisation (no such database or role, no right to connect), TLS (not offered by the server
// but required, or a certificate not trusted). Unreachable when nothing answered (no route, the
// port closed, no answer within the connection's timeout), the connection broke, the server is
// starting or shutting down, or the second attempt succeeds. A first attempt that failed only
// after the whole connect_timeout had no answer: no second attempt then. Never Ready; waits at
// most the connection's timeout.
ServerState WhyNotOpened(const Server &server, std::chrono::milliseconds failedAfter);

// Where libpq's attempt to connect stopped: what WhyNotOpened decides by, for the tests.
struct ConnectAttempt
{
    bool connected = false;     // it succeeded after all
    bool made = false;          // something accepted the connection (TCP, or the unix socket)
    bool tlsHandshake = false;  // the server agreed to TLS and the handshake began
    bool timedOut = false;      // no answer within the connection's timeout
    bool hungUp = true;         // at the failure the connection was gone (closed, reset, none)
    bool needsPassword = false; // the server asked for a password and libpq had none
    bool usedPassword = false;  // the server asked for a password and libpq gave one
    QByteArray sqlstate;        // the code of the server's own refusal, when it sent one
};
ConnectAttempt AttemptConnection(const Server &server);

// What an attempt means: Refused or Unreachable. One that connected is Unreachable: whatever
// stopped the first has passed, and the next try connects.
ServerState Classify(const ConnectAttempt &attempt);

// What a role may be refused for want of a right, and the group role that grants it
// (SetupRoles).
enum class Right
{
    Record,    // drumwater_operator
    Note,      // drumwater_operator
    Sign,      // drumwater_reviewer
    EditNorms, // drumwater_chemist
};

// "The role NAME has no right to sign entries (granted to drumwater_reviewer)."
QString RightRefusal(const QString &role, Right right);

// A statement on `db` that the journal refused, in one sentence for the operator: a rule of the
// journal (SQLSTATE class 23: the trigger's or the constraint's own words) or a missing right
// (42501, from a grant or a row-level policy) told as RightRefusal of `right` for the session's
// role. Nothing for any other failure (an outage, a fault).
std::optional<QString> RuleOrRight(QSqlDatabase &db, const QSqlError &error, Right right);

} // namespace journal::detail
