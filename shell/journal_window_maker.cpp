/*
 * Creates a JournalWindow and hands it back as a plain QDialog.
 */
#include "shell/journal_window_maker.h"

#include "shell/journal_window.h"

QDialog *MakeJournalWindow(journal::Journal *journal, QWidget *parent)
{
    return new JournalWindow(journal, parent);
}
