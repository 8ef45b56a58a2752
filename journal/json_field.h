#pragma once

#include <string_view>

// One JSON string as RFC 8259 has it, for every JSON the program writes (the command line's
// batch answers; the journal's export, should it ever write JSON), so that one text is written
// the same way everywhere.
namespace journal {

// The length of the valid UTF-8 sequence at the start of `text` (1 to 4), or 0 when its first
// byte begins none: a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, or
// a sequence cut short.
int Utf8SequenceAt(std::string_view text);

// Appends `text` to `out` (a QByteArray or a std::string) as one JSON string, quotes included:
// a quote and a backslash escaped, control characters below U+0020 as \n, \r, \t, \b, \f or
// \u00XX, everything else as the UTF-8 it is. A byte that is not part of valid UTF-8 (a command
// line or a file may hold any) becomes U+FFFD, as a JSON reader requires UTF-8.
template <class Bytes> void AppendJsonString(Bytes &out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    while (!text.empty()) {
        const unsigned char c = static_cast<unsigned char>(text.front());
        if (c >= 0x80) {
            const int length = Utf8SequenceAt(text);
            if (length == 0) {
                out.append("\xEF\xBF\xBD", 3);
                text.remove_prefix(1);
            } else {
                out.append(text.data(), std::size_t(length));
                text.remove_prefix(std::size_t(length));
            }
            continue;
        }
        switch (c) {
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        case '\b':
            out.append("\\b", 2);
            break;
        case '\f':
            out.append("\\f", 2);
            break;
        default:
            if (c < 0x20) {
                const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                out.append(escape, sizeof escape);
            } else {
                out += char(c);
            }
        }
        text.remove_prefix(1);
    }
    out += '"';
}

} // namespace journal
