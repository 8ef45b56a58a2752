#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// An entry's history and the journal's: every change after an entry was written, one row each of
// the table `audit`, which nothing changes or deletes. A note's new text, a signature, a sampling
// point added or retired, a new version of the limits.
namespace journal {

enum class ChangeKind
{
    Note,         // an entry's note: old and new text, a reason when the old was not empty
    Signature,    // an entry signed: newValue is the meaning, reason the signer's comment
    PointAdded,   // subject is the point's code, newValue its name
    PointRetired, // subject is the point's code
    Limits,       // subject is the new version's number, reason the sets' reasons
};

// "note", "signature", "point-added", "point-retired", "limits": as the table keeps it.
QString ChangeKindName(ChangeKind kind);
std::optional<ChangeKind> ChangeKindFromName(const QString &name);

enum class Meaning
{
    Reviewed,
    Approved,
};

// "reviewed", "approved".
QString MeaningName(Meaning meaning);
std::optional<Meaning> MeaningFromName(const QString &name);

// Who recorded a row before the journal kept the server's own attribution (older layouts).
inline constexpr const char kBeforeAttribution[] = "recorded before attribution";
// A note changed after the entry was signed.
inline constexpr const char kAmendedAfterApproval[] = "amended after approval";

struct Change
{
    qint64 id = 0;      // the history row's, in the order of writing
    qint64 entryId = 0; // 0 for a change of the norms
    ChangeKind kind = ChangeKind::Note;
    QString subject; // a point's code or a limits version; empty for an entry's change
    QString oldValue;
    QString newValue;
    QString reason;
    // What the program that made the change said: when, on which computer, which login.
    QDateTime instant;
    QString host;
    QString user;
    // Who and when, as the journal itself attributes it: on a server its session_user and its
    // clock (a trigger sets them, whatever the client sends); in a file the login and the
    // writer's clock. Empty and invalid for a row recorded before attribution.
    QString recordedBy;
    QDateTime receivedAt;
};

// The newest link of the journal's hash chain: its place and its SHA-256 (64 lower-case hex
// digits). seq 0 for a journal with nothing chained.
struct ChainHead
{
    qint64 seq = 0;
    QString hash;
};

// What a role may do in a journal: on a server as the server's grants allow it, in a file
// everything.
struct Rights
{
    bool record = true;    // write entries
    bool note = true;      // change notes
    bool sign = true;      // sign entries
    bool editNorms = true; // add and retire sampling points, save limits
    QString who;           // the server's session_user, or the login for a file
};

// recordedBy, or kBeforeAttribution when there is none.
QString AttributedTo(const QString &recordedBy);

// An entry's signatures from its history (oldest first), each "meaning by who at time" with the
// time in UTC as the export writes it (2026-12-16T08:30:00.123Z), joined by " | "; empty when
// unsigned.
QString SignaturesText(const QList<Change> &history);

// Whether the entry's note changed after it was signed (kAmendedAfterApproval).
bool AmendedAfterSignature(const QList<Change> &history);

// An instant as the export writes UTC: 2026-12-16T08:30:00.123Z.
QString UtcText(const QDateTime &instant);

} // namespace journal
