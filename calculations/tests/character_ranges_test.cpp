// The committed character ranges are Qt's: a Qt upgrade that moves a character fails here, and
// calculations/tools/unicode_ranges.cpp writes the ranges anew.

#include "calculations/tools/qt_character_sets.h"
#include "calculations/unicode.h"

#include <QString>
#include <gtest/gtest.h>

namespace {

constexpr char32_t kCodePoints = 0x110000;

// One code point as a QString, a leading U+FEFF included (QString::fromUcs4 takes it for a
// byte-order mark).
QString Character(char32_t c)
{
    if (QChar::requiresSurrogates(c))
        return QString(QChar(QChar::highSurrogate(c))) + QChar(QChar::lowSurrogate(c));
    return QString(QChar(char16_t(c)));
}

TEST(CharacterRanges, BlanksAreQtsForEveryCodePoint)
{
    int wrong = 0;
    for (char32_t c = 0; c < kCodePoints; ++c) {
        if (calculations::IsSpace(c) != calculations::tools::QtSpace(c) && ++wrong <= 10)
            ADD_FAILURE() << "U+" << std::hex << unsigned(c);
    }
    EXPECT_EQ(wrong, 0);
}

TEST(CharacterRanges, InvisibleCharactersAreQtsForEveryCodePoint)
{
    int wrong = 0;
    for (char32_t c = 0; c < kCodePoints; ++c) {
        if (calculations::IsInvisible(c) != calculations::tools::QtInvisible(c) && ++wrong <= 10)
            ADD_FAILURE() << "U+" << std::hex << unsigned(c);
    }
    EXPECT_EQ(wrong, 0);
}

// The blanks of QString::trimmed() on every code point, around a digit, read from UTF-8.
TEST(CharacterRanges, TrimmedIsQStringTrimmed)
{
    int wrong = 0;
    for (char32_t c = 1; c < kCodePoints; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue; // no UTF-8 for them in a QString
        const QString text = Character(c) + u'7' + Character(c);
        const QByteArray utf8 = text.toUtf8();
        const std::string_view trimmed =
            calculations::Trimmed(std::string_view(utf8.constData(), utf8.size()));
        const QByteArray expected = text.trimmed().toUtf8();
        if (trimmed != std::string_view(expected.constData(), expected.size()) && ++wrong <= 10)
            ADD_FAILURE() << "U+" << std::hex << unsigned(c);
    }
    EXPECT_EQ(wrong, 0);
}

// Every code point's UTF-8, as Qt writes it, reads back as that one code point.
TEST(CharacterRanges, Utf8ReadsQtsUtf8)
{
    int wrong = 0;
    for (char32_t c = 0; c < kCodePoints; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QByteArray utf8 = Character(c).toUtf8();
        const calculations::Utf8Char read =
            calculations::Utf8At(std::string_view(utf8.constData(), utf8.size()), 0);
        if ((!read.valid || read.code != c || read.length != std::size_t(utf8.size())) &&
            ++wrong <= 10)
            ADD_FAILURE() << "U+" << std::hex << unsigned(c);
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace
