#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

class QPrinter;

// The printed journal: the plant, the period and the calculator, the entries as a table whose
// header repeats on every page, and the trend chart as a picture; A4, "Page N of M" in the footer.
struct JournalReport
{
    QString period;          // "1 Dec 2026 – 16 Dec 2026", or "All dates"
    QString calculator;      // "pH after H-filter", or "All calculators"
    QStringList headers;     // the table's column titles
    QList<QStringList> rows; // one per entry, as many fields as headers
    QImage chart;            // left out when null
};

// Prints `report` on `printer` (a printer or a PDF file), which it sets to A4 portrait. Returns
// the number of pages printed; 0 when the printer cannot be painted on.
int PrintJournalReport(QPrinter &printer, const JournalReport &report);
