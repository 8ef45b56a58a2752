/*
 * Opens the journal chosen on the command line only after the main window's first paint, then
 * connects it to message boxes, the calculators, the journal window and, for a TForm1, the
 * program-wide notice. Both public overloads go through OpenAfterFirstPaint; only the TForm1 one
 * passes a form, which is what enables FollowJournalBacklog.
 */
#include "shell/journal_start.h"

#include "calculators/run_journal.h"
#include "controls/message.h"
#include "controls/preload.h"
#include "journal/journal.h"
#include "shell/Unit1.h"
#include "shell/journal_notice.h"
#include "shell/journal_opening.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// `form`, when given, is `mainWindow` seen as the main window.
void OpenAfterFirstPaint(QWidget *mainWindow, TForm1 *form, const JournalChoice &choice,
                         std::unique_ptr<journal::Journal> &journal)
{
    // Off or without a path: no journal is made and the calculators record into nothing;
    // SetWindowJournal is not called.
    if (choice.off || choice.path.isEmpty()) {
        calculators::SetRunJournal(nullptr);
        return;
    }
    // The task holds a reference to the caller's `journal`, which must therefore still exist at
    // the first paint.
    controls::RunAfterFirstPaint(mainWindow, {[path = choice.path, &journal, form] {
                                     // Replaces whatever `journal` held, and the unique_ptr keeps
                                     // ownership.
                                     journal = std::make_unique<journal::Journal>(path);
                                     QObject::connect(journal.get(), &journal::Journal::Problem,
                                                      journal.get(), &controls::ShowMessage,
                                                      Qt::QueuedConnection);
                                     // A server offline is said in every window's status
                                     // bar (or beside it), not a box.
                                     if (form)
                                         FollowJournalBacklog(journal.get());
                                     // The calculators and the journal window get only the raw
                                     // pointer; the owner must hand them nullptr before destroying
                                     // it.
                                     calculators::SetRunJournal(journal.get());
                                     SetWindowJournal(journal.get());
                                 }});
}

} // namespace

void OpenJournalAfterFirstPaint(QWidget *mainWindow, const JournalChoice &choice,
                                std::unique_ptr<journal::Journal> &journal)
{
    OpenAfterFirstPaint(mainWindow, nullptr, choice, journal);
}

void OpenJournalAfterFirstPaint(TForm1 *mainWindow, const JournalChoice &choice,
                                std::unique_ptr<journal::Journal> &journal)
{
    OpenAfterFirstPaint(mainWindow, mainWindow, choice, journal);
}
