#include "journal/audit.h"

namespace journal {

ChangeOutcome Sign(const QString &where, const SignRequest &, const QString &)
{
    return {ChangeStatus::Failed, QStringLiteral("Entries cannot be signed in %1 yet.").arg(where),
            0};
}

} // namespace journal
