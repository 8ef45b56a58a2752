#pragma once

#include "journal/reader.h"

#include <QString>
#include <QStringList>
#include <functional>

class QIODevice;

namespace journal {

// The journal as CSV (RFC 4180): UTF-8 without a byte order mark, CRLF after every row, a field
// quoted when it holds a comma, a quote, CR or LF, or starts or ends with white space (so that
// no importer trims a result's leading blanks), quotes inside doubled. A header row, then one row
// per entry, oldest first. The columns, in this order (README, "Journal export (CSV)"):
//   id             the entry's id
//   time           local time of this machine with its UTC offset, 2026-12-16T09:30:00.123+01:00
//   time_utc       the same instant in UTC, 2026-12-16T08:30:00.123Z
//   calculator     "conductivity-before", "conductivity-after", "ph-before" or "ph-after"
//   ph, ammonia, sodium, chloride, k
//                  each input's full value; empty when the calculator has no such field
//   ph_caption, ..., k_caption (each after its value)
//                  the input's caption as the window showed it, each line break (CR, LF or CRLF)
//                  turned into one blank
//   result         the result exactly as the window's box showed it; empty without a result
//   result_exact   the result's full value; empty without a result
//   unit           "µS/cm" or "pH"
//   notices        how often the pH-after solver cut the chloride
//   chloride_left  the chloride the cuts left, full value; empty without notices
//   stop           "settled", "cycled", "budget" or empty
//   steps          the solver's steps
//   outcome        "result", "no-fit" or "fault"
//   message        the no-fit or fault message, line breaks kept; empty with a result
//   note           the operator's note, line breaks kept; "[amended after approval] " before it
//                  when it changed after the entry was signed
//   program_version
// A full value is written with 21 significant digits in exponent form and a "." always
// ("9.20000000000000000004e+00"), which strtold reads back to the same bits for every finite
// value, -0 and subnormals included; "inf" and "-inf", and "nan" or "-nan" without the payload.
// Integers are plain decimal digits. The columns only ever grow at the end.
const QStringList &CsvColumns();

struct ExportOptions
{
    // After each entry's row, one row per change of its history (history.h), oldest first, and
    // the columns change, old_value, new_value and reason at the end of every row.
    bool history = false;
};

enum class ExportStatus
{
    Written,   // every selected entry
    Cancelled, // the progress callback returned false
    Failed,    // reading the journal or writing the output failed; the error says which and why
};

// Called after each row with the number of entries written so far; returning false cancels.
// It is called as often as there are entries, so a window updates its progress bar only now and
// then. An empty function never cancels.
using ExportProgress = std::function<bool(qint64 done)>;

// Writes the header and the entries `filter` selects to `out` (open for writing). On Cancelled
// or Failed `out` holds a partial export: give it a QSaveFile, or use ExportCsvFile. `error`
// (when given) is set to the reason on Failed, cleared otherwise.
ExportStatus ExportCsv(const Reader &reader, const Filter &filter, QIODevice &out,
                       const ExportProgress &progress, QString *error = nullptr,
                       const ExportOptions &options = {});

// Exports the journal at `journalPath` to the file `csvPath` through a QSaveFile: the file
// appears whole, under its name, only once every row is written. On Cancelled or Failed nothing
// is left behind and a file already at `csvPath` keeps its contents. `error` (when given) names
// the file that failed and why. Opens a Reader of its own, so it may run in any thread.
ExportStatus ExportCsvFile(const QString &journalPath, const Filter &filter, const QString &csvPath,
                           const ExportProgress &progress, QString *error = nullptr,
                           const ExportOptions &options = {});

// As above, through `reader` (for a thread that holds one and may interrupt it).
ExportStatus ExportCsvFile(const Reader &reader, const Filter &filter, const QString &csvPath,
                           const ExportProgress &progress, QString *error = nullptr,
                           const ExportOptions &options = {});

// How many entries an export of `filter` would write now: the total of a progress dialog.
// -1 on failure, with `error` (when given) naming the journal and why.
qint64 CountEntries(const QString &journalPath, const Filter &filter, QString *error = nullptr);

} // namespace journal
