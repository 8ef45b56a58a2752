#include "journal/chain_sql.h"

namespace journal::detail {

QString ServerChainContent(ChainTable)
{
    return QStringLiteral("''"); // not yet chained
}

} // namespace journal::detail
