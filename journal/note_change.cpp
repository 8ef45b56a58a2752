#include "journal/audit.h"

namespace journal {

ChangeOutcome SetNoteNow(const QString &where, const QString &, const QString &, const QString &)
{
    return {ChangeStatus::Failed, QStringLiteral("Notes cannot be set in %1 yet.").arg(where), 0};
}

} // namespace journal
