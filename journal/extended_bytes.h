#pragma once

#include "core/extended.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace journal {

// The ten bytes of an extended value as the journal stores it: the 64-bit significand, then the
// sign and the 15-bit exponent, each little-endian (the x87 memory layout). Nothing here does
// arithmetic, so every pattern keeps its bits: -0, subnormals, infinities, NaN payloads, and
// patterns the FPU refuses as operands.
inline constexpr qsizetype kExtendedBytes = 10;

QByteArray ExtendedToBytes(core::extended value);

// The value of ten stored bytes; nothing when `bytes` is not exactly ten long.
std::optional<core::extended> ExtendedFromBytes(QByteArrayView bytes);

// For people and SQL: 21 significant digits in exponent form ("9.20000000000000000004e+00"),
// enough for strtold to give back the same value for every finite extended; "inf", "-inf",
// "nan" or "-nan" otherwise.
QString ExtendedDecimal(core::extended value);

} // namespace journal
