#include "journal/csv_field.h"

#include <QChar>
#include <QList>
#include <QString>
#include <algorithm>

namespace journal {

namespace {

// Whether the character that begins (or ends) UTF-8 text is white space, as Qt judges it.
bool SpaceAt(std::string_view text, bool last)
{
    std::size_t begin = 0;
    std::size_t size = std::min<std::size_t>(text.size(), 4);
    if (last) {
        begin = text.size() - 1;
        while (begin > 0 && text.size() - begin < 4 &&
               (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
            --begin;
        size = text.size() - begin;
    }
    const QList<uint> codes = QString::fromUtf8(text.data() + begin, qsizetype(size)).toUcs4();
    return !codes.isEmpty() && QChar::isSpace(char32_t(last ? codes.back() : codes.front()));
}

} // namespace

bool CsvNeedsQuotes(std::string_view text)
{
    if (text.empty())
        return false;
    if (text.find_first_of(",\"\r\n") != std::string_view::npos)
        return true;
    // Only a byte that is not plain ASCII text can begin or end a blank other than these.
    const auto ascii = [](unsigned char c) { return c < 0x80; };
    const unsigned char first = text.front(), last = text.back();
    if ((ascii(first) && (first == ' ' || (first >= '\t' && first <= '\r'))) ||
        (ascii(last) && (last == ' ' || (last >= '\t' && last <= '\r'))))
        return true;
    return (!ascii(first) && SpaceAt(text, false)) || (!ascii(last) && SpaceAt(text, true));
}

} // namespace journal
