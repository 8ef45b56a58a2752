#pragma once

#include "core/extended.h"
#include "journal/extended_bytes.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

// How an entry's values are bound when written: the same for the writer and the generator of
// large journals. Internal to the journal library.
namespace journal::detail {

// Qt binds a null QString as SQL NULL; the text columns hold '' instead.
inline QVariant Text(const QString &text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

// A full value's ten bytes, or SQL NULL for none.
inline QVariant Bytes(const std::optional<core::extended> &value)
{
    return value ? QVariant(ExtendedToBytes(*value)) : QVariant(QMetaType::fromType<QByteArray>());
}

// A full value's 21-digit decimal beside its bytes, or SQL NULL for none.
inline QVariant Decimal(const std::optional<core::extended> &value)
{
    return value ? QVariant(ExtendedDecimal(*value)) : QVariant(QMetaType::fromType<QString>());
}

} // namespace journal::detail
