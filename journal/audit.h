#pragma once

#include "journal/history.h"
#include "journal/reader.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The journal as a record: notes changed with their reason, entries signed, the hash chain checked
// and, on a server, the roles that hold who may do what. Each call opens its own connection, does
// its work in one transaction and closes it: for the command line, and for the windows from a
// worker thread (none of them is quick on a server).
namespace journal {

// How a change a person asked for went.
enum class ChangeStatus
{
    Done,
    NoSuchEntry,
    // A rule of the journal or a right of the role refused it; the message names the rule or the
    // right. Nothing of it was kept.
    Refused,
    // The journal could not be reached, read or written; the message names it and says why.
    // Nothing of it was kept.
    Failed,
};

struct ChangeOutcome
{
    ChangeStatus status = ChangeStatus::Failed;
    QString message; // for the operator: what was done, or why not
    qint64 count = 0; // entries changed (signed)
};

// Sets the note of the entry whose uid is `uid` to `note` now, in the journal at `where`, with
// `reason` (required when the entry already has a note). One history row (ChangeKind::Note).
ChangeOutcome SetNoteNow(const QString &where, const QString &uid, const QString &note,
                         const QString &reason);

// Which entries a signature covers: `ids` when given, else those `filter` selects.
struct SignRequest
{
    Filter filter;
    QList<qint64> ids;
    Meaning meaning = Meaning::Reviewed;
    QString comment;
};

// Signs every entry the request names, all or none, one history row each (ChangeKind::Signature)
// with the signer as the journal attributes it: on a server the role, through a fresh connection
// made with `password` (asked again, used once, never kept); in a file the login. "approved" is
// refused for an entry its signer recorded, and an entry this signer already signed with this
// meaning is left as it is. `count` says how many were signed.
ChangeOutcome Sign(const QString &where, const SignRequest &request, const QString &password);

// "chain head 1234 sha256 9f86d0...": the line the report and the export end with.
QString ChainHeadText(const ChainHead &head);

struct ChainCheck
{
    bool read = false;   // the journal was read through; else `error` says why
    bool intact = false; // every link holds, and every entry and history row is linked
    qint64 links = 0;    // links checked
    ChainHead head;
    QString broken; // the first broken row named ("entry 17 (uid ...): its hash differs"); empty when intact
    QString error;
};

// Walks the chain of the journal at `where` from its first link, recomputing each. `progress`
// (when given) is called now and then with the links checked; returning false stops the check
// (read stays false, error says it was cancelled).
ChainCheck VerifyChain(const QString &where, const std::function<bool(qint64 done)> &progress = {});

// Makes the group roles drumwater_operator, drumwater_reviewer and drumwater_chemist on the
// server at `url` (when missing) and grants them their rights on its journal, creating or
// migrating the journal first. Run by the database's owner. A file is refused.
ChangeOutcome SetupRoles(const QString &url);

// Creates the journal at `where` (a file or a server) or brings it to this program's layout; Done
// when it is (the message names it), Failed otherwise.
ChangeOutcome SetUpJournal(const QString &where);

} // namespace journal
