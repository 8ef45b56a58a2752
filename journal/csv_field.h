#pragma once

#include <string_view>

// One CSV field as RFC 4180 has it, for every CSV the program writes (the journal's export, the
// command line's batch answers), so that one text is written the same way everywhere.
namespace journal {

// Whether `text` (UTF-8) is quoted: when it holds a comma, a quote, CR or LF, or begins or ends
// with white space as Qt judges it (a blank, a tab, a no-break space, ...), which an importer
// might trim. Any other text, beyond ASCII or not ("µS/cm"), stays bare. Empty text is bare.
bool CsvNeedsQuotes(std::string_view text);

// Appends `text` to `out` (a QByteArray or a std::string) as one field: bare, or quoted with
// each quote inside doubled. Adds no separator.
template <class Bytes> void AppendCsvField(Bytes &out, std::string_view text)
{
    if (!CsvNeedsQuotes(text)) {
        out.append(text.data(), text.size());
        return;
    }
    out += '"';
    for (std::size_t quote; (quote = text.find('"')) != std::string_view::npos;
         text.remove_prefix(quote + 1)) {
        out.append(text.data(), quote + 1);
        out += '"';
    }
    out.append(text.data(), text.size());
    out += '"';
}

} // namespace journal
