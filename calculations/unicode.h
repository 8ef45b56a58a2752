#pragma once

#include <cstddef>
#include <string_view>

// The few facts about characters that the typed-text rules need, read from UTF-8 without Qt yet
// exactly as the windows' Qt sees them (the ranges are Qt's, generated and checked against it).
namespace calculations {

// One character of a UTF-8 text.
struct Utf8Char
{
    char32_t code = 0;      // the code point; the byte itself when not valid
    std::size_t length = 1; // bytes it takes
    bool valid = true;      // false: a byte that starts no well-formed sequence
};

// The character at `at` (< text.size()). Well-formed UTF-8, and also a surrogate written on its own
// in three bytes (ED A0..BF xx), which is how the windows pass a lone UTF-16 surrogate on; anything
// else (a stray continuation byte, an overlong or cut sequence, beyond U+10FFFF) is one invalid
// byte.
Utf8Char Utf8At(std::string_view text, std::size_t at);

// A blank that QString::trimmed() takes away.
bool IsSpace(char32_t c);
// A character that shows as nothing or as a plain blank: a quote writes it out.
bool IsInvisible(char32_t c);

// The text without the blanks around it, as QString::trimmed() leaves it.
std::string_view Trimmed(std::string_view text);

} // namespace calculations
