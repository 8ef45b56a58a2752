/*
 * Lays out and prints the journal report in two passes. The constructor fixes the page geometry
 * from the printer's resolution and fonts. Add measures each row with the same layout code that
 * later paints it, gives it a page and streams it into a temporary spool file. Print reads the
 * spool back in order and paints each page's frame and its rows. Since every row is placed before
 * any painting, the page and entry counts are known for every header and footer, so all Add calls
 * must come before the single Print.
 */
#include "journal_window/report.h"

#include "journal/reader.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTextLayout>
#include <algorithm>
#include <filesystem>

namespace {

// Printed on the first header line and again at the left of each page's footer.
constexpr auto kPlant = "Kestrow Power Plant";

// A column's share of the width left once the time has its own; unknown columns get 2.
qreal Share(int column)
{
    // The shares are relative weights, not fractions. With calculator, inputs and result beside
    // the time, the shares sum to 3 + 5 + 3.6 = 11.6, so inputs gets 5/11.6 of the width the time
    // leaves. A value of -1, used for a header with no ViewColumn, falls to the default.
    switch (column) {
    case journal::ViewCalculator:
        return 3;
    case journal::ViewInputs:
        return 5;
    case journal::ViewResult: // "1234.5678 µS/cm" on one line
        return 3.6;
    case journal::ViewNotices:
    case journal::ViewOutcome:
        return 2.2;
    case journal::ViewNote:
        return 3.5;
    case journal::ViewSignatures: // "approved by NAME at 2026-12-16T08:30:00.123Z", wrapped
        return 3;
    default:
        return 2;
    }
}

QFont Sized(qreal points, bool bold = false, bool italic = false)
{
    QFont font;
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

// Lays `layout` out in lines of `width`, wrapped at words (anywhere when a word is wider);
// returns its height.
qreal Lay(QTextLayout &layout, qreal width)
{
    // Word wrap that still breaks a word wider than the column, so no cell text runs into its
    // neighbour.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal height = 0;
    layout.beginLayout();
    // Lines are stacked from y = 0, so the returned height is the sum of the line heights. The
    // caller adds its own padding.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

QString Count(qint64 rows)
{
    // Grouped in the English way whatever the system locale: 20000 gives "20,000 entries", 1 gives
    // "1 entry" and 0 gives "0 entries".
    return rows == 1 ? QStringLiteral("1 entry")
                     : QStringLiteral("%1 entries").arg(QLocale(QLocale::English).toString(rows));
}

} // namespace

// Where everything goes on a page, in the printer's pixels from the printable area's corner.
struct ReportPages::Geometry
{
    qreal width = 0;
    qreal bottom = 0; // of the rows, above the footer
    qreal footer = 0; // the footer's line
    qreal pad = 0;    // around a cell's text
    qreal line = 0;   // a rule's width
    QFont plant = Sized(13, true), title = Sized(11, true), text = Sized(8),
          heading = Sized(8, true), message = Sized(8, false, true);
    qreal plantHeight = 0, titleHeight = 0, textHeight = 0;
    // Its height includes a gap of a tenth of an inch below the image. PaintFrame leaves that gap
    // out when it draws the image.
    QRectF chart;        // on the first page; empty without a chart
    qreal titlesTop = 0; // the column titles', below the header (and the first page's chart)
    qreal titlesHeight = 0;
    QList<qreal> left, columnWidth;
    // Only on the first page do the column titles sit below the chart. On later pages they follow
    // the header directly.
    qreal Titles(int page) const { return titlesTop + (page == 0 ? chart.height() : 0); }
    // The y at which the first row of `page` starts, just under the grey title band.
    qreal Top(int page) const { return Titles(page) + titlesHeight; }
};

ReportPages::ReportPages(QPrinter &printer, JournalReport report)
    : printer_(printer), report_(std::move(report)), geometry_(std::make_unique<Geometry>()),
      spool_(QDir::tempPath() + QStringLiteral("/drumwater-report-XXXXXX"))
{
    printer_.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                       QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    Geometry &g = *geometry_;
    const qreal dpi = printer_.resolution();
    // All geometry is in device pixels at the printer's resolution, taken after the A4 layout
    // above is set, so widths and heights match what Print paints.
    const QRectF page = printer_.pageLayout().paintRectPixels(int(dpi));
    g.width = page.width();
    g.pad = dpi * 0.02;
    // At 300 dpi the pad is 6 px and a rule is 2 px. The max keeps rules visible at low
    // resolutions.
    g.line = std::max<qreal>(1, dpi / 150);
    const auto height = [this](const QFont &font) {
        return QFontMetricsF(font, &printer_).height();
    };
    g.plantHeight = height(g.plant);
    g.titleHeight = height(g.title);
    g.textHeight = height(g.text);
    g.footer = g.textHeight;
    // The rows stop a tenth of an inch above the footer line, which sits at the foot of the
    // printable area.
    g.bottom = page.height() - g.footer - dpi * 0.1;
    // The plant, the title, the period and filters, the count and the print date, a gap.
    g.titlesTop = g.plantHeight + g.titleHeight + 2 * g.textHeight + dpi * 0.1;
    if (!report_.chart.isNull() && report_.chart.width() > 0) {
        const qreal body = g.bottom - g.titlesTop;
        qreal w = g.width, h = w * report_.chart.height() / report_.chart.width();
        // Caps the chart at 40 % of the body height. For example, a 2000 px wide page and a
        // 1000×800 image give h = 1600. With a body of 3000 px the cap is 1200, so w becomes
        // 2000·1200/1600 = 1500 and the chart keeps its aspect ratio.
        if (h > body * 0.4) { // room for rows on the first page too
            w *= body * 0.4 / h;
            h = body * 0.4;
        }
        g.chart = QRectF(0, g.titlesTop, w, h + dpi * 0.1);
    }

    // The time printed whole on one line; the other columns share the rest.
    const int columns = int(report_.headers.size());
    QList<qreal> widths(columns, 0);
    qreal rest = g.width, shares = 0;
    for (int c = 0; c < columns; ++c) {
        if (report_.columns.value(c, -1) == journal::ViewTime) {
            // Wide enough for a full date and time in the text font, plus padding and a little
            // slack, so the time never wraps.
            widths[c] = QFontMetricsF(g.text, &printer_)
                            .horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) +
                        2 * g.pad + dpi * 0.03;
            rest -= widths[c];
        } else {
            shares += Share(report_.columns.value(c, -1));
        }
    }
    qreal x = 0;
    for (int c = 0; c < columns; ++c) {
        // The remaining width is split by share. It is clamped at 0 so a page narrower than the
        // time column gives empty, not negative, columns. With no column besides the time, shares
        // is 0 and nothing is split.
        if (widths[c] == 0 && shares > 0)
            widths[c] = std::max<qreal>(0, rest) * Share(report_.columns.value(c, -1)) / shares;
        g.left << x;
        g.columnWidth << widths[c];
        x += widths[c];
    }
    // The title band is as tall as the tallest wrapped header, so every page's band matches the
    // height used for paging.
    for (int c = 0; c < columns; ++c) {
        QTextLayout layout(report_.headers[c], g.heading, &printer_);
        g.titlesHeight = std::max(g.titlesHeight, Lay(layout, g.columnWidth[c] - 2 * g.pad));
    }
    g.titlesHeight += 2 * g.pad;
    y_ = g.Top(0);

    // When the spool cannot be opened, out_ stays null, so every Add fails and Print returns 0
    // with this error.
    if (spool_.open())
        out_ = std::make_unique<QDataStream>(&spool_);
    else
        error_ = QStringLiteral("The report's rows cannot be set aside in %1: %2")
                     .arg(QDir::toNativeSeparators(QDir::tempPath()), spool_.errorString());
}

ReportPages::~ReportPages() = default;

qreal ReportPages::RowHeight(const ReportRow &row) const
{
    const Geometry &g = *geometry_;
    // Must agree with PaintRow line for line: Add pages rows by this height, and Print clips and
    // advances by the stored value.
    if (row.kind == ReportRow::Heading) {
        QTextLayout layout(row.message, g.title, &printer_);
        return Lay(layout, g.width - 2 * g.pad) + 2 * g.pad + g.textHeight / 2;
    }
    qreal cells = 0;
    for (int c = 0; c < g.columnWidth.size(); ++c) {
        QTextLayout layout(row.fields.value(c), g.text, &printer_);
        cells = std::max(cells, Lay(layout, g.columnWidth[c] - 2 * g.pad));
    }
    qreal height = cells + 2 * g.pad;
    if (!row.message.isEmpty()) {
        // The message is indented to the start of the second column and runs to the right edge;
        // with fewer than two columns it starts at 0.
        const qreal left = g.left.value(1, 0);
        QTextLayout layout(row.message, g.message, &printer_);
        height += Lay(layout, g.width - left - 2 * g.pad) + g.pad;
    }
    return height;
}

bool ReportPages::Add(const ReportRow &row)
{
    // Null after a failed open or an earlier write error, so once the spool fails no further row
    // is counted.
    if (!out_)
        return false;
    const Geometry &g = *geometry_;
    const qreal height = RowHeight(row);
    // A heading keeps a row's room below it, so that it never ends a page alone.
    const qreal kept = row.kind == ReportRow::Heading ? 2 * (g.textHeight + 2 * g.pad) : 0;
    // A row that does not fit starts the next page, unless it is the page's first: taller than a
    // page, it is cut at the page's foot rather than pushed on for ever.
    if (y_ + height + kept > g.bottom && y_ > g.Top(pageCount_ - 1)) {
        // The row moves to the next page; its stored page index is 0-based, which is why Top is
        // given pageCount_ - 1.
        ++pageCount_;
        y_ = g.Top(pageCount_ - 1);
    }
    *out_ << qint32(pageCount_ - 1) << height << row.fields << row.message << qint32(row.kind);
    // The serialised order (page, height, fields, message, kind) must match the read order in
    // Print exactly.
    y_ += height;
    ++rows_;
    if (row.kind == ReportRow::Entry)
        ++entries_;
    // A write error drops the stream, so this row was counted but the report can no longer print.
    if (out_->status() != QDataStream::Ok) {
        error_ = QStringLiteral("The report's rows cannot be set aside in %1: %2")
                     .arg(QDir::toNativeSeparators(spool_.fileName()), spool_.errorString());
        out_.reset();
        return false;
    }
    return true;
}

void ReportPages::PaintFrame(QPainter &painter, int page) const
{
    const Geometry &g = *geometry_;
    qreal y = 0;
    const auto line = [&](const QFont &font, qreal height, const QString &left,
                          const QString &right = {}) {
        painter.setFont(font);
        const QRectF place(0, y, g.width, height);
        // With text on the right, the left text is elided to 70 % of the width so the two never
        // overlap.
        const QString shown =
            QFontMetricsF(font, painter.device())
                .elidedText(left, Qt::ElideRight, g.width * (right.isEmpty() ? 1 : 0.7));
        painter.drawText(place, Qt::AlignLeft | Qt::AlignVCenter, shown);
        if (!right.isEmpty())
            painter.drawText(place, Qt::AlignRight | Qt::AlignVCenter, right);
        y += height;
    };
    line(g.plant, g.plantHeight, QString::fromLatin1(kPlant));
    line(g.title, g.titleHeight, QStringLiteral("Laboratory journal: %1").arg(report_.calculator));
    QString filters = report_.period;
    if (!report_.note.isEmpty())
        filters += QStringLiteral("; note contains \"%1\"").arg(report_.note);
    if (!report_.norms.isEmpty())
        filters += QStringLiteral("; ") + report_.norms;
    line(g.text, g.textHeight, filters);
    // Uses entries_, the count of all entries added, which is final because Print runs only after
    // every Add.
    line(g.text, g.textHeight, Count(entries_),
         QStringLiteral("Printed %1")
             .arg(report_.printed.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));

    if (page == 0 && !g.chart.isEmpty())
        painter.drawImage(
            QRectF(g.chart.topLeft(),
                   QSizeF(g.chart.width(), g.chart.height() - printer_.resolution() * 0.1)),
            report_.chart);

    const qreal top = g.Titles(page);
    // The grey band spans the full width under the header at the page's titles position.
    painter.fillRect(QRectF(0, top, g.width, g.titlesHeight), QColor(0xe8, 0xe8, 0xe8));
    for (int c = 0; c < g.columnWidth.size(); ++c) {
        QTextLayout layout(report_.headers[c], g.heading, painter.device());
        Lay(layout, g.columnWidth[c] - 2 * g.pad);
        layout.draw(&painter, QPointF(g.left[c] + g.pad, top + g.pad));
    }
    painter.setPen(QPen(Qt::black, g.line));
    painter.drawLine(QPointF(0, top + g.titlesHeight), QPointF(g.width, top + g.titlesHeight));

    painter.setFont(g.text);
    // The footer box runs from the rows' bottom to the foot of the printable area, and its text
    // sits on that foot.
    const QRectF foot(0, g.bottom, g.width,
                      printer_.pageLayout().paintRectPixels(printer_.resolution()).height() -
                          g.bottom);
    painter.drawText(foot, Qt::AlignLeft | Qt::AlignBottom, QString::fromLatin1(kPlant));
    // pageCount_ is the total fixed during Add, so "Page n of m" is right on every page.
    painter.drawText(foot, Qt::AlignRight | Qt::AlignBottom,
                     QStringLiteral("Page %1 of %2").arg(page + 1).arg(pageCount_));
}

qreal ReportPages::PaintRow(QPainter &painter, const ReportRow &row, qreal top) const
{
    const Geometry &g = *geometry_;
    if (row.kind == ReportRow::Heading) {
        QTextLayout layout(row.message, g.title, painter.device());
        const qreal height = Lay(layout, g.width - 2 * g.pad);
        // The heading is drawn half a text line below the row's top, matching the height RowHeight
        // gives it.
        layout.draw(&painter, QPointF(g.pad, top + g.pad + g.textHeight / 2));
        return height + 2 * g.pad + g.textHeight / 2;
    }
    qreal cells = 0;
    for (int c = 0; c < g.columnWidth.size(); ++c) {
        QTextLayout layout(row.fields.value(c), g.text, painter.device());
        cells = std::max(cells, Lay(layout, g.columnWidth[c] - 2 * g.pad));
        layout.draw(&painter, QPointF(g.left[c] + g.pad, top + g.pad));
    }
    qreal height = cells + 2 * g.pad;
    if (!row.message.isEmpty()) {
        const qreal left = g.left.value(1, 0);
        QTextLayout layout(row.message, g.message, painter.device());
        const qreal lines = Lay(layout, g.width - left - 2 * g.pad);
        // Drawn below the tallest cell, in italics.
        layout.draw(&painter, QPointF(left + g.pad, top + height));
        height += lines + g.pad;
    }
    return height;
}

int ReportPages::Print(const std::function<bool(qint64)> &go,
                       const std::function<bool(int)> &commit)
{
    // Covers a spool that never opened and a failed Add; nothing is printed in either case.
    if (!error_.isEmpty())
        return 0;
    // Flushing and dropping the writer makes every row readable through the separate read-only
    // QFile below.
    if (out_) {
        spool_.flush();
        out_.reset();
    }
    const Geometry &g = *geometry_;

    // A PDF takes its name only once whole.
    const bool pdf = printer_.outputFormat() == QPrinter::PdfFormat;
    const QString target = printer_.outputFileName();
    std::unique_ptr<QTemporaryFile> part;
    if (pdf) {
        // The temporary file sits beside the target with a random suffix, so the final rename
        // stays on the same file system. It is closed and its name handed to the printer, which
        // writes the PDF there.
        part = std::make_unique<QTemporaryFile>(target + QStringLiteral(".XXXXXX"));
        if (!part->open()) {
            error_ = QStringLiteral("The report could not be written to %1: %2")
                         .arg(QDir::toNativeSeparators(target), part->errorString());
            return 0;
        }
        part->close();
        printer_.setOutputFileName(part->fileName());
    }
    // Restores the printer's file name so the caller sees the name it chose. For a printer, the
    // error names the printer instead.
    const auto failed = [&](const QString &why) {
        if (pdf)
            printer_.setOutputFileName(target);
        error_ = QStringLiteral("The report could not be written to %1%2")
                     .arg(QDir::toNativeSeparators(pdf ? target : printer_.printerName()),
                          why.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + why);
        return 0;
    };

    QPainter painter;
    if (!painter.begin(&printer_))
        return failed({});
    QFile spool(spool_.fileName());
    if (!spool.open(QIODevice::ReadOnly))
        return failed(spool.errorString());
    QDataStream in(&spool);

    int page = 0;
    qreal y = g.Top(0);
    PaintFrame(painter, 0);
    bool stopped = false;
    for (qint64 done = 0; done < rows_ && !stopped; ++done) {
        qint32 on = 0;
        qreal height = 0;
        ReportRow row;
        qint32 kind = 0;
        in >> on >> height >> row.fields >> row.message >> kind;
        // Any short or corrupt read shows in the stream's status; the check stops painting before
        // garbage reaches the page.
        row.kind = ReportRow::Kind(kind);
        if (in.status() != QDataStream::Ok) {
            painter.end();
            return failed(QStringLiteral("its rows set aside could not be read back"));
        }
        // The page the measuring pass gave the row, so that "of m" holds.
        if (on != page) {
            // Rows come in page order and Add advances one page at a time, so one newPage reaches
            // the stored page.
            if (!printer_.newPage()) {
                painter.end();
                return failed({});
            }
            page = on;
            y = g.Top(page);
            PaintFrame(painter, page);
        }
        painter.save();
        // Clips a row taller than the page at the rows' bottom, so it is cut there rather than
        // painted over the footer.
        painter.setClipRect(QRectF(0, y, g.width, std::min(height, g.bottom - y)));
        painter.setPen(Qt::black);
        PaintRow(painter, row, y);
        painter.restore();
        y += height;
        painter.save();
        painter.setPen(QPen(Qt::gray, g.line));
        // The row's separator rule is clamped to the bottom for the same cut rows.
        painter.drawLine(QPointF(0, std::min(y, g.bottom)),
                         QPointF(g.width, std::min(y, g.bottom)));
        painter.restore();
        // done + 1 is the number of rows painted so far, which the caller can use for progress.
        stopped = !go(done + 1);
    }
    // A stopped printer job is aborted. A stopped PDF is just ended, and its temporary file is
    // removed when `part` goes out of scope.
    if (stopped && !pdf)
        printer_.abort();
    const bool ended = painter.end();
    if (stopped) {
        if (pdf)
            printer_.setOutputFileName(target);
        return 0;
    }
    if (!ended)
        return failed({});
    if (pdf) {
        const int pages = page + 1;
        // A refusal by commit leaves the target untouched, and auto-removal deletes the temporary
        // PDF.
        if (commit && !commit(pages)) {
            printer_.setOutputFileName(target);
            return 0;
        }
        // Over a former file in one step: it is there whole, old or new.
        std::error_code renamed;
        std::filesystem::rename(QFile::encodeName(part->fileName()).toStdString(),
                                QFile::encodeName(target).toStdString(), renamed);
        if (renamed)
            return failed(QString::fromStdString(renamed.message()));
        // Only after a successful rename is auto-removal turned off, since the file now lives
        // under the target's name.
        part->setAutoRemove(false);
        printer_.setOutputFileName(target);
        return pages;
    }
    // For a printer, commit is asked after painting, but the job has already gone to the printer.
    if (commit && !commit(page + 1))
        return 0;
    return page + 1;
}

int PrintJournalReport(QPrinter &printer, const JournalReport &report)
{
    ReportPages pages(printer, report);
    // No row is ever added, so one page holds the frame only, counted as "0 entries", and no
    // commit is asked.
    return pages.Print([](qint64) { return true; });
}
