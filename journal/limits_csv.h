#pragma once

#include "journal/norms.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The limits as a CSV file (RFC 4180, UTF-8), for `drumwater limits import` and `export`: one
// row per point and quantity, under the header
// point,point_name,quantity,level1_low,level1_high,level2_low,level2_high,level3_low,level3_high,reason
namespace journal {

// The header's ten names, in order.
const QStringList &LimitsCsvColumns();

// What a limits file asks of a journal whose norms were `norms` when it was read.
struct LimitsImport
{
    QList<SamplingPoint> newPoints; // points it names that the journal does not know, by line
    QList<LimitSet> changed;        // sets whose limits differ from those in force, by line
    qsizetype rows = 0;             // the rows it holds
};

// Reads a limits file against `norms`. A row names a point by its code and defines it (with
// point_name) when the journal does not know it; an empty point_name is the known point's own.
// A row whose limits are all empty ends the set in force for its point and quantity (or asks
// nothing when none is); a row with an empty quantity only names or defines its point. A row
// whose limits equal those in force (as numbers) asks nothing, whatever its reason; a changed
// one must give a reason. Blank lines are skipped; CRLF or LF ends a row, the last one optional;
// a UTF-8 byte order mark is skipped.
// Returns nothing when any row is wrong (the header not exactly the columns, a quote never
// closed, text after a closing quote, bytes that are not UTF-8, a wrong number of cells, a
// retired point, a known point under another name, a new point's code or name unfit, an unknown
// quantity, a point and quantity twice, limits that are no numbers or do not nest, a change
// without a reason): `error` then gets one sentence beginning "line N: ".
std::optional<LimitsImport> ReadLimitsCsv(const QByteArray &bytes, const Norms &norms,
                                          QString *error);

// The sets in force in the newest version, by point then quantity, with their points' names and
// reasons, and a row with an empty quantity for each active point without a set: a file that
// ReadLimitsCsv reads back against the same norms as asking nothing. CRLF after each row.
QByteArray WriteLimitsCsv(const Norms &norms);

} // namespace journal
