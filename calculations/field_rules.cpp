#include "calculations/field_rules.h"

#include "calculations/unicode.h"
#include "core/number_text.h"
#include "core/quantities.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace calculations {

namespace {

const char kPhTooHigh[] = "You inputted pH > 14. Please, repeat again";
constexpr core::extended kPhHighest = 14;

// Long enough for any number an operator means, short enough for one line of the box.
constexpr std::size_t kQuotedLength = 40;

const char kEllipsis[] = "\xE2\x80\xA6"; // …

// Reads a whole text; false when the reader stopped before its end.
bool ReadWhole(std::string_view text, core::extended &value)
{
    const core::ReadResult read = core::ReadNumber(text);
    value = read.value;
    return read.errorPosition == 0;
}

// One character of the quote: the bytes as typed, or the escape that writes it out.
struct Piece
{
    std::string_view typed;
    std::string escape; // empty: shown as typed
    std::size_t width() const { return escape.empty() ? 1 : escape.size(); }
};

std::string Escape(const Utf8Char &c)
{
    char text[16];
    if (!c.valid)
        std::snprintf(text, sizeof text, "\\x%02X", unsigned(c.code));
    else if (c.code > 0xFFFF)
        std::snprintf(text, sizeof text, "\\U%08X", unsigned(c.code));
    else
        std::snprintf(text, sizeof text, "\\u%04X", unsigned(c.code));
    return text;
}

std::vector<Piece> QuotedPieces(std::string_view text)
{
    std::vector<Piece> pieces;
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = Utf8At(text, at);
        Piece piece{.typed = text.substr(at, c.length), .escape = {}};
        if (!c.valid || IsInvisible(c.code))
            piece.escape = Escape(c);
        pieces.push_back(std::move(piece));
        at += c.length;
    }
    return pieces;
}

// "7,5" and the like: a text that one decimal point in place of its comma would make a number.
bool HasDecimalComma(std::string_view text)
{
    if (std::count(text.begin(), text.end(), ',') != 1)
        return false;
    std::string withPoint(text);
    std::replace(withPoint.begin(), withPoint.end(), ',', '.');
    core::extended ignored = 0;
    return ReadWhole(withPoint, ignored);
}

} // namespace

std::string NotANumberMessage(std::string_view typed)
{
    const std::vector<Piece> pieces = QuotedPieces(typed);
    std::size_t total = 0;
    for (const Piece &piece : pieces)
        total += piece.width();
    std::string quoted;
    std::size_t shown = 0; // characters of the quote, an escape counting as its length
    for (const Piece &piece : pieces) {
        if (total > kQuotedLength && shown + piece.width() > kQuotedLength - 1) {
            quoted += kEllipsis;
            break;
        }
        quoted += piece.escape.empty() ? std::string(piece.typed) : piece.escape;
        shown += piece.width();
    }
    std::string message = "You inputted \"" + quoted + "\", it is not a number";
    if (HasDecimalComma(typed))
        message += ": the decimal separator is \".\"";
    return message + ". Please, repeat again";
}

Saved SaveText(const FieldRule &rule, std::string_view typed)
{
    Saved saved;
    const std::string_view text = Trimmed(typed);
    // Only the reading of a whole text is trusted: the reader's value for a malformed one is not
    // what the operator meant. An empty text reads as 0.
    if (!ReadWhole(text, saved.value) && !text.empty()) {
        saved.refused = true;
        saved.value = 0;
        saved.notice = NotANumberMessage(text);
        return saved;
    }
    if (rule.kind == FieldKind::PH) {
        // The high test runs first, so a value above 14 ends as 14 and never meets the low one.
        if (saved.value > kPhHighest) {
            saved.notice = kPhTooHigh;
            saved.box = Saved::Box::Clear;
            saved.value = kPhHighest;
        } else if (saved.value < rule.limits.lowLimit) {
            saved.notice = rule.limits.lowMessage;
            saved.box = Saved::Box::Clear;
            saved.value = rule.limits.lowValue;
        }
    } else if (!(saved.value >= 0)) {
        // Negative zero is not below 0: it stays, and so does its text.
        saved.value = 0;
        saved.box = Saved::Box::Zero;
    }
    return saved;
}

core::extended ResetValue(const FieldRule &rule)
{
    core::extended value = 0;
    ReadWhole(rule.resetText, value);
    return value;
}

std::string CaptionFor(const FieldRule &rule, core::extended value)
{
    if (rule.kind == FieldKind::PH)
        return rule.prefix + core::FormatFixed(value, 2, 3) + '\r';
    return rule.prefix + core::FormatFixed(value, 7, 1);
}

std::string BoxText(core::extended value)
{
    return core::FormatFixed(value, 7, 1);
}

void Commit(const FieldRule &rule, core::extended value, const FieldSlots &slots)
{
    *slots.value = value;
    switch (rule.kind) {
    case FieldKind::Concentration:
        *slots.molar = core::PpbToMolar(value, rule.reciprocalMass);
        break;
    case FieldKind::Conductivity:
        break;
    case FieldKind::PH:
        *slots.hydrogen = core::HydrogenFromPh(value);
        *slots.hydroxide = core::HydroxideFromHydrogen(*slots.hydrogen);
        break;
    }
}

} // namespace calculations
