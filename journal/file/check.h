#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// Whether a journal file is sound. Opening judges it cheaply (SQLite's header, the layout, the
// schema: nothing that grows with the entries); reading every page (PRAGMA integrity_check, many
// seconds on a large journal) is left to `drumwater journal check --full` and to a check in the
// background after a writer ended without closing the file.
namespace journal {

struct FileVerdict
{
    enum Kind
    {
        Sound,
        NotSound,   // damaged, not a database, or not a journal
        Unreadable, // missing, locked, a newer layout: nothing could be judged
    } kind = Unreadable;
    QString text; // one line: what was checked, or what is wrong
};

// Checks the journal file at `path` without changing it: the cheap checks, and with `full` PRAGMA
// integrity_check too. An empty file is sound (SQLite takes it for a new journal). Once `stop`
// (when given) is set, the check ends within a moment, Unreadable.
FileVerdict CheckFile(const QString &path, bool full, const std::atomic<bool> *stop = nullptr);

} // namespace journal

namespace journal::detail {

// What the first bytes of a file say it is. Reads at most 16 bytes.
enum class FileStart
{
    Absent,   // no file, or an empty one: a new journal
    Sqlite,   // SQLite's 16-byte header
    Other,    // anything else: not ours to touch
    Unreadable,
};
FileStart ReadStart(const QString &path);

// What the cheap checks found on an open connection.
struct CheapVerdict
{
    enum Kind
    {
        Journal,  // a journal at `version` (0: a new, empty file)
        Newer,    // a layout newer than this program knows
        Foreign,  // another program's SQLite database (tables, layout 0)
        Damaged,  // SQLite cannot read its schema, or the journal's tables are missing
        Failed,   // `error` says why (busy, I/O, ...)
    } kind = Failed;
    int version = 0;
    QString reason;   // for Damaged
    QSqlError error;  // for Failed and Damaged, when SQLite said so
};
// Reads the layout version and the schema (a few pages), never the entries.
CheapVerdict CheckCheaply(QSqlDatabase &db);

// PRAGMA integrity_check, every page: empty when sound, otherwise SQLite's first findings on one
// line; `error` is set instead when the check itself could not run to the end.
QString CheckFully(QSqlDatabase &db, QSqlError &error);

// A mark beside the journal ("<path>-writing") that every program writing it holds (a shared
// lock) while its file is open; the last to leave removes it. A mark that nobody holds was left
// by a program that crashed (or was killed) while writing: its file wants the full check. Without
// a mark (a folder that takes no new file) crashes go unnoticed, and nothing else changes.
class WriterMark
{
public:
    explicit WriterMark(const QString &journalPath);
    ~WriterMark();
    WriterMark(const WriterMark &) = delete;
    WriterMark &operator=(const WriterMark &) = delete;

    // The mark was found left behind by a writer that did not release it.
    bool LeftByCrash() const { return leftByCrash_; }
    // While a check is owed the mark stays when the last writer leaves, so that the next
    // opening checks again; Settled once the full check found the file sound.
    void Owed();
    void Settled();

    static QString PathFor(const QString &journalPath);

private:
    QString path_;
    int fd_ = -1;
    bool leftByCrash_ = false;
};

// The full check on a connection and a thread of its own, so that the writer goes on writing
// meanwhile. `damaged` is called on that thread with SQLite's findings when the file is not
// sound, `sound` when it is; neither when the check is cut short. The destructor cuts a running
// check short (sqlite3_interrupt) and joins its thread.
class BackgroundCheck
{
public:
    BackgroundCheck(const QString &path, std::chrono::milliseconds busyTimeout,
                    std::function<void(const QString &findings)> damaged,
                    std::function<void()> sound);
    ~BackgroundCheck();
    BackgroundCheck(const BackgroundCheck &) = delete;
    BackgroundCheck &operator=(const BackgroundCheck &) = delete;

    bool Finished() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace journal::detail
