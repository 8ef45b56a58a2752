/*
 * Sets the note of one entry, found by its uid, and turns each step into a ChangeOutcome with one
 * sentence and a count of entries changed: it opens a store for change, resolves the uid to an id,
 * then asks the store to save the note and reason.
 */
#include "journal/audit.h"
#include "journal/change_store.h"

namespace journal {

ChangeOutcome SetNoteNow(const QString &where, const QString &uid, const QString &note,
                         const QString &reason)
{
    ChangeOutcome outcome;
    const std::unique_ptr<detail::WriteStore> store = detail::OpenForChange(where, false, outcome);
    if (!store)
        return outcome;
    const std::optional<qint64> id = detail::EntryIdOf(*store, uid, outcome);
    if (!id)
        return outcome;
    // An id of 0 means the lookup worked but found no entry with that uid.
    if (*id == 0)
        return {ChangeStatus::NoSuchEntry,
                QStringLiteral("The journal holds no entry %1.").arg(uid), 0};
    QString problem;
    switch (store->SetNote(*id, note, reason, problem)) {
    case detail::NoteResult::Saved:
        return {ChangeStatus::Done, QStringLiteral("The note of entry %1 is set.").arg(uid), 1};
    case detail::NoteResult::NoSuchEntry:
        return {ChangeStatus::NoSuchEntry,
                QStringLiteral("The journal holds no entry %1.").arg(uid), 0};
    case detail::NoteResult::Refused:
        return {ChangeStatus::Refused, problem, 0};
    case detail::NoteResult::Failed:
        // Failed falls through to the single return below, which carries the store's `problem`.
        break;
    }
    return {ChangeStatus::Failed, problem, 0};
}

} // namespace journal
