#include "journal/extended_bytes.h"

#include <cstdio>
#include <cstring>

namespace journal {

// The padding after the ten value bytes is never read or written.
static_assert(sizeof(core::extended) >= kExtendedBytes);

QByteArray ExtendedToBytes(core::extended value)
{
    QByteArray bytes(kExtendedBytes, Qt::Uninitialized);
    std::memcpy(bytes.data(), &value, kExtendedBytes);
    return bytes;
}

std::optional<core::extended> ExtendedFromBytes(QByteArrayView bytes)
{
    if (bytes.size() != kExtendedBytes)
        return std::nullopt;
    core::extended value = 0;
    std::memcpy(&value, bytes.data(), kExtendedBytes);
    return value;
}

QString ExtendedDecimal(core::extended value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.20Le", value);
    return QString::fromLatin1(text);
}

} // namespace journal
