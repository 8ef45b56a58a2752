/*
 * Exports a C-linkage entry that builds the journal window through MakeJournalWindow.
 */
#include "shell/journal_module_entry.h"
#include "shell/journal_window_maker.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT QDialog *JOURNAL_MODULE_ENTRY(journal::Journal *journal, QWidget *parent)
{
    return MakeJournalWindow(journal, parent);
}
