// The CSV reader and writer on their own: what RFC 4180 allows, what it does not, and reading that
// crosses the reader's buffer; the JSON lines writer beside it, as RFC 8259 has a string.

#include "cli/csv.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Record
{
    long line;
    std::vector<std::string> cells;
    std::string problem = {};
    bool operator==(const Record &) const = default;
};

void PrintTo(const Record &record, std::ostream *out)
{
    *out << "line " << record.line << ":";
    for (const std::string &cell : record.cells)
        *out << " [" << cell << "]";
    if (!record.problem.empty())
        *out << " (" << record.problem << ")";
}

std::vector<Record> ReadAll(const std::string &bytes)
{
    std::FILE *in = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
    EXPECT_NE(in, nullptr);
    std::vector<Record> records;
    if (!in)
        return records;
    cli::CsvReader reader(in);
    std::vector<std::string> cells;
    std::string problem;
    while (reader.Next(cells, problem))
        records.push_back({reader.Line(), cells, problem});
    EXPECT_EQ(reader.ReadError(), "");
    std::fclose(in);
    return records;
}

struct ReadCase
{
    const char *name;
    std::string bytes;
    std::vector<Record> records;
};

void PrintTo(const ReadCase &row, std::ostream *out)
{
    *out << row.name;
}

class CsvRead : public testing::TestWithParam<ReadCase>
{};

TEST_P(CsvRead, Records)
{
    EXPECT_EQ(ReadAll(GetParam().bytes), GetParam().records);
}

const ReadCase kReadCases[] = {
    {"Empty", "", {}},
    {"LineEnds",
     "a,b\r\nc,d\ne,f\rg,h",
     {{1, {"a", "b"}}, {2, {"c", "d"}}, {3, {"e", "f"}}, {4, {"g", "h"}}}},
    {"EmptyFields", ",,\r\n", {{1, {"", "", ""}}}},
    {"EmptyLinesSkipped", "\r\n\na\r\n\r\nb\n\n", {{3, {"a"}}, {5, {"b"}}}},
    {"ByteOrderMark",
     "\xEF\xBB\xBF"
     "a,b\n",
     {{1, {"a", "b"}}}},
    {"NotAByteOrderMark",
     "\xEF\xBB"
     "x\n",
     {{1,
       {"\xEF\xBB"
        "x"}}}},
    {"Quoted", "\"a,b\",\"c\"\"d\",\"\"\n", {{1, {"a,b", "c\"d", ""}}}},
    {"LineBreaksInQuotes", "\"1\r\n2\",\"3\n4\"\nnext\n", {{1, {"1\r\n2", "3\n4"}}, {4, {"next"}}}},
    {"BlanksKept", " a , \" b \" \n", {{1, {" a ", " \" b \" "}}}},
    {"QuoteInsideUnquoted", "a\"b\n", {{1, {"a\"b"}}}},
    {"TextAfterClosingQuote",
     "\"a\"b,c\nd\n",
     {{1, {"a"}, "text after the closing quote of field 1"}, {2, {"d"}}}},
    {"QuoteNeverClosed",
     "a\n\"b,c\nd\n",
     {{1, {"a"}}, {2, {"b,c\nd\n"}, "a quoted field is not closed"}}},
};

INSTANTIATE_TEST_SUITE_P(Rfc4180, CsvRead, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase> &info) {
                             return info.param.name;
                         });

// Records that straddle the reader's pieces of input, a CR at the end of one and its LF at the
// start of the next among them.
TEST(CsvReader, RecordsAcrossItsBuffer)
{
    std::string bytes;
    std::vector<Record> expected;
    for (long line = 1; bytes.size() < 300 * 1024; ++line) {
        const std::string cell(std::size_t(line % 97), char('a' + line % 26));
        bytes += "\"" + cell + "\"," + std::to_string(line) + "\r\n";
        expected.push_back({line, {cell, std::to_string(line)}});
    }
    EXPECT_EQ(ReadAll(bytes), expected);
}

// RFC 4180 and the export's rule: quoted for a comma, a quote, CR or LF, or white space at
// either end (an importer might trim it); text beyond ASCII is no reason by itself.
TEST(CsvWriter, QuotesOnlyWhatNeedsIt)
{
    struct Case
    {
        const char *field, *written;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {" lead", "\" lead\""},
        {"trail\t", "\"trail\t\""},
        {"8.66375", "8.66375"},
        {"\xC2\xB5S/cm", "\xC2\xB5S/cm"},                   // µS/cm, the export's unit
        {"\xC3\xA4", "\xC3\xA4"},                           // ä
        {"caf\xC3\xA9", "caf\xC3\xA9"},                     // ends beyond ASCII
        {"\xC2\xA0nbsp", "\"\xC2\xA0nbsp\""},              // a no-break space first
        {"em\xE2\x80\x83", "\"em\xE2\x80\x83\""},          // an em space last
        {"in\xC2\xA0side", "in\xC2\xA0side"},               // inside, nothing to trim
        {"1\xFF", "1\xFF"},                                 // not UTF-8 at all
    };
    std::string written, expected;
    cli::CsvWriter writer([&written](std::string_view bytes) {
        written += bytes;
        return true;
    });
    for (const Case &c : cases) {
        writer.Field(c.field);
        expected += std::string(expected.empty() ? "" : ",") + c.written;
    }
    writer.EndRow();
    writer.Field("x");
    writer.EndRow();
    EXPECT_TRUE(writer.Flush());
    EXPECT_EQ(written, expected + "\r\nx\r\n");
}

TEST(CsvWriter, AFailedWriteStays)
{
    int calls = 0;
    cli::CsvWriter writer([&calls](std::string_view) {
        ++calls;
        return false;
    });
    writer.Field("a");
    writer.EndRow();
    EXPECT_FALSE(writer.Flush());
    writer.Field("b");
    writer.EndRow();
    EXPECT_FALSE(writer.Flush());
    EXPECT_TRUE(writer.Failed());
    EXPECT_EQ(calls, 1);
}

// Every string a reader takes back as the same text: a quote, a backslash and each control
// character escaped, UTF-8 as it is, a byte that is not UTF-8 as U+FFFD.
TEST(JsonLinesWriter, WritesEachFieldAsAJsonString)
{
    struct Case
    {
        const char *field, *written;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"two\nlines\r\tand\b\f", "\"two\\nlines\\r\\tand\\b\\f\""},
        {"\x01\x1F", "\"\\u0001\\u001f\""},
        {"a,b/c\x7F", "\"a,b/c\x7F\""},
        {"\xC2\xB5S/cm", "\"\xC2\xB5S/cm\""},          // µS/cm
        {"\xF0\x9F\x92\xA7", "\"\xF0\x9F\x92\xA7\""}, // four bytes
        {"1\xFF", "\"1\xEF\xBF\xBD\""},                 // not UTF-8 at all
        {"\xC0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // an overlong NUL
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}, // a surrogate
        {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // cut short
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}, // > U+10FFFF
    };
    for (const Case &c : cases) {
        std::string written;
        cli::JsonLinesWriter writer([&written](std::string_view bytes) {
            written += bytes;
            return true;
        });
        writer.Header({"n"});
        writer.Field(c.field);
        writer.EndRow();
        EXPECT_TRUE(writer.Flush());
        EXPECT_EQ(written, std::string("{\"n\":") + c.written + "}\n") << c.field;
    }
}

// One object a line, the header's names in its order; the header itself writes nothing.
TEST(JsonLinesWriter, OneObjectALine)
{
    std::string written;
    cli::JsonLinesWriter writer([&written](std::string_view bytes) {
        written += bytes;
        return true;
    });
    writer.Header({"b", "a"});
    EXPECT_TRUE(writer.Flush());
    EXPECT_EQ(written, "");
    writer.Field("1");
    writer.Field("");
    writer.EndRow();
    writer.Field("2");
    writer.Field("x");
    writer.EndRow();
    EXPECT_TRUE(writer.Flush());
    EXPECT_EQ(written, "{\"b\":\"1\",\"a\":\"\"}\n{\"b\":\"2\",\"a\":\"x\"}\n");
}

} // namespace
