#include "journal/extended_bytes.h"

#include <charconv>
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
    // Not printf: it follows the C locale, which QCoreApplication takes from the environment, and
    // would write a decimal comma under de_DE.
    char text[64];
    const std::to_chars_result end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 20);
    return QString::fromLatin1(text, end.ptr - text);
}

} // namespace journal
