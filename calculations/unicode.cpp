/*
 * Reads UTF-8 one character at a time and answers the typed-text rules' two character questions
 * from sorted code-point ranges, with ASCII answered directly. Utf8At steps through the text,
 * IsSpace classifies each character, and Trimmed uses both to cut the blanks at each end.
 */
#include "calculations/unicode.h"

#include <algorithm>
#include <iterator>

namespace calculations {

namespace {

struct CodePointRange
{
    char32_t first, last;
};

#include "calculations/unicode_ranges.inc"

// upper_bound finds the first range starting after c, so only the range before it can hold c. With
// ranges {0x09,0x0D} and {0x20,0x20}, c = 0x0B stops at the second, and 0x0B <= 0x0D holds.
template <std::size_t N> bool InRanges(const CodePointRange (&ranges)[N], char32_t c)
{
    const auto after = std::upper_bound(
        std::begin(ranges), std::end(ranges), c,
        [](char32_t code, const CodePointRange &range) { return code < range.first; });
    return after != std::begin(ranges) && c <= std::prev(after)->last;
}

bool Continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

Utf8Char Utf8At(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    // An invalid result keeps the lead byte as its code, with length 1, so a caller steps one byte
    // and can escape it.
    const Utf8Char invalid{.code = lead, .length = 1, .valid = false};
    if (lead < 0x80)
        return {.code = lead};

    std::size_t length = 0;
    char32_t code = 0;
    // The second byte's range rules out overlong forms and code points past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return invalid;
    }
    if (at + length > text.size() || byte(1) < low || byte(1) > high)
        return invalid;
    for (std::size_t i = 1; i < length; ++i) {
        if (!Continuation(byte(i)))
            return invalid;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    return {.code = code, .length = length};
}

bool IsSpace(char32_t c)
{
    if (c < 0x80)
        return c == U' ' || (c >= 0x09 && c <= 0x0D);
    return InRanges(kSpaceRanges, c);
}

bool IsInvisible(char32_t c)
{
    if (c >= 0x20 && c < 0x7F)
        return false;
    return InRanges(kInvisibleRanges, c);
}

// An invalid byte counts as text, never as a blank; an empty text, or one of blanks only, gives an
// empty view.
std::string_view Trimmed(std::string_view text)
{
    std::size_t begin = text.size(), end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = Utf8At(text, at);
        if (!c.valid || !IsSpace(c.code)) {
            begin = std::min(begin, at);
            end = at + c.length;
        }
        at += c.length;
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

} // namespace calculations
