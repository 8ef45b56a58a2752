/*
 * Checks a single UTF-8 sequence for AppendJsonString (json_field.h), which copies the sequence
 * whole when given its length and writes U+FFFD for one byte when given 0.
 */
#include "journal/json_field.h"

namespace journal {

int Utf8SequenceAt(std::string_view text)
{
    if (text.empty())
        return 0;
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    if (first < 0x80)
        return 1;
    int length = 0;
    char32_t code = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        code = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        code = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        code = first & 0x07;
    } else {
        return 0; // a continuation byte, or a lead byte only an overlong form or more would use
    }
    // A sequence cut off by the end of `text` gives 0 instead of reading past it.
    if (text.size() < std::size_t(length))
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((byte(std::size_t(i)) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(std::size_t(i)) & 0x3F);
    }
    // Overlong two-byte forms are already refused at the lead byte; longer ones show in the value,
    // e.g. E0 80 80 decodes to 0, below 0x800.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return overlong || surrogate || code > 0x10FFFF ? 0 : length;
}

} // namespace journal
