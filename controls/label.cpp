#include "controls/label.h"

#include "controls/layout_row.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace controls {

namespace {

// Greedy word break: as many words as fit, at least one word per line; the blanks at a break
// belong to the line they end, so they do not push a word to the next line.
QStringList WrapLine(const QString &line, const QFontMetrics &metrics, int width)
{
    QStringList out;
    QString current;
    int i = 0;
    while (i < line.size()) {
        int end = i;
        while (end < line.size() && line[end] != u' ')
            ++end;
        while (end < line.size() && line[end] == u' ')
            ++end;
        const QString word = line.mid(i, end - i);
        const QString candidate = current + word;
        qsizetype visible = candidate.size();
        while (visible > 0 && candidate[visible - 1] == u' ')
            --visible;
        if (!current.isEmpty() && metrics.horizontalAdvance(candidate.left(visible)) > width) {
            out << current;
            current = word;
        } else {
            current = candidate;
        }
        i = end;
    }
    out << current;
    return out;
}

} // namespace

namespace {

// Split at "\r\n", "\r" or "\n" by hand: the pH-before Run rewrites its iterate label at every
// step, and a regular expression there cost as much as the solver.
QStringList Paragraphs(const QString &text)
{
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        out << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    out << (start == 0 ? text : text.mid(start));
    return out;
}

} // namespace

QStringList CaptionLines(const QString &text, const QFontMetrics &metrics, int wrapWidth)
{
    const QStringList paragraphs = Paragraphs(text);
    if (wrapWidth <= 0)
        return paragraphs;
    QStringList out;
    for (const QString &paragraph : paragraphs)
        out << WrapLine(paragraph, metrics, wrapWidth);
    return out;
}

Label::Label(const QString &text, unsigned flags, QWidget *parent) : QLabel(parent), flags_(flags)
{
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QLabel::setText(text);
}

void Label::setCaption(const QString &text)
{
    QLabel::setText(text);
    fitToText();
    update();
}

QStringList Label::lines() const
{
    return CaptionLines(text(), fontMetrics(), (flags_ & WordWrap) ? width() : 0);
}

void Label::fitToText()
{
    if (flags_ & FixedSize)
        return;
    const int wrapWidth = (flags_ & WordWrap) ? width() : 0;
    // The builder fits a label twice (for its font, then for its rectangle): measure once.
    const int dpi = logicalDpiY(); // a point-sized font measures differently on another screen
    if (!fit_.valid || fit_.text != text() || fit_.font != font() || fit_.wrapWidth != wrapWidth ||
        fit_.dpi != dpi) {
        const QFontMetrics metrics = fontMetrics();
        // An empty caption is measured as one blank, so it keeps a line's height and a blank's
        // width.
        const QString measured = text().isEmpty() ? QStringLiteral(" ") : text();
        const QStringList all = CaptionLines(measured, metrics, wrapWidth);
        int widest = 0;
        for (const QString &line : all)
            widest = std::max(widest, metrics.horizontalAdvance(line));
        fit_ = {true,      text(), font(),
                wrapWidth, dpi,    QSize(widest, int(all.size()) * metrics.height())};
    }
    const int newWidth = (flags_ & WordWrap) ? width() : fit_.size.width();
    const int newHeight = fit_.size.height();
    int left = x();
    if (flags_ & AlignRight)
        left += width() - newWidth;
    setGeometry(left, y(), newWidth, newHeight);
}

void Label::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitToText();
}

void Label::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!(flags_ & Transparent)) {
        const QWidget *holder = parentWidget() ? parentWidget() : this;
        painter.fillRect(rect(), holder->palette().color(QPalette::Button));
    }
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics = fontMetrics();
    int top = 0;
    for (const QString &line : lines()) {
        int left = 0;
        if (flags_ & (AlignCenter | AlignRight)) {
            const int spare = width() - metrics.horizontalAdvance(line);
            left = (flags_ & AlignRight) ? spare : spare / 2;
        }
        painter.drawText(QPoint(left, top + metrics.ascent()), line);
        top += metrics.height();
    }
}

} // namespace controls
