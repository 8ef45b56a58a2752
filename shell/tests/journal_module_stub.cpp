// Libraries that stand where the journal window's module should: one without its entry, one whose
// entry needs a symbol no program defines, one offering another version of the interface.

#include "journal_window/interface.h"

#include <QtGlobal>

#if defined(STUB_NEEDS_MORE)
void DefinedByNoProgram();

namespace {
QDialog *Make(const JournalWindowHost &, QWidget *)
{
    DefinedByNoProgram();
    return nullptr;
}
} // namespace

extern "C" Q_DECL_EXPORT const JournalWindowModule JOURNAL_MODULE_ENTRY = {
    .version = kJournalWindowInterface, .make = &Make};
#elif defined(STUB_OTHER_VERSION)
namespace {
QDialog *Make(const JournalWindowHost &, QWidget *)
{
    qFatal("a module of another version was asked for a window");
}
} // namespace

extern "C" Q_DECL_EXPORT const JournalWindowModule JOURNAL_MODULE_ENTRY = {
    .version = kJournalWindowInterface + 1, .make = &Make};
#else
extern "C" Q_DECL_EXPORT int drumwater_something_else()
{
    return 0;
}
#endif
