/*
 * Reads CSV records from a stream and writes the batch's answer in CSV or in JSON lines. CsvReader
 * pulls bytes through a 64 KiB buffer with Get, and Next splits one record into reused cells.
 * Along the way it skips a UTF-8 byte order mark at the very start and blank lines, and it counts
 * physical lines so that problems can name where a record began. The writers share RowWriter's
 * pending buffer. Calls go Header, then Field for each cell and EndRow for each row, and RowDone
 * hands the buffer to the write callback once it passes 60 KiB. Flush must be called at the end
 * for the last bytes.
 */
#include "cli/csv.h"

#include "journal/csv_field.h"
#include "journal/json_field.h"

#include <cerrno>
#include <cstring>

namespace cli {

namespace {

constexpr std::size_t kReadSize = 64 * 1024;
// The write threshold sits below the reserved capacity, so one more row usually fits without a
// reallocation.
constexpr std::size_t kWriteSize = 60 * 1024;

} // namespace

CsvReader::CsvReader(std::FILE *in) : in_(in), buffer_(kReadSize) {}

int CsvReader::Get()
{
    // After a read error, every further call returns EOF without trying the stream again.
    if (position_ == filled_) {
        if (!readError_.empty())
            return EOF;
        // Keeps one byte of the last piece, so that Unget works across pieces.
        std::size_t kept = 0;
        if (filled_ > 0) {
            // The last byte of the old piece moves to the front, so the byte before the new ones
            // stays there to step back to.
            buffer_[0] = buffer_[filled_ - 1];
            kept = 1;
        }
        const std::size_t got = std::fread(buffer_.data() + kept, 1, buffer_.size() - kept, in_);
        if (got == 0) {
            if (std::ferror(in_))
                readError_ = std::strerror(errno);
            return EOF;
        }
        position_ = kept;
        filled_ = kept + got;
    }
    // The byte is returned as unsigned, so 0xFF stays apart from EOF.
    return static_cast<unsigned char>(buffer_[position_++]);
}

bool CsvReader::Next(std::vector<std::string> &cells, std::string &problem)
{
    problem.clear();
    int c = Get();
    if (!started_) {
        started_ = true;
        if (c == 0xEF) {
            const int b = Get(), o = Get();
            if (b != 0xBB || o != 0xBF) {
                // Not a byte order mark: read those bytes as the first field's.
                position_ -= (b == EOF ? 0 : 1) + (o == EOF ? 0 : 1) + 1;
                c = Get();
            } else {
                c = Get();
            }
        }
    }
    // An empty line is no record.
    while (c == '\n' || c == '\r') {
        if (c == '\r') {
            c = Get();
            if (c != '\n' && c != EOF)
                Unget();
        }
        ++line_;
        c = Get();
    }
    if (c == EOF)
        return false;

    recordLine_ = line_;
    std::size_t count = 0;
    // Cells are reused from the caller's vector to keep their allocations, and the vector is cut
    // to this record's count at the end.
    for (;;) {
        if (count == cells.size())
            cells.emplace_back();
        std::string &cell = cells[count++];
        cell.clear();
        if (c == '"') {
            for (;;) {
                c = Get();
                if (c == EOF) {
                    problem = "a quoted field is not closed";
                    break;
                }
                // A doubled quote stays as one literal quote in the cell. Any other byte after a
                // quote closes the field.
                if (c == '"') {
                    c = Get();
                    if (c != '"')
                        break;
                } else if (c == '\n') {
                    ++line_;
                } else if (c == '\r') {
                    // Kept as written; a CRLF counts as one line.
                    const int after = Get();
                    if (after != EOF)
                        Unget();
                    if (after != '\n')
                        ++line_;
                }
                cell += static_cast<char>(c);
            }
            // For `"a"b,c`, count is already 1, so the problem names field 1. The rest of the line
            // is dropped and the record still returns true with the cells read so far.
            if (problem.empty() && c != ',' && c != '\n' && c != '\r' && c != EOF) {
                problem = "text after the closing quote of field " + std::to_string(count);
                while (c != '\n' && c != '\r' && c != EOF)
                    c = Get();
            }
        } else {
            while (c != ',' && c != '\n' && c != '\r' && c != EOF) {
                cell += static_cast<char>(c);
                c = Get();
            }
        }
        if (c != ',')
            break;
        c = Get();
    }
    if (c == '\r') {
        c = Get();
        if (c != '\n' && c != EOF)
            Unget();
    }
    // A record that ends at EOF without a line end does not advance the line count.
    if (c != EOF)
        ++line_;
    cells.resize(count);
    return true;
}

RowWriter::RowWriter(std::function<bool(std::string_view bytes)> write) : write_(std::move(write))
{
    pending_.reserve(kWriteSize + 4096);
}

void RowWriter::RowDone()
{
    if (pending_.size() >= kWriteSize)
        Flush();
}

bool RowWriter::Flush()
{
    // A failure is permanent. Later rows are discarded without any write, and every Flush returns
    // false from then on.
    if (!failed_ && !pending_.empty() && !write_(pending_))
        failed_ = true;
    pending_.clear();
    return !failed_;
}

void CsvWriter::Header(const std::vector<std::string> &names)
{
    for (const std::string &name : names)
        Field(name);
    EndRow();
}

void CsvWriter::Field(std::string_view text)
{
    // Every field but the first in a row gets a comma before it.
    if (rowStarted_)
        pending_ += ',';
    rowStarted_ = true;
    journal::AppendCsvField(pending_, text);
}

void CsvWriter::EndRow()
{
    // Each row ends with CRLF, as RFC 4180 asks, even the header.
    pending_ += "\r\n";
    rowStarted_ = false;
    RowDone();
}

void JsonLinesWriter::Header(const std::vector<std::string> &names)
{
    // The names are only kept, to label each row's fields. JSON lines have no header row.
    names_ = names;
}

void JsonLinesWriter::Field(std::string_view text)
{
    pending_ += field_ == 0 ? '{' : ',';
    // The batch writes as many fields as names; one past them gets an empty name, not a crash.
    journal::AppendJsonString(pending_, field_ < names_.size() ? std::string_view(names_[field_])
                                                               : std::string_view());
    pending_ += ':';
    journal::AppendJsonString(pending_, text);
    ++field_;
}

void JsonLinesWriter::EndRow()
{
    // A row with no fields still comes out as "{}".
    pending_ += field_ == 0 ? "{}\n" : "}\n";
    field_ = 0;
    RowDone();
}

} // namespace cli
