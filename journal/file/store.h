#pragma once

#include "journal/file/check.h"
#include "journal/norms_store.h"
#include "journal/entry.h"
#include "journal/stores.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>

// The writer's side of a journal file: opening it (and moving a damaged one aside), writing
// entries and notes. Internal to the journal library; Journal runs it in its writer thread.
namespace journal::detail {

// How opening went: whether entries can be written now, and the one message for the operator
// (empty when nothing went wrong). A damaged file moved aside gives both a message and a usable
// new journal.
struct OpenReport
{
    bool usable = false;
    QString problem;
    // Not usable, and trying again will not change that (a newer layout, a file that is no
    // journal, no place for one): the writer stops trying this file for the session.
    bool lasting = false;
    QString brief; // a word or two for the status line's narrow panel ("locked"); when not usable
    // A program writing the file ended without closing it: the full check runs in the
    // background, and any damage it finds is told later (the Store's `damaged`).
    bool checking = false;
};

// One Qt SQL connection: created, used and destroyed in a single thread.
class Store final : public WriteStore
{
public:
    // `leaving`, when given, cuts a wait for another program's lock short once it is set.
    // `damaged` is told, on a thread of its own, the operator's message when the full check after
    // a crash finds the file damaged; without it that message is logged as a warning.
    Store(const QString &path, std::chrono::milliseconds busyTimeout,
          const std::atomic<bool> *leaving = nullptr,
          std::function<void(const QString &message)> damaged = {});
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Creates the folder and the file if need be, checks the file cheaply (SQLite's header, the
    // layout, the schema: nothing that reads the entries), moves a damaged one aside and starts a
    // new one, refuses without touching it a file that is not an SQLite database, another
    // program's database or a layout newer than this program knows, sets WAL, synchronous=FULL
    // and foreign keys, and migrates. Holds the WriterMark until closed, and after a crash
    // starts the full check (BackgroundCheck).
    OpenReport Open();

    // The background check after a crash has ended (or none was started).
    bool CheckFinished() const;

    // The entries in one transaction, their ids appended to `ids` in order. An entry whose uid
    // the file already holds is not written again: its id is the one it has, and `added` (when
    // given) grows by the entries that were new. On failure nothing of them is kept and
    // `problem` is the operator's message. Only after a usable Open; each entry has its uid.
    bool Write(std::span<const Entry *const> entries, QList<qint64> &ids, QString &problem,
               qint64 *added = nullptr);

    NoteResult SetNote(qint64 id, const QString &note, const QString &reason, QString &problem);

    // After a Write or SetNote that failed.
    WriteFault LastFault() const;

    // Closes the connection; the next Open starts again (after a fault that may have left it
    // unusable: a file moved away, an I/O error).
    void Close();

    // The same through the store's interface.
    Outcome OpenToWrite(QString &problem) override;
    Outcome WriteBatch(std::span<const Entry *const> entries, QList<qint64> &ids, QString &problem,
                       qint64 *added = nullptr) override;
    Outcome Transact(const std::function<Step(QSqlDatabase &db, QSqlError &error)> &work,
                     QString &problem) override;
    const NormsCache *FreshNorms() override;

private:
    struct Attempt;
    Attempt Connect();
    Attempt Failed(const QSqlError &error) const;
    Attempt Judge(QSqlDatabase &db) const;
    std::optional<Attempt> JudgeUnchanged();
    bool Prepare(QSqlError &error);
    bool LinkAfterOpening(QSqlError &error);
    bool Exec(const QString &statement, QSqlError &error);
    bool WriteOne(const Entry &entry, qint64 &id, bool &added, QSqlError &error);
    QString MoveAside();
    void WaitForLocks();
    QString Reason(const QSqlError &error) const;
    void Remember(const QSqlError &error);
    bool CheckAfterCrash();

    QString path_;
    std::chrono::milliseconds busyTimeout_;
    std::function<void(const QString &)> damaged_;
    std::unique_ptr<WriterMark> mark_;
    std::unique_ptr<BackgroundCheck> check_; // destroyed before the mark it may settle
    QString name_;
    QSqlDatabase db_;
    QSqlQuery insertEntry_, insertInput_, setNote_, findEntry_;
    const std::atomic<bool> *leaving_;
    std::chrono::steady_clock::time_point busyUntil_;
    WriteFault fault_;
    NormsCache norms_; // what entries are judged by, read in their transaction
};

// A few words for a status line on why SQLite refused (its primary result code).
QString BriefReason(int primaryCode);
// BriefReason of another program's lock: a fault that passes by itself.
QString LockedBrief();

// Where a damaged journal goes: "<path>.damaged-<UTC yyyyMMddTHHmmssZ>", then "-2", "-3", ...
// while that name is taken, so that nothing is ever overwritten.
QString DamagedName(const QString &path, const QDateTime &when);

} // namespace journal::detail
