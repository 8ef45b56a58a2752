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

// Rows of named fields for a script to read, in one of the batch's formats (--format): the
// column names first, then each row's fields in their order. Rows are gathered in pieces of some
// ten kilobytes and handed to `write` (false: it failed), so that a row costs no call of its own.
class RowWriter
{
public:
    explicit RowWriter(std::function<bool(std::string_view bytes)> write);
    virtual ~RowWriter() = default;

    // The columns' names, once, before the first row.
    virtual void Header(const std::vector<std::string> &names) = 0;
    // The next field of the row.
    virtual void Field(std::string_view text) = 0;
    virtual void EndRow() = 0;
    // Hands over what is gathered. False once a write has failed.
    bool Flush();
    bool Failed() const { return failed_; }

protected:
    // Hands over what is gathered once it is a piece's worth.
    void RowDone();

    std::string pending_;

private:
    std::function<bool(std::string_view)> write_;
    bool failed_ = false;
};

// RFC 4180: the names as the first row, CRLF after each row.
class CsvWriter : public RowWriter
{
public:
    using RowWriter::RowWriter;

    void Header(const std::vector<std::string> &names) override;
    // One field, as the journal's export writes it (journal::AppendCsvField).
    void Field(std::string_view text) override;
    // Ends the row with CRLF.
    void EndRow() override;

private:
    bool rowStarted_ = false;
};

// JSON lines: one object per row on a line of its own, ended by LF, each field a JSON string
// (journal::AppendJsonString) under its column's name, in the columns' order; an empty field is
// "", as the CSV has it. The header itself writes nothing.
class JsonLinesWriter : public RowWriter
{
public:
    using RowWriter::RowWriter;

    void Header(const std::vector<std::string> &names) override;
    void Field(std::string_view text) override;
    void EndRow() override;

private:
    std::vector<std::string> names_;
    std::size_t field_ = 0;
};

} // namespace cli
