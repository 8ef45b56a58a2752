/*
 * Exports the module's entry: the interface version and the maker that creates windows.
 */
#include "journal_window/interface.h"
#include "journal_window/maker.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT const JournalWindowModule JOURNAL_MODULE_ENTRY = {
    .version = kJournalWindowInterface,
    .make = &MakeJournalWindow,
};
