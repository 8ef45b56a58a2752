#pragma once

#include <QString>
#include <optional>

// Where a journal lives: an SQLite file (the default, one computer) or a laboratory's shared
// PostgreSQL server, named by a libpq URL. Internal names for the rest of the journal library,
// the windows and the command line alike.
namespace journal {

// A PostgreSQL server's journal. Never holds a password: libpq reads it from ~/.pgpass (or
// PGPASSFILE) or PGPASSWORD.
struct Server
{
    QString host;
    int port = 5432;
    QString user;     // empty: libpq's default (PGUSER, else the login name)
    QString database; // empty: libpq's default (PGDATABASE, else the user's name)
    // The URL's parameters as QPSQL's connect options ("sslmode=require;..."), each keyword one
    // libpq knows and each value free of anything that could start another keyword.
    QString options;

    // "postgresql://user@host:port/database": what messages name it by.
    QString Name() const;
    // "user@host:port/database" for the operator's eye, decoded: no scheme, no options (the
    // parameters may name key files), never a password, which a Server never holds. Without a
    // user, "host:port/database"; without a database, no "/" either.
    QString Printable() const;
    bool operator==(const Server &) const = default;
};

struct Location
{
    QString path;                 // the SQLite file; empty for a server
    std::optional<Server> server; // set for a server

    bool IsServer() const { return server.has_value(); }
    // The file's path, or the server's Name().
    QString Name() const;
    // The file's path, or the server's Printable().
    QString Printable() const;
};

// Whether `text` names a server (postgresql:// or postgres://) rather than a file.
bool IsServerAddress(const QString &text);

// `text` as a location: a server's URL, postgresql://[user@]host[:port][/database][?key=value&...]
// with the parameters libpq takes for TLS and timeouts (sslmode among them), or else a file's
// path. Nothing, with `error` saying why in one sentence, for a URL that holds a password or
// is not one libpq would take, and for anything else that looks like a URL (a scheme followed by
// ":/", as in "mysql://..." or "postgresql:/x"); a refusal never repeats a password. A path that
// begins otherwise, absolute or relative, is a file's.
std::optional<Location> ParseLocation(const QString &text, QString *error = nullptr);

// This computer's folder for the program's files (the default journal, the servers' queues):
// drumwater in the user's data folder, ~/.local/share/drumwater (or $XDG_DATA_HOME/drumwater),
// whatever the application's name, so that the windows, which rename the application, and the
// command line find the same files. Empty when no home is known.
QString DataFolder();

// The local queue of entries waiting for `server`: in DataFolder(), beside the default journal, one file per
// server (user, host, port, database), so that entries never go to another server than the one
// they were recorded for. Empty when no data folder is known.
QString QueuePath(const Server &server);

// The spool of entries recorded for the journal file `journalPath` while it could not take them
// (locked, disk full, a newer layout, ...): beside the default journal, one per journal file (by
// its absolute path), written into that file by the next program that records to it. Empty when
// no data folder is known.
QString SpoolPath(const QString &journalPath);

} // namespace journal
