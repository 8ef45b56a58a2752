#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// CSV as RFC 4180 has it, a record at a time, so that a batch of any length runs in the same
// memory. Bytes in, bytes out: the cells are UTF-8 as the file holds them.
namespace cli {

class CsvReader
{
public:
    // Reads `in` (opened in binary mode), which stays the caller's. A UTF-8 byte order mark at
    // its start is skipped.
    explicit CsvReader(std::FILE *in);

    // The next record into `cells` (their strings are reused, so their storage is too). Fields
    // are separated by ",", records end with CRLF, LF or CR; a field in double quotes may hold
    // commas, line breaks and "" for a quote. Lines without a single character are skipped.
    // False at the end of the input (or when reading it failed: ReadError says).
    // A record that breaks the rules (text after a closing quote, a quote never closed) still
    // comes, with the reason in `problem`; reading goes on at the next line.
    bool Next(std::vector<std::string> &cells, std::string &problem);

    // The line (1, 2, ...) the last record began on.
    long Line() const { return recordLine_; }
    // The reason reading failed; empty while it has not.
    const std::string &ReadError() const { return readError_; }

private:
    int Get();
    void Unget() { --position_; }

    std::FILE *in_;
    std::vector<char> buffer_;
    std::size_t position_ = 0, filled_ = 0;
    long line_ = 1, recordLine_ = 0;
    bool started_ = false;
    std::string readError_;
};

// Rows gathered in pieces of some ten kilobytes and handed to `write` (false: it failed), so
// that a row costs no call of its own.
class CsvWriter
{
public:
    explicit CsvWriter(std::function<bool(std::string_view bytes)> write);

    // One field, as the journal's export writes it (journal::AppendCsvField).
    void Field(std::string_view text);
    // Ends the row with CRLF.
    void EndRow();
    // Hands over what is gathered. False once a write has failed.
    bool Flush();
    bool Failed() const { return failed_; }

private:
    std::function<bool(std::string_view)> write_;
    std::string pending_;
    bool rowStarted_ = false;
    bool failed_ = false;
};

} // namespace cli
