/*
 * Picks each dialect's row-content expression, and hashes a chain link from the previous link's
 * hash and that content.
 */
#include "journal/chain_sql.h"

#include <QCryptographicHash>

namespace journal::detail {

QString ChainContent(Dialect dialect, ChainTable table)
{
    return dialect == Dialect::File ? FileChainContent(table) : ServerChainContent(table);
}

QString ChainHash(const QString &previous, const QString &content)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(previous.toUtf8());
    // The line feed separates the two texts, matching the E'\n' in the server trigger's formula.
    hash.addData(QByteArrayView("\n"));
    hash.addData(content.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace journal::detail
