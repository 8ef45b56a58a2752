#include "journal_window/report.h"

#include <QAbstractTextDocumentLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace {

constexpr auto kPlant = "Kestrow Power Plant";

void Write(QTextCursor &cursor, const QString &text, qreal points, bool bold = false)
{
    QTextCharFormat format;
    format.setFontPointSize(points);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    cursor.insertText(text, format);
}

} // namespace

int PrintJournalReport(QPrinter &printer, const JournalReport &report)
{
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&printer))
        return 0;

    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const qreal footer = printer.resolution() * 0.4; // a line of 9 pt and the gap above it
    const QSizeF body(page.width(), page.height() - footer);

    QTextDocument document;
    document.documentLayout()->setPaintDevice(&printer);
    document.setPageSize(body);
    document.setDocumentMargin(0);
    QFont base = document.defaultFont();
    base.setPointSizeF(8);
    document.setDefaultFont(base);

    QTextCursor cursor(&document);
    // One layout at the end, not one per cell.
    cursor.beginEditBlock();
    Write(cursor, QString::fromLatin1(kPlant), 16, true);
    cursor.insertBlock();
    Write(cursor, QStringLiteral("Laboratory journal: %1").arg(report.calculator), 12, true);
    cursor.insertBlock();
    Write(cursor, report.period, 10);
    cursor.insertBlock();
    Write(cursor,
          report.rows.size() == 1 ? QStringLiteral("1 entry")
                                  : QStringLiteral("%1 entries").arg(report.rows.size()),
          10);

    // The chart is painted into a frame of its own height: the layout's image sizes vary with
    // the printer's resolution, a frame's height does not.
    QTextFrame *chartFrame = nullptr;
    if (!report.chart.isNull()) {
        QTextFrameFormat frame;
        frame.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        frame.setHeight(body.width() * report.chart.height() / report.chart.width());
        frame.setTopMargin(printer.resolution() * 0.1);
        chartFrame = cursor.insertFrame(frame);
        cursor.movePosition(QTextCursor::End);
    }
    cursor.insertBlock();

    if (!report.headers.isEmpty()) {
        QTextTableFormat format;
        format.setHeaderRowCount(1);
        format.setCellPadding(2);
        format.setCellSpacing(0);
        format.setBorder(0.5);
        format.setBorderCollapse(true);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        QTextTable *table =
            cursor.insertTable(int(report.rows.size()) + 1, int(report.headers.size()), format);
        QTextCharFormat heading;
        heading.setFontWeight(QFont::Bold);
        for (int column = 0; column < report.headers.size(); ++column)
            table->cellAt(0, column).firstCursorPosition().insertText(report.headers[column],
                                                                      heading);
        for (int row = 0; row < report.rows.size(); ++row) {
            const QStringList &fields = report.rows[row];
            for (int column = 0; column < fields.size() && column < report.headers.size(); ++column)
                table->cellAt(row + 1, column).firstCursorPosition().insertText(fields[column]);
        }
    }

    cursor.endEditBlock();
    const int pages = document.pageCount();
    QFont small = base;
    small.setPointSizeF(8);
    for (int index = 0; index < pages; ++index) {
        if (index > 0)
            printer.newPage();
        painter.save();
        painter.translate(0, -index * body.height());
        const QRectF shown(0, index * body.height(), body.width(), body.height());
        painter.setClipRect(shown);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = shown;
        document.documentLayout()->draw(&painter, context);
        if (chartFrame) {
            const QRectF place = document.documentLayout()->frameBoundingRect(chartFrame);
            if (place.intersects(shown))
                painter.drawImage(place, report.chart);
        }
        painter.restore();

        painter.setFont(QFont(small, &printer));
        const QRectF line(0, body.height(), body.width(), footer);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignBottom, QString::fromLatin1(kPlant));
        painter.drawText(line, Qt::AlignRight | Qt::AlignBottom,
                         QStringLiteral("Page %1 of %2").arg(index + 1).arg(pages));
    }
    painter.end();
    return pages;
}
