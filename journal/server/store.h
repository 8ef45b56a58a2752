#pragma once

#include "journal/entry.h"
#include "journal/location.h"
#include "journal/norms_store.h"
#include "journal/stores.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <mutex>
#include <span>

// The writer's side of a journal on a PostgreSQL server: connecting (and migrating it on first
// use), writing entries idempotently by their uid, notes. Internal to the journal library.
namespace journal::detail {

// How the last call went.
enum class ServerState
{
    Ready,       // connected and written
    Unreachable, // no answer, or the connection broke: try again later, nothing is lost
    Refused,     // the server answered no (password, rights, a newer layout, ...): tell the operator
};

// One Qt SQL (QPSQL) connection: created, used and destroyed in a single thread. Any failure
// closes the connection; the next call connects again.
class ServerStore final : public WriteStore
{
public:
    explicit ServerStore(const Server &server);
    // Connects with `password` rather than what libpq would find (a signature's, asked again):
    // kept only until the connection it made is closed; a second connection is refused.
    ServerStore(const Server &server, const QString &password);
    ~ServerStore();
    ServerStore(const ServerStore &) = delete;
    ServerStore &operator=(const ServerStore &) = delete;

    // Connects unless connected, creating or migrating the journal on first use. `problem` is
    // one sentence naming the server and the reason when it is not Ready. Unreachable and Refused
    // are told apart by codes and libpq's state (server/refusal.h), whatever the language.
    ServerState Open(QString &problem);

    // The entries in one transaction, their ids appended to `ids` in order. An entry whose uid
    // the server already holds is not written again (a retried write, a copy run twice): its id
    // is the one it has, and `added` (when given) grows by the entries that were new. On failure
    // nothing of them is kept. Opens first when need be.
    ServerState Write(std::span<const Entry *const> entries, QList<qint64> &ids, QString &problem,
                      qint64 *added = nullptr);

    NoteResult SetNote(qint64 id, const QString &note, const QString &reason,
                       QString &problem) override;

    QString Name() const;

    // Breaks off whatever the connection waits for (a server that stopped answering), from any
    // thread: the call in progress fails as Unreachable at once. For a program that leaves.
    void Interrupt();

    // The same through the store's interface: Unreachable is Later, Refused lasting.
    Outcome OpenToWrite(QString &problem) override;
    Outcome WriteBatch(std::span<const Entry *const> entries, QList<qint64> &ids, QString &problem,
                       qint64 *added = nullptr) override;
    WriteFault LastFault() const override;
    Outcome Transact(const std::function<Step(QSqlDatabase &db, QSqlError &error)> &work,
                     QString &problem) override;
    const NormsCache *FreshNorms() override;

private:
    ServerState Fail(const QSqlError &error, QString &problem);
    bool Prepare(QSqlError &error);
    bool WriteOne(const Entry &entry, qint64 &id, bool &added, QSqlError &error);
    void Close();

    Server server_;
    QString name_;
    QSqlDatabase db_;
    QSqlQuery insertEntry_, insertInput_, findEntry_, setNote_;
    bool withPassword_ = false;
    QString password_; // until the connection made with it closes
    std::mutex socketMutex_; // guards socket_ against closing while Interrupt uses it
    int socket_ = -1;
    ServerState last_ = ServerState::Ready; // of the last call that failed
    NormsCache norms_; // what entries are judged by, read in their transaction
};

// A QPSQL connection named `connection` to `server`, not yet open, with its options (TLS,
// timeouts). The password is libpq's to find.
QSqlDatabase AddServerDatabase(const Server &server, const QString &connection);

// `server` with libpq's password file set aside: what a connection with a password of its own
// is told apart by when it fails.
Server WithoutPasswordFile(const Server &server);

} // namespace journal::detail
