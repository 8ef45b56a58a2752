#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <functional>
#include <memory>

class QDataStream;
class QPrinter;

// The printed journal: on every page the plant, the calculator, the period and the filters, the
// print date and the table's column titles; the trend chart on the first page; the entries, a
// row never split between pages, each no-fit or fault with its message; "Page n of m" below.
// With sampling points, a section "Excursions" after the entries: per point, each entry beyond
// normal. A4 portrait.
struct JournalReport
{
    QString period;      // "From 2026-12-01 to 2026-12-16", or "All dates"
    QString calculator;  // "pH after H-filter", or "All calculators"
    QString note;        // the note filter's text; empty: none
    QString norms;       // the point and level filters, "at B2D, outside normal"; empty: none
    QDateTime printed;   // when the operator asked for it
    QStringList headers; // the table's column titles
    QList<int> columns;  // the ViewColumn of each header, for its share of the width
    QImage chart;        // left out when null
};

// One entry as the table shows it: as many fields as headers, and why it has no result. Or,
// after the entries, a section's heading across the page (its text in `message`), or one of the
// section's rows, in the entries' columns.
struct ReportRow
{
    enum Kind : qint32
    {
        Entry,
        Heading,
        SectionRow,
    };
    QStringList fields;
    QString message; // the no-fit or fault message; empty with a result
    Kind kind = Entry;
};

// A report is not built for more entries than this: its pages would take minutes to lay out and
// hundreds of sheets to print, where the CSV export serves.
inline constexpr qint64 kReportLimit = 20'000;

// A report laid out row by row as its rows come, then printed page by page: the rows measured
// with the printer's fonts are set aside in a temporary file with their page, so that the page
// count is known before the first page is painted and memory holds one row at a time, however
// many rows. For one thread: the one that creates it (a reading thread, off the window's).
class ReportPages
{
public:
    // A report of `report` on `printer` (a printer or a PDF file), which it sets to A4 portrait.
    ReportPages(QPrinter &printer, JournalReport report);
    ~ReportPages();
    ReportPages(const ReportPages &) = delete;
    ReportPages &operator=(const ReportPages &) = delete;

    // Measures `row` and sets it aside; false (Error says why) when it cannot be set aside.
    bool Add(const ReportRow &row);
    qint64 Rows() const { return rows_; }
    // The entries among the rows: neither headings nor a section's rows.
    qint64 Entries() const { return entries_; }
    int Pages() const { return pageCount_; }

    // Paints every page. `go(rowsPainted)` is asked after each row: false stops, the printer's
    // job is aborted. A PDF is written beside its name and takes it only once whole, and only
    // if `commit(pages)` then agrees: a failure or a stop leaves no file, nor a former file
    // changed. Returns the pages printed; 0 when it failed (Error says why) or was stopped.
    int Print(const std::function<bool(qint64 rowsPainted)> &go,
              const std::function<bool(int pages)> &commit = {});
    QString Error() const { return error_; }

private:
    struct Geometry;
    qreal RowHeight(const ReportRow &row) const;
    void PaintFrame(class QPainter &painter, int page) const;
    qreal PaintRow(class QPainter &painter, const ReportRow &row, qreal top) const;

    QPrinter &printer_;
    JournalReport report_;
    std::unique_ptr<Geometry> geometry_;
    QTemporaryFile spool_;
    std::unique_ptr<QDataStream> out_;
    qint64 rows_ = 0;
    qint64 entries_ = 0;
    int pageCount_ = 1;
    qreal y_ = 0; // where the next row would start on the last page
    QString error_;
};

// Prints `report` without entries (nothing is recorded); the pages printed, 0 on failure.
int PrintJournalReport(QPrinter &printer, const JournalReport &report);
