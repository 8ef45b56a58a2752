#include "journal/audit.h"

namespace journal {

ChangeOutcome SetupRoles(const QString &url)
{
    return {ChangeStatus::Failed, QStringLiteral("Roles cannot be set up on %1 yet.").arg(url), 0};
}

} // namespace journal
