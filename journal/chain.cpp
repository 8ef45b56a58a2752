#include "journal/audit.h"

namespace journal {

QString ChainHeadText(const ChainHead &head)
{
    return QStringLiteral("chain head %1 sha256 %2").arg(head.seq).arg(head.hash);
}

ChainCheck VerifyChain(const QString &where, const std::function<bool(qint64 done)> &)
{
    ChainCheck check;
    check.error = QStringLiteral("The chain of %1 cannot be checked yet.").arg(where);
    return check;
}

} // namespace journal
