// Libraries that stand where the journal window's module should: one without its entry, one whose
// entry needs a symbol no program defines.

#include "shell/journal_module_entry.h"

#include <QtGlobal>

#ifdef STUB_NEEDS_MORE
void DefinedByNoProgram();

extern "C" Q_DECL_EXPORT QDialog *JOURNAL_MODULE_ENTRY(journal::Journal *, QWidget *)
{
    DefinedByNoProgram();
    return nullptr;
}
#else
extern "C" Q_DECL_EXPORT int drumwater_something_else()
{
    return 0;
}
#endif
