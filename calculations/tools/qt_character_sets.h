#pragma once

// The two character sets the typed-text rules need, as Qt defines them: the generator writes them
// out as code-point ranges and the character tables test holds the committed ranges against them.
// Qt only here: the calculations library reads the committed ranges, never Qt.

#include <QChar>

namespace calculations::tools {

// What QString::trimmed() takes away around a typed text.
inline bool QtSpace(char32_t c)
{
    return QChar::isSpace(c);
}

// Characters that show as nothing, or as a plain blank, and would make a quoted text lie.
inline bool QtInvisible(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    case QChar::Separator_Space:
        return c != U' ';
    default:
        return false;
    }
}

} // namespace calculations::tools
