#pragma once

#include "core/extended.h"
#include "journal/entry.h"
#include "journal/extended_bytes.h"

#include <QByteArray>
#include <QSqlQuery>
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

// Binds each of the entry's own columns to the placeholder of its name (":uid", ":instant", ...):
// one way for a file and a server. `query` names every one of them.
inline void BindEntry(QSqlQuery &query, const Entry &entry)
{
    const bool result = entry.outcome == u"result";
    query.bindValue(QStringLiteral(":uid"), entry.uid);
    query.bindValue(QStringLiteral(":instant"), entry.instant.toMSecsSinceEpoch());
    query.bindValue(QStringLiteral(":calculator"), entry.calculator);
    query.bindValue(QStringLiteral(":result_text"),
                    result ? Text(entry.resultText) : QVariant(QMetaType::fromType<QString>()));
    query.bindValue(QStringLiteral(":result_value"), Bytes(entry.resultValue));
    query.bindValue(QStringLiteral(":result_decimal"), Decimal(entry.resultValue));
    query.bindValue(QStringLiteral(":unit"), entry.unit);
    query.bindValue(QStringLiteral(":chloride_notices"), entry.chlorideNotices);
    query.bindValue(QStringLiteral(":chloride_left"), Bytes(entry.chlorideLeftPpb));
    query.bindValue(QStringLiteral(":chloride_left_decimal"), Decimal(entry.chlorideLeftPpb));
    query.bindValue(QStringLiteral(":stop"), Text(entry.stop));
    query.bindValue(QStringLiteral(":steps"), entry.steps);
    query.bindValue(QStringLiteral(":outcome"), entry.outcome);
    query.bindValue(QStringLiteral(":message"), Text(entry.message));
    query.bindValue(QStringLiteral(":program_version"), Text(entry.programVersion));
    query.bindValue(QStringLiteral(":note"), Text(entry.note));
    query.bindValue(QStringLiteral(":host"), Text(entry.host));
    query.bindValue(QStringLiteral(":user_name"), Text(entry.user));
}

// The same for one input of entry `entryId`, at `position`.
inline void BindInput(QSqlQuery &query, qint64 entryId, qsizetype position, const Input &input)
{
    query.bindValue(QStringLiteral(":entry_id"), entryId);
    query.bindValue(QStringLiteral(":position"), qint64(position));
    query.bindValue(QStringLiteral(":field"), input.field);
    query.bindValue(QStringLiteral(":caption"), Text(input.caption));
    query.bindValue(QStringLiteral(":value"), ExtendedToBytes(input.value));
    query.bindValue(QStringLiteral(":value_decimal"), ExtendedDecimal(input.value));
}

} // namespace journal::detail
