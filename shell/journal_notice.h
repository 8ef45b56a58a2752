#pragma once

#include <QString>

namespace journal {
class Journal;
}

// What the operator is told while the journal cannot take the Runs: a line short enough for a
// status panel (its start is what matters when the panel cuts it) and a sentence for its tooltip.
// Both empty while nothing needs saying.
struct JournalNotice
{
    QString line;
    QString detail;

    bool operator==(const JournalNotice &) const = default;
};

// The notice for a Backlog of the journal at `where` (Journal::Where(): a file's path or
// "user@host:port/database", never a password). Empty unless the last write failed. A reason in
// `why` is a file's ("locked", "disk full"): the line keeps it short and the tooltip names the
// file; without one (a server) the line names where the journal is.
JournalNotice MakeJournalNotice(qint64 waiting, bool offline, const QString &why,
                                const QString &where);

// Shows `notice` in every window of the program, those opened later too, until a notice that is
// empty ends it: the main window's first status panel (TForm1::ShowJournalNotice), another
// window's status bar in its first panel or across it, and under a window without a status bar
// a strip of its own, just outside the window's frame, so that no control is covered. The
// windows' own texts come back exactly when it ends. Call from the GUI thread.
void ShowJournalNotice(const JournalNotice &notice);
JournalNotice CurrentJournalNotice();

// Has `journal`'s Backlog shown as the notice, and ends the notice when the journal goes.
void FollowJournalBacklog(journal::Journal *journal);

// The strip under a window without a status bar: its object name.
inline constexpr const char *kJournalNoticeStrip = "JournalNoticeStrip";
